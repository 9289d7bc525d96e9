/*
 * Reads plans and step lists from a JSON value or straight from JSON text, with one set of record
 * descriptions serving both routes. A plan's record reads its steps through the step record, which
 * hands effects and actions to their own readers. An action is read in two stages: its kind is
 * found and the rest buffered, then the record for that kind reads the buffer. The records and
 * readers are function-local statics, each built on first use from the ones it refers to, so those
 * references must not form a cycle.
 */
#include "plan/plan_reader.hpp"

#include <array>
#include <optional>
#include <string_view>

#include "common/expected.hpp"
#include "common/fatal.hpp"
#include "json/error.hpp"
#include "json/readers.hpp"

namespace tarnhold {
namespace {

// The variant that an action's `kind` names.
enum class ActionKind { Call, AwaitBuild, AwaitDeployment };

// The order must match ActionKind, since kind_from_name casts the index: "await_build" at index 1
// becomes ActionKind::AwaitBuild. The same list goes into the unknown variant error.
constexpr std::array<std::string_view, 3> action_kind_names = {"call", "await_build",
                                                               "await_deployment"};
constexpr std::string_view kind_key = "kind";
constexpr std::string_view kind_expecting = "variant identifier";

const json::Record<Call>& call_record() {
  static const json::Record<Call> record(
      "struct Call", json::UnknownKeys::skip, json::required("method", &Call::method),
      json::required("path", &Call::path), json::optional("body", &Call::body, json::value_reader));
  return record;
}

const json::Record<CallAction>& call_action_record() {
  static const json::Record<CallAction> record(
      "struct variant Action::Call", json::UnknownKeys::skip,
      json::required("call", &CallAction::call, call_record()),
      json::defaulted("retry_on_conflict", &CallAction::retry_on_conflict));
  return record;
}

const json::Record<AwaitBuild>& await_build_record() {
  static const json::Record<AwaitBuild> record("struct variant Action::AwaitBuild",
                                               json::UnknownKeys::skip,
                                               json::required("nixconf", &AwaitBuild::nixconf),
                                               json::required("revision", &AwaitBuild::revision));
  return record;
}

const json::Record<AwaitDeployment>& await_deployment_record() {
  static const json::Record<AwaitDeployment> record(
      "struct variant Action::AwaitDeployment", json::UnknownKeys::skip,
      json::required("function", &AwaitDeployment::function),
      json::required("deployment", &AwaitDeployment::deployment));
  return record;
}

std::expected<ActionKind, json::Error> kind_from_name(std::string_view name) {
  for (std::size_t i = 0; i < action_kind_names.size(); ++i) {
    if (action_kind_names[i] == name) return static_cast<ActionKind>(i);
  }
  return std::unexpected(json::unknown_variant(name, action_kind_names));
}

// Anything but a string is refused as "variant identifier".
std::expected<ActionKind, json::Error> action_kind_from_value(const json::Value& value) {
  const std::string* name = value.if_string();
  if (name == nullptr) {
    return std::unexpected(json::invalid_type(json::describe(value), kind_expecting));
  }
  return kind_from_name(*name);
}

std::expected<ActionKind, json::Error> action_kind_from_json_text(json::TextReader& reader) {
  auto name = reader.read_string(kind_expecting);
  TRY(name);
  auto kind = kind_from_name(*name);
  // kind_from_name sees just the name and knows no place in the text, so the reader stamps the
  // error here, right after the kind string and before later members are read.
  if (!kind) return std::unexpected(reader.stamp(std::move(kind.error())));
  return kind;
}

// The records return their own struct type; this wraps a success in the Action variant and passes
// an error on unchanged, so that the switch below has one return type.
template <class Variant>
std::expected<Action, json::Error> lift(std::expected<Variant, json::Error> variant) {
  TRY(variant);
  return Action(std::move(*variant));
}

// Shared by the value and text routes. It adds no position to an error; the text route does that
// in action_from_json_text.
std::expected<Action, json::Error> variant_from_content(ActionKind kind, json::Content& content) {
  switch (kind) {
    case ActionKind::Call:
      return lift(call_action_record().read(content));
    case ActionKind::AwaitBuild:
      return lift(await_build_record().read(content));
    case ActionKind::AwaitDeployment:
      return lift(await_deployment_record().read(content));
  }
  // Reached only if kind holds a number outside the enumerators. A new kind needs a case above, a
  // name in action_kind_names and a record of its own.
  fatal_internal_error("an action kind names one of three variants");
}

// Value objects iterate in key order, so buffering them keeps that order, the
// order in which an API answer's members are judged.
std::expected<Action, json::Error> action_from_object(json::Value::Object& object) {
  // extract takes the member out of the object, so the buffer made below holds the variant's
  // members without "kind". An absent key gives an empty handle, which must be tested before
  // mapped() is used.
  auto kind_member = object.extract(std::string(kind_key));
  if (kind_member.empty()) return std::unexpected(json::missing_field(kind_key));
  TRY_ASSIGN(const ActionKind kind, action_kind_from_value(kind_member.mapped()));
  json::Content rest = json::Content::from_value(json::Value(std::move(object)));
  return variant_from_content(kind, rest);
}

std::expected<Action, json::Error> action_from_array(json::Value::Array& array) {
  if (array.empty()) return std::unexpected(json::missing_field(kind_key));
  TRY_ASSIGN(const ActionKind kind, action_kind_from_value(array.front()));
  json::Content::Array rest;
  // The empty array was refused above, so the subtraction cannot wrap around.
  rest.reserve(array.size() - 1);
  // Starts after the kind: ["await_build", "n", 1] leaves ["n", 1] for the record. An array with
  // the kind alone leaves an empty rest, and the record decides what that means.
  for (std::size_t i = 1; i < array.size(); ++i) {
    rest.push_back(json::Content::from_value(std::move(array[i])));
  }
  json::Content content(std::move(rest));
  return variant_from_content(kind, content);
}

// What the first pass over an action's text collects. kind stays empty until it has been read,
// which is how a repeated or absent kind is noticed; rest is set only once the closing bracket is
// reached.
struct BufferedAction {
  std::optional<ActionKind> kind;
  json::Content rest;
};

// Takes the members in text order, since "kind" may come last and the record to use is unknown
// until then. For {"revision": 1, "kind": "await_build", "nixconf": "n"} it stores the kind and
// leaves revision and nixconf in rest, in that order.
std::expected<void, json::Error> buffer_members(json::TextReader& reader, json::Members& members,
                                                BufferedAction& action) {
  json::Content::Object rest;
  while (true) {
    auto key = members.next_key();
    TRY(key);
    if (!*key) break;
    if (**key == kind_key) {
      // Only a repeated "kind" is refused here; other repeated names are all kept in rest and left
      // to the variant's record.
      if (action.kind) return std::unexpected(json::duplicate_field(kind_key));
      if (auto colon = members.colon(); !colon) return colon;
      TRY_ASSIGN(action.kind, action_kind_from_json_text(reader));
      continue;
    }
    // The name is copied into its own string because it is needed again after the reader has moved
    // on through the value.
    std::string name(**key);
    if (auto colon = members.colon(); !colon) return colon;
    auto value = reader.read_content();
    TRY(value);
    rest.emplace_back(std::move(name), std::move(*value));
  }
  // Known only after the last member, so an error inside another member is reported before a
  // missing kind.
  if (!action.kind) return std::unexpected(json::missing_field(kind_key));
  action.rest = json::Content(std::move(rest));
  return {};
}

// The kind has to come first here, so a bad one ends the read before the other elements are
// buffered. An empty array counts as a missing kind, as it does for a value.
std::expected<void, json::Error> buffer_elements(json::TextReader& reader, json::Elements& elements,
                                                 BufferedAction& action) {
  auto first = elements.next();
  TRY(first);
  if (!*first) return std::unexpected(json::missing_field(kind_key));
  TRY_ASSIGN(action.kind, action_kind_from_json_text(reader));
  json::Content::Array rest;
  while (true) {
    auto more = elements.next();
    TRY(more);
    if (!*more) break;
    auto value = reader.read_content();
    TRY(value);
    rest.push_back(std::move(*value));
  }
  action.rest = json::Content(std::move(rest));
  return {};
}

// An action is one object whose `kind` member, wherever it stands, names the
// variant, or an array whose first element is the kind. Everything else is
// buffered first and read as the variant's members afterwards, so in text an
// error among those members is placed at the action's closing bracket.
std::expected<Action, json::Error> action_from_value(json::Value value) {
  if (auto* object = value.if_object()) return action_from_object(*object);
  if (auto* array = value.if_array()) return action_from_array(*array);
  return std::unexpected(
      json::invalid_type(json::describe(value), "internally tagged enum Action"));
}

std::expected<Action, json::Error> action_from_json_text(json::TextReader& reader) {
  // The first character of the value decides between object and array, and the read calls below
  // still start from that bracket.
  auto start = reader.peek_value();
  TRY(start);
  BufferedAction action;
  std::expected<void, json::Error> buffered;
  if (*start == '{') {
    buffered = reader.read_object(
        [&](json::Members& members) { return buffer_members(reader, members, action); });
  } else if (*start == '[') {
    buffered = reader.read_array(
        [&](json::Elements& elements) { return buffer_elements(reader, elements, action); });
  } else {
    return std::unexpected(reader.refuse("internally tagged enum Action"));
  }
  TRY(buffered);
  // The dereference holds because both buffering functions either set kind or return an error, and
  // TRY has already returned on an error.
  auto read = variant_from_content(*action.kind, action.rest);
  // The record read from the buffer, not from the text, so its error gets a position only now,
  // when the reader stands past the whole action.
  if (!read) return std::unexpected(reader.stamp(std::move(read.error())));
  return read;
}

// Pairs the two action functions as one reader that a record can use for a field. The return type
// is deduced, so this definition must stand before step_record, which calls it.
const auto& action_reader() {
  static const auto reader = json::reader_of<Action>(
      [](json::Value&& value) { return action_from_value(std::move(value)); },
      [](json::TextReader& reader) { return action_from_json_text(reader); });
  return reader;
}

// Each effect is its name as a string, or an object of one member whose key
// is the name and whose value is null; order and repeats are kept.
const json::ListReader<json::EnumReader<Effect>>& effect_list_reader() {
  // The names come from effect_name, so reading and display agree. A new effect needs a row here
  // too, or its name is not in the reader's table.
  static const auto reader = json::list_of(json::EnumReader<Effect>{
      {effect_name(Effect::DataLoss), Effect::DataLoss},
      {effect_name(Effect::Interruption), Effect::Interruption},
      {effect_name(Effect::EndpointChange), Effect::EndpointChange},
      {effect_name(Effect::AccessChange), Effect::AccessChange},
  });
  return reader;
}

// Wraps the list reader for the effects field of a step, passing values and text to the same
// table.
const auto& effects_reader() {
  static const auto reader = json::reader_of<std::vector<Effect>>(
      [](json::Value&& value) { return effect_list_reader().read(value); },
      [](json::TextReader& reader) { return effect_list_reader().read(reader); });
  return reader;
}

const auto& steps_reader() {
  // The first call builds the step record, and with it the effect and action readers.
  static const auto reader = json::list_of(step_record());
  return reader;
}

}  // namespace

const json::Record<Step>& step_record() {
  static const json::Record<Step> record(
      "struct Step", json::UnknownKeys::skip, json::required("resource", &Step::resource),
      json::required("summary", &Step::summary),
      json::defaulted("effects", &Step::effects, effects_reader()),
      json::required("action", &Step::action, action_reader()));
  return record;
}

const json::Record<Plan>& plan_record() {
  static const json::Record<Plan> record(
      "struct Plan", json::UnknownKeys::skip, json::required("steps", &Plan::steps, steps_reader()),
      json::defaulted("missing_sources", &Plan::missing_sources));
  return record;
}

std::expected<Plan, json::Error> plan_from_value(json::Value value) {
  return plan_record().read(value);
}

// Reads a bare list of steps with the same reader that plan_record uses for its "steps" member, so
// a step follows the same rules in both places.
std::expected<std::vector<Step>, json::Error> steps_from_value(json::Value value) {
  return steps_reader().read(value);
}

std::expected<Plan, json::Error> plan_from_json_text(json::TextReader& reader) {
  return plan_record().read(reader);
}

std::expected<std::vector<Step>, json::Error> steps_from_json_text(json::TextReader& reader) {
  return steps_reader().read(reader);
}

}  // namespace tarnhold
