#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnhold::testing {

// The segments of a request path, each percent-decoded, so that a resource
// name holding "/" or "?" still arrives as one name. Nullopt when the path
// does not begin with "/" or holds a malformed escape.
std::optional<std::vector<std::string>> path_segments(std::string_view path);

// One path segment: every byte outside A-Za-z0-9-._~ as %XX.
std::string encode_segment(std::string_view text);

}  // namespace tarnhold::testing
