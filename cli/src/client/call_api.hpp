#pragma once

#include <expected>
#include <optional>
#include <string_view>

#include "client/api_client.hpp"
#include "client/app_error.hpp"
#include "json/value.hpp"
#include "runtime/interrupt.hpp"

namespace tarnhold {

// Sends one request and checks its status: a 2xx answer gives its JSON value
// (null when it was none), any other the Api error with the answer's string
// "code" and "detail" (empty when missing). Transport errors pass unchanged.
std::expected<json::Value, AppError> call_api(ApiClient& client, std::string_view method,
                                              std::string_view path, RequestBody body = {},
                                              std::optional<std::string_view> apply = {});
std::expected<json::Value, AppError> call_api(ApiClient& client, std::string_view method,
                                              std::string_view path, RequestBody body,
                                              std::optional<std::string_view> apply,
                                              const InterruptReceiver& interrupt);

}  // namespace tarnhold
