#pragma once

#include <string>
#include <string_view>

namespace tarnhold {

// `text` as one path segment: every byte outside A-Z a-z 0-9 - . _ ~ becomes
// %XX, and the dots of a whole "." or ".." segment too, so a name like "../x",
// ".." or "a?b" cannot change where a request goes.
std::string encode_path_segment(std::string_view text);

}  // namespace tarnhold
