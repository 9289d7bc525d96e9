#pragma once

#include <expected>

#include "json/error.hpp"
#include "json/text_reader.hpp"
#include "json/value.hpp"
#include "plan/plan.hpp"

namespace tarnhold {

// The variant that an action's `kind` names.
enum class ActionKind { Call, AwaitBuild, AwaitDeployment };

// An action is one object whose `kind` member, wherever it stands, names the
// variant, or an array whose first element is the kind. Everything else is
// buffered first and read as the variant's members afterwards, so in text an
// error among those members is placed at the action's closing bracket.
std::expected<Action, json::Error> action_from_value(json::Value value);
std::expected<Action, json::Error> action_from_json_text(json::TextReader& reader);

// "call", "await_build" or "await_deployment"; anything but a string is
// refused as "variant identifier".
std::expected<ActionKind, json::Error> action_kind_from_value(const json::Value& value);
std::expected<ActionKind, json::Error> action_kind_from_json_text(json::TextReader& reader);

// The variants' members, from the buffered rest of the action.
std::expected<CallAction, json::Error> call_action_from_content(json::Content& content);
std::expected<AwaitBuild, json::Error> await_build_from_content(json::Content& content);
std::expected<AwaitDeployment, json::Error> await_deployment_from_content(json::Content& content);
std::expected<Call, json::Error> call_from_content(json::Content& content);

}  // namespace tarnhold
