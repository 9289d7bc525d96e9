#pragma once

#include <expected>
#include <string>

#include "json/value.hpp"
#include "support/http_message.hpp"

namespace tarnhold::testing {

// The platform's error answer: {"code": code, "detail": detail}.
Reply error_reply(int status, std::string code, std::string detail);

Reply not_found(const RecordedRequest& request);

// The request body as JSON, or the 400 answer that refuses it.
std::expected<json::Value, Reply> json_body(const RecordedRequest& request);

// A manifest in the form manifest_to_value writes it (records without their
// defaults), or the 400 answer naming what is wrong with it.
std::expected<json::Value, Reply> canonical_manifest(json::Value manifest);

}  // namespace tarnhold::testing
