/*
 * Builds the demo platform's JSON error answers and runs two checks on incoming data, each of
 * which yields either a value or a finished 400 reply for the caller to send.
 */
#include "support/demo_replies.hpp"

#include <fmt/format.h>

#include "json/text_reader.hpp"
#include "manifest/manifest_from_value.hpp"
#include "manifest/manifest_to_value.hpp"

namespace tarnhold::testing {

Reply error_reply(int status, std::string code, std::string detail) {
  return Reply::json(status,
                     json::Value::Object{{"code", std::move(code)}, {"detail", std::move(detail)}});
}

Reply not_found(const RecordedRequest& request) {
  return error_reply(404, "not_found",
                     fmt::format("nothing answers {} {}", request.method, request.path()));
}

std::expected<json::Value, Reply> json_body(const RecordedRequest& request) {
  auto value = json::parse(request.body);
  if (!value)
    return std::unexpected(
        error_reply(400, "invalid_json", fmt::format("the body: {}", value.error().text())));
  return std::move(*value);
}

std::expected<json::Value, Reply> canonical_manifest(json::Value manifest) {
  auto read = manifest_from_value(std::move(manifest));
  if (!read)
    return std::unexpected(
        error_reply(400, "invalid_manifest", fmt::format("the manifest: {}", read.error().text())));
  // Going through the typed manifest gives one spelling: a record member written out at its
  // default and the same member left out come back equal.
  return manifest_to_value(*read);
}

}  // namespace tarnhold::testing
