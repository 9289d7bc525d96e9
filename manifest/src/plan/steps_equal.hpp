#pragma once

#include <cstddef>
#include <vector>

#include "plan/plan.hpp"

namespace tarnhold {

// Compares the first `n` steps of both lists (false when either holds fewer);
// call bodies compare as JSON values, so member order in the source text
// never matters but 1 and 1.0 differ.
bool steps_equal(const std::vector<Step>& a, const std::vector<Step>& b, std::size_t n);

}  // namespace tarnhold
