#pragma once

#include <string_view>
#include <vector>

#include "json/value.hpp"

namespace tarnhold::testing {

// The dangers the demo platform sees in changing one resource of `section`
// from `before` to `after`; nullptr stands for "not there" (a creation or a
// removal).
std::vector<std::string_view> step_effects(std::string_view section, const json::Value* before,
                                           const json::Value* after);

}  // namespace tarnhold::testing
