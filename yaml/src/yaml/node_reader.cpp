/*
 * Reads nodes by event index: follows aliases, turns scalars into typed values and builds errors
 * that name a path and a position. The typed readers resolve the raw index first and then work on
 * the node it stands for. Two counters run through the whole reading, the nesting levels left and
 * the nodes brought in by aliases, and bound how far a short text can expand. The path is turned
 * into text only when an error is built, so that has to happen while its segments are still
 * pushed.
 */
#include "yaml/node_reader.hpp"

#include <fmt/format.h>

#include <limits>

#include "common/fatal.hpp"
#include "yaml/node_description.hpp"
#include "yaml/scalar.hpp"

namespace tarnhold {
namespace {

// The nodes that aliases bring in may reach this many times the document's
// node count.
constexpr std::size_t kRepetitionFactor = 100;

}  // namespace

// In a document of 10 node events the limit is 1000, so an alias to a node of three events can be
// followed 333 times and the next one fails. The count is never lowered, so it covers the whole
// life of the reader.
std::expected<std::size_t, YamlError> YamlNodeReader::resolve(std::size_t raw) {
  const YamlEvent& e = event(raw);
  // An End event found where a node is due is taken to mean that the parser stopped early. An
  // empty document has one at index 0 with no error behind it, so `empty()` has to be asked before
  // the first read.
  if (e.kind == YamlEventKind::End) return std::unexpected(stop_error());
  if (e.kind != YamlEventKind::Alias) return raw;
  // The whole anchored node counts at once, its own aliases again when they
  // are followed: counting aliases alone lets nested ones multiply the
  // document past any size while each of them is followed only a few times.
  repeated_nodes_ += document_.after(e.link) - e.link;
  // Only then is the rest of the document parsed for its count.
  if (repeated_nodes_ > kRepetitionFactor * document_.parsed_node_count() &&
      repeated_nodes_ > kRepetitionFactor * document_.node_count()) {
    return std::unexpected(YamlError{"repetition limit exceeded"});
  }
  return e.link;
}

// Levels entered through an alias count as well, which the parser's own limit on the nesting of
// the text cannot see. The first 128 nested collections pass and the 129th fails.
std::expected<void, YamlError> YamlNodeReader::enter(std::size_t node) {
  if (remaining_depth_ == 0) {
    YamlError error{"recursion limit exceeded"};
    append_position(error.text, event(node).start);
    return std::unexpected(std::move(error));
  }
  --remaining_depth_;
  return {};
}

// The keys a and b around index 2 give "a[2].b". An index at the root gets a leading point, as in
// ".[0]".
std::string YamlNodeReader::path_text() const {
  if (path_.empty()) return ".";
  std::string out;
  for (std::size_t i = 0; i < path_.size(); ++i) {
    const Segment& segment = path_[i];
    if (segment.index_plus_one != 0) {
      if (i == 0) out += '.';
      fmt::format_to(std::back_inserter(out), "[{}]", segment.index_plus_one - 1);
    } else {
      if (i > 0) out += '.';
      out += segment.key;
    }
  }
  return out;
}

// Only for a reading that has met the End event inside a node; without a recorded error that is a
// broken invariant, and fatal.
YamlError YamlNodeReader::stop_error() const {
  if (!document_.stop_error())
    fatal_internal_error("a YAML document ends where the parser stopped");
  return YamlError{*document_.stop_error()};
}

YamlError YamlNodeReader::error_at(std::size_t node, std::string_view message) const {
  YamlError error;
  if (!path_.empty()) {
    error.text = path_text();
    error.text += ": ";
  }
  error.text += message;
  append_position(error.text, event(node).start);
  return error;
}

YamlError YamlNodeReader::invalid_type(std::size_t node, std::string_view expected,
                                       bool ignore_tag) const {
  return error_at(node, fmt::format("invalid type: {}, expected {}",
                                    describe_yaml_node(document_, node, ignore_tag), expected));
}

YamlError YamlNodeReader::invalid_value(std::size_t node, std::string_view found,
                                        std::string_view expected) const {
  return error_at(node, fmt::format("invalid value: {}, expected {}", found, expected));
}

// Looks past any tag, so a node that is only "!name" counts as empty here, while is_untagged_null
// turns it down.
bool YamlNodeReader::is_empty_plain(std::size_t node) const {
  const YamlEvent& e = event(node);
  return e.kind == YamlEventKind::Scalar && e.style == YamlScalarStyle::Plain && e.text_size == 0;
}

bool YamlNodeReader::is_untagged_null(std::size_t node) const {
  const YamlEvent& e = event(node);
  return e.kind == YamlEventKind::Scalar && e.style == YamlScalarStyle::Plain && !e.tagged &&
         (e.text_size == 0 || is_null_word(text(node)));
}

// Nothing is resolved by schema: a plain 12 gives "12" and a plain null gives "null".
std::expected<std::string, YamlError> YamlNodeReader::read_text(std::size_t raw) {
  TRY_ASSIGN(const std::size_t node, resolve(raw));
  if (!is_kind(node, YamlEventKind::Scalar)) return std::unexpected(invalid_type(node, "a string"));
  return std::string(text(node));
}

// A value that is no unsigned 64-bit integer is an invalid type, one that is but exceeds `max` an
// invalid value: with a `max` of 255, 300 is the second and 2^64 the first.
std::expected<std::uint64_t, YamlError> YamlNodeReader::read_unsigned(std::size_t raw,
                                                                      std::uint64_t max,
                                                                      std::string_view expected) {
  TRY_ASSIGN(const std::size_t node, resolve(raw));
  const YamlEvent& e = event(node);
  // Quoted digits are refused even under the int tag. The style says nothing about a collection,
  // so the kind is tested as well below.
  const bool accepted_style = e.style == YamlScalarStyle::Plain ||
                              (e.style == YamlScalarStyle::Literal &&
                               classify_tag(e.tagged, document_.tag(node)) == YamlCoreTag::Int);
  if (e.kind != YamlEventKind::Scalar || !accepted_style) {
    return std::unexpected(invalid_type(node, expected));
  }
  std::optional<YamlInteger> integer = unsigned_integer_form(text(node));
  if (!integer || integer->magnitude > std::numeric_limits<std::uint64_t>::max()) {
    return std::unexpected(invalid_type(node, expected));
  }
  const auto value = static_cast<std::uint64_t>(integer->magnitude);
  if (value > max)
    return std::unexpected(invalid_value(node, describe_yaml_integer(*integer), expected));
  return value;
}

// An untagged null, or a null word under the null tag, is absent. A quoted "null" is a present
// value, whatever its tag.
std::expected<bool, YamlError> YamlNodeReader::is_absent(std::size_t node) {
  if (is_untagged_null(node)) return true;
  const YamlEvent& e = event(node);
  if (e.kind != YamlEventKind::Scalar || e.style != YamlScalarStyle::Plain ||
      classify_tag(e.tagged, document_.tag(node)) != YamlCoreTag::Null) {
    return false;
  }
  if (is_null_word(text(node))) return true;
  return std::unexpected(invalid_value(node, describe_yaml_string(text(node)), "null"));
}

// Returns the position in `names`, so the caller's list has to be in the order of the values it
// maps to.
std::expected<std::size_t, YamlError> YamlNodeReader::read_variant(
    std::size_t raw, std::span<const std::string_view> names) {
  TRY_ASSIGN(const std::size_t node, resolve(raw));
  const YamlEvent& e = event(node);
  // Core tags are held in their long form, such as tag:yaml.org,2002:int, so a leading '!' marks a
  // local tag. A scalar under a core tag is therefore matched by its text.
  const bool tag_names_variant = e.tagged && document_.tag(node).starts_with('!');
  if (!tag_names_variant && e.kind != YamlEventKind::Scalar) {
    return std::unexpected(invalid_type(node, "a YAML tag starting with '!'"));
  }
  std::string_view name = tag_names_variant ? document_.tag(node).substr(1) : text(node);
  std::size_t variant = 0;
  while (variant < names.size() && names[variant] != name) ++variant;
  if (variant == names.size()) {
    return std::unexpected(
        error_at(node, fmt::format("unknown variant `{}`, expected {}", name, name_list(names))));
  }
  // A variant named by its tag carries no data, so only an empty node or a plain null word may
  // follow the tag.
  if (tag_names_variant &&
      !(is_empty_plain(node) || (e.style == YamlScalarStyle::Plain && is_null_word(text(node))))) {
    // The tag has already served as the variant's name; unless it is ignored, the message would
    // say "enum" and not what stands under it.
    return std::unexpected(invalid_type(node, "unit", true));
  }
  return variant;
}

}  // namespace tarnhold
