/*
 * Parses one value, then fails if anything but whitespace follows it; the first error met is
 * returned.
 */
#include "json/parse.hpp"

#include "json/text_reader.hpp"

namespace json {

std::expected<Value, Error> parse(std::string_view text) {
  TextReader reader(text);
  auto value = reader.read_value();
  if (!value) return value;
  if (auto end = reader.finish(); !end) return std::unexpected(std::move(end.error()));
  return value;
}

}  // namespace json
