#pragma once

#include <expected>
#include <string_view>

#include "client/api_records.hpp"
#include "client/app_error.hpp"
#include "client/ticket.hpp"
#include "json/value.hpp"
#include "plan/plan.hpp"

namespace tarnhold {

// Each reads its record from an answer, skipping keys the record does not
// declare; a failure is the Request error "{context}: {reading error}".
std::expected<Ticket, AppError> decode_ticket(json::Value value, std::string_view context);
std::expected<Current, AppError> decode_current(json::Value value, std::string_view context);
std::expected<Started, AppError> decode_started(json::Value value, std::string_view context);
std::expected<Plan, AppError> decode_plan(json::Value value, std::string_view context);
std::expected<Export, AppError> decode_export(json::Value value, std::string_view context);

}  // namespace tarnhold
