#pragma once

#include <string_view>

namespace tarnhold {

// The style a writer asks for. `Plain` is for numbers, booleans and null,
// which are always written plain; texts ask for one of the other three.
enum class YamlRequestedStyle { Any, Plain, SingleQuoted, Literal };

enum class YamlWrittenStyle { Plain, SingleQuoted, DoubleQuoted, Literal };

// The style a text asks for: literal when it holds a line feed, single
// quotes when it would read back as something other than a string.
YamlRequestedStyle requested_text_style(std::string_view text);

// What a text's characters allow.
struct YamlScalarAnalysis {
  bool plain_allowed = true;
  bool single_quoted_allowed = true;
  bool literal_allowed = true;
  bool has_line_break = false;
};

YamlScalarAnalysis analyze_scalar(std::string_view text);

// The requested style where the text allows it, else the next one that
// does; a literal key that is written in the short form is double-quoted.
YamlWrittenStyle resolve_scalar_style(const YamlScalarAnalysis& analysis,
                                      YamlRequestedStyle requested, bool simple_key);

// Printable characters stand as they are in every style; the others must be
// escaped in double quotes.
bool is_yaml_printable(char32_t c);
bool is_yaml_line_break(char32_t c);

}  // namespace tarnhold
