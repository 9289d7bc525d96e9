/*
 * Turns YAML text into a Manifest by walking the parsed nodes and letting the C++ type of each
 * record member choose how its value is read. record() matches keys to fields, and the member()
 * overloads call back into record() for nested records, so the recursion follows the shape of the
 * manifest types. They share one YamlNodeReader, which holds the path used in error messages. The
 * first error ends the walk and is passed straight up. manifest_from_yaml then looks for a parser
 * stop and for further documents, and load_manifest adds the file access.
 */
#include "project/manifest_yaml_read.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "common/expected.hpp"
#include "common/io.hpp"
#include "common/path_text.hpp"
#include "manifest/record_info.hpp"
#include "yaml/event_stream.hpp"
#include "yaml/json_value.hpp"
#include "yaml/node_reader.hpp"

namespace tarnhold {
namespace {

using Result = std::expected<void, YamlError>;

// Bit i stands for field i in declaration order: with fields 0 and 2 required, the mask is 0b101,
// or 5. A record can have at most 32 fields, since a larger shift does not fit the 32-bit mask.
template <ManifestRecord Record>
constexpr std::uint32_t required_fields() {
  std::uint32_t mask = 0;
  for (std::size_t i = 0; i < field_count<Record>; ++i) {
    if (field_required<Record>(i)) mask |= std::uint32_t{1} << i;
  }
  return mask;
}

// The field rules of the manifest, chosen by each member's type, over one
// reading state.
class ManifestFieldReader {
 public:
  explicit ManifestFieldReader(YamlNodeReader& reader) : reader_(reader) {}

  // The field index handed to the callback is a position in field_names, and visit_field takes the
  // same index to find the member pointer. The type behind that pointer then selects the member()
  // overload.
  template <ManifestRecord Record>
  Result record(std::size_t raw, Record& out) {
    return read_record(reader_, raw, RecordInfo<Record>::name, field_names<Record>,
                       required_fields<Record>(), [&](std::size_t field, std::size_t value) {
                         Result read;
                         visit_field<Record>(field, [&](const auto& descriptor) {
                           read = member(value, out.*(descriptor.member));
                         });
                         return read;
                       });
  }

 private:
  template <ManifestRecord Record>
  Result member(std::size_t raw, Record& out) {
    return record(raw, out);
  }

  template <class Record>
  Result member(std::size_t raw, Section<Record>& out) {
    TRY_ASSIGN(const std::size_t node, reader_.resolve(raw));
    // An empty value such as "vms:" leaves the section as it was, whereas "vms: ~" is not empty
    // and is refused as not being a map.
    if (reader_.is_empty_plain(node)) return {};
    if (!reader_.is_kind(node, YamlEventKind::MappingStart)) {
      return std::unexpected(reader_.invalid_type(node, "a map"));
    }
    TRY(reader_.enter(node));
    Result done = reader_.for_each_entry(node, [&](std::size_t key, std::size_t value) -> Result {
      if (!reader_.is_kind(key, YamlEventKind::Scalar)) {
        return std::unexpected(reader_.invalid_type(key, "a string"));
      }
      std::string name(reader_.text(key));
      // The key goes on the path before the record is read, so that an error inside it begins
      // with, for example, "vms.web".
      reader_.push_key(name);
      Record resource;
      Result read = record(value, resource);
      reader_.pop_path();
      // A name given twice keeps its later record.
      if (read) out.insert_or_assign(std::move(name), std::move(resource));
      return read;
    });
    TRY(done);
    reader_.leave();
    return {};
  }

  Result member(std::size_t raw, std::string& out) {
    TRY_ASSIGN(out, reader_.read_text(raw));
    return {};
  }

  Result member(std::size_t raw, std::uint16_t& out) { return unsigned_member(raw, out, "u16"); }
  Result member(std::size_t raw, std::uint32_t& out) { return unsigned_member(raw, out, "u32"); }
  Result member(std::size_t raw, std::uint64_t& out) { return unsigned_member(raw, out, "u64"); }

  // The limit is the largest value of the field's own type, so the cast below cannot lose bits:
  // 65536 for a u16 is refused before it gets there.
  template <class Unsigned>
  Result unsigned_member(std::size_t raw, Unsigned& out, std::string_view expected) {
    TRY_ASSIGN(const std::uint64_t value,
               reader_.read_unsigned(raw, std::numeric_limits<Unsigned>::max(), expected));
    out = static_cast<Unsigned>(value);
    return {};
  }

  Result member(std::size_t raw, json::Value& out) {
    TRY_ASSIGN(out, read_json_value(reader_, raw));
    return {};
  }

  // The node of an optional field, or nullopt when it stands for absent.
  std::expected<std::optional<std::size_t>, YamlError> present(std::size_t raw) {
    TRY_ASSIGN(const std::size_t node, reader_.resolve(raw));
    TRY_ASSIGN(const bool absent, reader_.is_absent(node));
    if (absent) return std::nullopt;
    return node;
  }

  template <class T>
  Result member(std::size_t raw, std::optional<T>& out) {
    // Two layers: the outer one holds an error, the inner one tells an absent field from a node to
    // read.
    std::expected<std::optional<std::size_t>, YamlError> node = present(raw);
    TRY(node);
    out.reset();
    if (!*node) return {};
    T value{};
    TRY(member(**node, value));
    // A policy that reads as null (".inf", a quoted null under the null tag)
    // is absent as well: a present policy never holds null, so writing and
    // reading back give the same manifest.
    if constexpr (std::is_same_v<T, json::Value>) {
      if (value.is_null()) return {};
    }
    out = std::move(value);
    return {};
  }

  // A set: a sequence of elements, or nothing at all for the empty set.
  template <class Element>
  Result member(std::size_t raw, std::set<Element>& out) {
    TRY_ASSIGN(const std::size_t node, reader_.resolve(raw));
    if (reader_.is_empty_plain(node)) return {};
    if (!reader_.is_kind(node, YamlEventKind::SequenceStart)) {
      return std::unexpected(reader_.invalid_type(node, "a sequence"));
    }
    TRY(reader_.enter(node));
    Result done = reader_.for_each_element(node, [&](std::size_t, std::size_t raw_element) {
      Element element{};
      Result read = member(raw_element, element);
      // Duplicates are dropped by the set without an error, so [80, 80, 22] gives {22, 80}.
      if (read) out.insert(std::move(element));
      return read;
    });
    TRY(done);
    reader_.leave();
    return {};
  }

  Result member(std::size_t raw, VmState& out) { return variant(raw, vm_state_names, out); }
  Result member(std::size_t raw, KeyType& out) { return variant(raw, key_type_names, out); }

  // The enumerations' values are declared in the order of their names.
  template <class Enum, std::size_t N>
  Result variant(std::size_t raw, const std::array<std::string_view, N>& names, Enum& out) {
    // The position of the matched name becomes the enumerator's value, so reordering either the
    // names or the enumerators would silently change what is read.
    TRY_ASSIGN(const std::size_t index, reader_.read_variant(raw, names));
    out = static_cast<Enum>(index);
    return {};
  }

  // Borrowed, so the reader must outlive this object.
  YamlNodeReader& reader_;
};

std::unexpected<AppError> context_error(const std::filesystem::path& path, std::string_view error) {
  return std::unexpected(AppError::context(fmt::format("{}: {}", path_text(path), error)));
}

}  // namespace

std::expected<Manifest, YamlError> manifest_from_yaml(std::string_view text) {
  YamlDocument document = load_yaml_document(text);
  Manifest manifest;
  // An empty document counts as the empty manifest only if the parser did not stop with an error.
  const bool no_document = document.empty() && !document.stop_error();
  if (!no_document) {
    YamlNodeReader reader(document);
    TRY(ManifestFieldReader(reader).record(0, manifest));
  }
  // Checked after the content, so an error in the nodes read before the stop is reported first,
  // and before the document count, so a broken second document gives its syntax error.
  if (document.stop_error()) return std::unexpected(YamlError{*document.stop_error()});
  if (document.has_more_documents()) {
    return std::unexpected(
        YamlError{"deserializing from YAML containing more than one document is not supported"});
  }
  return manifest;
}

std::expected<Manifest, AppError> load_manifest(const std::filesystem::path& path) {
  std::expected<std::string, IoError> text = read_text_file(path);
  if (!text) return context_error(path, text.error().text());
  std::expected<Manifest, YamlError> manifest = manifest_from_yaml(*text);
  if (!manifest) return context_error(path, manifest.error().text);
  return std::move(*manifest);
}

}  // namespace tarnhold
