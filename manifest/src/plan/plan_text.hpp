#pragma once

#include <string>
#include <string_view>

#include "plan/plan.hpp"

namespace tarnhold {

// The plan as the user reads it: the step lines, the sources still to upload
// and the --allow options applying it needs; ends with a line feed.
std::string render_plan(const Plan& plan);

// One step, without a line feed; also the body of the progress line.
std::string render_step_line(const Step& step);

// The first 12 bytes of a digest, all of it when shorter.
std::string_view short_digest(std::string_view digest);

}  // namespace tarnhold
