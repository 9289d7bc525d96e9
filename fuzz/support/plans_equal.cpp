/*
 * Compares two plans, with the step counts first because steps_equal gets only one count.
 */
#include "fuzz/support/plans_equal.hpp"

#include "plan/plan.hpp"

namespace tarnhold {

bool plans_equal(const Plan& a, const Plan& b) {
  return a.steps.size() == b.steps.size() && steps_equal(a.steps, b.steps, a.steps.size()) &&
         a.missing_sources == b.missing_sources;
}

}  // namespace tarnhold
