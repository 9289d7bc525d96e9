#pragma once

#include <string>
#include <string_view>

namespace tarnhold {

// Quotes a value of the user's for a message: between double quotes, with
// escapes for backslash, quote, \t \r \n \0, and \u{hex} for characters that
// are not printable or that extend a grapheme. Invalid UTF-8 is shown as U+FFFD.
std::string debug_quote(std::string_view text);

enum class LineFeeds { escape, keep };

// A text from outside (the platform, a file name) made safe for a terminal:
// the C0 controls but tab, DEL and the C1 controls (U+0080 to U+009F) are
// written as debug_quote writes them (\r, \n, \0, \u{1b}, ...), so that none
// can move the cursor, overwrite what the line says or send the terminal a
// command. Every other byte, invalid UTF-8 included, stays as it is; with
// `keep`, so do line feeds, for texts of several lines.
std::string escape_controls(std::string_view text, LineFeeds line_feeds = LineFeeds::escape);

}  // namespace tarnhold
