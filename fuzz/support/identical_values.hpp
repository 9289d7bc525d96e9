#pragma once

#include "json/value.hpp"

namespace json {

// Equality that also tells floating-point numbers apart by their bits, so
// that a writer turning -0.0 into 0.0 shows; the value's own == does not.
bool identical(const Value& a, const Value& b);

}  // namespace json
