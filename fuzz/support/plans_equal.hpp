#pragma once

#include "plan/plan.hpp"

namespace tarnhold {

// Whole plans: the same steps (bodies compared as JSON values) and the same
// missing sources.
bool plans_equal(const Plan& a, const Plan& b);

}  // namespace tarnhold
