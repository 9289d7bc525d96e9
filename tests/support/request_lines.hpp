#pragma once

#include <string>
#include <vector>

#include "support/stand_in.hpp"

namespace tarnhold::testing {

// Each request the platform received as one line: the method, the path and,
// when there is one, a blank and the body as sent. A whole exchange then
// compares as one list.
std::vector<std::string> request_lines(const StandIn& platform);

}  // namespace tarnhold::testing
