#pragma once

#include <expected>
#include <vector>

#include "json/error.hpp"
#include "json/record.hpp"
#include "json/text_reader.hpp"
#include "json/value.hpp"
#include "plan/plan.hpp"

namespace tarnhold {

// Plan records skip members they do not declare, at every level, and take
// an object keyed by member name or an array of the members in declaration
// order.
const json::Record<Step>& step_record();
const json::Record<Plan>& plan_record();

// From an API answer: errors carry no position.
std::expected<Plan, json::Error> plan_from_value(json::Value value);
std::expected<std::vector<Step>, json::Error> steps_from_value(json::Value value);

// From JSON text, positioned at the value; leaves the reader right after it.
// Every error carries a position.
std::expected<Plan, json::Error> plan_from_json_text(json::TextReader& reader);
std::expected<std::vector<Step>, json::Error> steps_from_json_text(json::TextReader& reader);

}  // namespace tarnhold
