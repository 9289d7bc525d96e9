#pragma once

#include <cstdint>
#include <string_view>

namespace tarnhold {

// A non-empty HTTP token: what a method or a header name may be.
bool is_http_token(std::string_view text);

// A header value may hold any byte but the control characters other than tab,
// and DEL, so no value can end its header line early.
bool is_header_value(std::string_view text);

// The standard reason phrase of an HTTP status ("Forbidden" for 403), or
// "<unknown status code>" when the status has none.
std::string_view status_reason(std::uint16_t status);

}  // namespace tarnhold
