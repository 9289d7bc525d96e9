#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "yaml/error.hpp"
#include "yaml/node_reader.hpp"

namespace tarnhold {

// Reads a record: a mapping whose keys are `fields` (or an empty plain
// scalar, a record with no keys given), each value read by
// read_field(field_index, value_raw) under the key's path. Bit i of
// `required` marks field i as required.
template <class ReadField>
std::expected<void, YamlError> read_record(YamlNodeReader& reader, std::size_t raw,
                                           std::string_view type_name,
                                           std::span<const std::string_view> fields,
                                           std::uint32_t required, ReadField&& read_field) {
  std::expected<std::size_t, YamlError> node = reader.resolve(raw);
  if (!node) return std::unexpected(std::move(node.error()));
  std::uint32_t seen = 0;
  if (reader.is_kind(*node, YamlEventKind::MappingStart)) {
    if (auto entered = reader.enter(*node); !entered) return entered;
    auto done = reader.for_each_entry(
        *node, [&](std::size_t key, std::size_t value) -> std::expected<void, YamlError> {
          if (!reader.is_kind(key, YamlEventKind::Scalar)) {
            return std::unexpected(reader.invalid_type(key, "field identifier"));
          }
          std::string_view name = reader.text(key);
          std::size_t field = 0;
          while (field < fields.size() && fields[field] != name) ++field;
          if (field == fields.size()) {
            return std::unexpected(reader.error_at(
                key, fmt::format("unknown field `{}`, expected {}", name, name_list(fields))));
          }
          if (seen & (std::uint32_t{1} << field)) {
            return std::unexpected(
                reader.error_at(*node, fmt::format("duplicate field `{}`", name)));
          }
          seen |= std::uint32_t{1} << field;
          reader.push_key(name);
          std::expected<void, YamlError> read = read_field(field, value);
          reader.pop_path();
          return read;
        });
    if (!done) return done;
    reader.leave();
  } else if (!reader.is_empty_plain(*node)) {
    return std::unexpected(reader.invalid_type(*node, fmt::format("struct {}", type_name)));
  }
  for (std::size_t field = 0; field < fields.size(); ++field) {
    const std::uint32_t bit = std::uint32_t{1} << field;
    if ((required & bit) && !(seen & bit)) {
      return std::unexpected(
          reader.error_at(*node, fmt::format("missing field `{}`", fields[field])));
    }
  }
  return {};
}

}  // namespace tarnhold
