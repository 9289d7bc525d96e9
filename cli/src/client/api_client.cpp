/*
 * Builds the shared HTTP client; if creation fails it raises a fatal internal error, so callers
 * get no error to handle.
 */
#include "client/api_client.hpp"

#include "client/http_api_client.hpp"
#include "common/fatal.hpp"

namespace tarnhold {

ApiClientHandle new_api_client(std::string_view endpoint, std::string token, EventLoop& loop) {
  auto client = HttpApiClient::create(endpoint, std::move(token), loop, process_environment());
  if (!client) fatal_internal_error("the HTTP client could not be built");
  return client;
}

}  // namespace tarnhold
