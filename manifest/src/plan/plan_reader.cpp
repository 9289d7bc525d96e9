/*
 * Describes Step and Plan as record tables and reads them from parsed values or JSON text. The
 * plan record holds a list reader built on the step record, which hands effects and actions on to
 * their own readers. Each table is a function-local static, so its parts are built before it
 * whichever function is called first.
 */
#include "plan/plan_reader.hpp"

#include "plan/action_reader.hpp"
#include "plan/effect_reader.hpp"

namespace tarnhold {
namespace {

// Joins the value and text functions in one reader object, so that the step record can use the
// action in either form.
const auto& action_reader() {
  static const auto reader = json::reader_of<Action>(
      [](json::Value&& value) { return action_from_value(std::move(value)); },
      [](json::TextReader& reader) { return action_from_json_text(reader); });
  return reader;
}

const auto& effects_reader() {
  static const auto reader = json::reader_of<std::vector<Effect>>(
      [](json::Value&& value) { return effects_from_value(std::move(value)); },
      [](json::TextReader& reader) { return effects_from_json_text(reader); });
  return reader;
}

const auto& steps_reader() {
  static const auto reader = json::list_of(step_record());
  return reader;
}

}  // namespace

const json::Record<Step>& step_record() {
  // The entry order is also the element order of the array form: resource, summary, effects,
  // action. Moving an entry changes what an array means.
  static const json::Record<Step> record(
      "struct Step", json::UnknownKeys::skip, json::required("resource", &Step::resource),
      json::required("summary", &Step::summary),
      json::defaulted("effects", &Step::effects, effects_reader()),
      json::required("action", &Step::action, action_reader()));
  return record;
}

const json::Record<Plan>& plan_record() {
  // With missing_sources last and defaulted, "[[]]" is a complete plan without steps.
  static const json::Record<Plan> record(
      "struct Plan", json::UnknownKeys::skip, json::required("steps", &Plan::steps, steps_reader()),
      json::defaulted("missing_sources", &Plan::missing_sources));
  return record;
}

std::expected<Plan, json::Error> plan_from_value(json::Value value) {
  return plan_record().read(value);
}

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
