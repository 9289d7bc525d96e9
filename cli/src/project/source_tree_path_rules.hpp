#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnhold {

// The longest relative path a source may hold, in bytes.
inline constexpr std::size_t kMaxSourcePathBytes = 255;

// Checks a relative path of a source tree against the rules the platform
// accepts; the message of the first rule it breaks, as
// "file path {quoted path} {rule}", or nullopt when it passes.
std::optional<std::string> path_rule_violation(std::string_view relative_path);

}  // namespace tarnhold
