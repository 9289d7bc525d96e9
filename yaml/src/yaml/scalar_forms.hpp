#pragma once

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

}  // namespace tarnhold
