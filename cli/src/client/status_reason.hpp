#pragma once

#include <cstdint>
#include <string_view>

namespace tarnhold {

// The standard reason phrase of an HTTP status ("Forbidden" for 403), or
// "<unknown status code>" when the status has none.
std::string_view status_reason(std::uint16_t status);

}  // namespace tarnhold
