#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tarnhold {

// The forms in which a YAML scalar reads as something other than a string,
// shared by the manifest reader (which resolves them) and the writer (which
// quotes texts that have them).

__extension__ typedef unsigned __int128 YamlUint128;

bool is_null_word(std::string_view text);
std::optional<bool> bool_word(std::string_view text);
// ".inf", "+.inf", "-.inf" and ".nan" in their three spellings each.
bool is_infinity_or_nan_word(std::string_view text);

struct YamlInteger {
  YamlUint128 magnitude = 0;
  bool negative = false;
};

// At most one leading "+", then "0x", "0o" or "0b" with digits, or decimal
// digits without a leading zero unless the text is "0"; magnitudes past 128
// bits are no integer.
std::optional<YamlInteger> unsigned_integer_form(std::string_view text);
// The same forms, or "-" followed by one of them without its "+"; a negative
// magnitude must fit a signed 128-bit integer.
std::optional<YamlInteger> integer_form(std::string_view text);

// After an optional sign, two or more decimal digits beginning with "0".
bool is_zero_padded_digits(std::string_view text);

// An optional sign, digits with an optional fraction or a fraction alone, an
// optional exponent, and a finite value (an underflow reads as zero).
std::optional<double> finite_float_form(std::string_view text);

// Whether a plain scalar with this text would read back as anything but the
// same string: the writer quotes such texts.
bool reads_as_non_string(std::string_view text);

std::string decimal_text(YamlUint128 value);

enum class YamlScalarKind { Null, Bool, Integer, Float, NonFinite, String };

// What a scalar reads as inside a policy document.
struct YamlScalarValue {
  YamlScalarKind kind = YamlScalarKind::String;
  bool boolean = false;
  YamlInteger integer;
  // For Float the finite value; for NonFinite an infinity or NaN.
  double floating = 0;
};

enum class YamlCoreTag { None, Null, Bool, Int, Float, Other, Local };

YamlCoreTag classify_tag(bool tagged, std::string_view tag);

// A plain scalar without tag: null, boolean, integer, float, or else string.
YamlScalarValue resolve_plain_scalar(std::string_view text);

// A scalar under the null, bool, int or float tag; nullopt when its text is
// none of the tag's forms.
std::optional<YamlScalarValue> resolve_tagged_scalar(YamlCoreTag tag, std::string_view text);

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

// Appends a scalar in its style. `indent` is the scalar's own indentation
// (two columns past the collection that holds it), used by the lines of a
// literal block and after line breaks inside single quotes.
void append_yaml_scalar(std::string& out, std::string_view text, YamlWrittenStyle style,
                        std::size_t indent);

// Whether the text written so far ends with a line break, so that the next
// line begins without one being added.
bool ends_with_yaml_line_break(std::string_view out);

}  // namespace tarnhold
