#pragma once

#include <string>
#include <string_view>

namespace tarnhold {

// Quotes a value of the user's for a message: between double quotes, with
// escapes for backslash, quote, \t \r \n \0, and \u{hex} for characters that
// are not printable or that extend a grapheme. Invalid UTF-8 is shown as U+FFFD.
std::string debug_quote(std::string_view text);

}  // namespace tarnhold
