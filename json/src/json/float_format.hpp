#pragma once

#include <string>

namespace json {

// Writes a double as the shortest digit string that reads back as the same
// double: positional for decimal exponents from -5 to 15 of the first digit
// (whole values with ".0": "1.0", "-0.0", "0.00001"), else with an exponent
// ("1e16", "1.5e-7", "1.8446744073709552e19"). The JSON writer, the YAML
// writer and the messages that describe a number all use this one rule.
// Values that no JSON text can hold come out as "inf", "-inf" and "NaN".
void append_double(std::string& out, double value);
std::string format_double(double value);

}  // namespace json
