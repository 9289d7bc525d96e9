#pragma once

#include <string>
#include <string_view>

namespace tarnhold {

// The unified line diff, with three lines of context, from the manifest
// file's text `old_text` to the pulled text `new_text`; `name` heads both
// sides. Equal texts give the empty text.
std::string render_pull_diff(std::string_view name, std::string_view old_text,
                             std::string_view new_text);

}  // namespace tarnhold
