/*
 * Turns the platform's JSON answers into typed records and puts an apply's times into words. A
 * record table, built on first use and then shared, ties keys to members and readers; a decode
 * function hands the value to its table, or to the plan reader, and in_context turns a reading
 * error into a Request error. describe_current_apply takes the current time as an argument, so it
 * does not depend on the clock that wall_clock_ms reads.
 */
#include "client/api_records.hpp"

#include <fmt/format.h>

#include <chrono>
#include <limits>

#include "common/debug_quote.hpp"
#include "json/record.hpp"
#include "manifest/manifest_json_read.hpp"
#include "plan/plan_reader.hpp"

namespace tarnhold {
namespace {

using json::required;
using json::UnknownKeys;

// The order of the entries matters: a record may also come as an array, whose elements are matched
// by position. The name shows up in refusals, as in "expected struct Ticket with 4 elements".
const json::Record<Ticket>& ticket_record() {
  static const json::Record<Ticket> record(
      "struct Ticket", UnknownKeys::skip, required("source", &Ticket::source),
      required("url", &Ticket::url), required("method", &Ticket::method),
      required("headers", &Ticket::headers, json::map_of(json::string_reader)));
  return record;
}

// The times are read as signed, so -5 is accepted, while made and calls refuse a negative number.
const json::Record<Current>& current_record() {
  static const json::Record<Current> record(
      "struct Current", UnknownKeys::skip, required("id", &Current::id),
      required("holder", &Current::holder),
      required("started_at", &Current::started_at, json::i64_reader),
      required("expires_at", &Current::expires_at, json::i64_reader),
      required("made", &Current::made, json::usize_reader),
      required("calls", &Current::calls, json::usize_reader));
  return record;
}

const json::Record<Started>& started_record() {
  static const json::Record<Started> record(
      "struct Started", UnknownKeys::skip, required("id", &Started::id),
      required("fence", &Started::fence, json::u64_reader),
      required("expires_at", &Started::expires_at, json::i64_reader),
      required("plan", &Started::plan, plan_record()));
  return record;
}

// Only the manifest is required; notes and omitted stay empty when missing, so the array [{}]
// reads as an export with an empty manifest.
const json::Record<Export>& export_record() {
  static const json::Record<Export> record(
      "struct Export", UnknownKeys::skip,
      required("manifest", &Export::manifest, manifest_record()),
      json::defaulted("notes", &Export::notes, json::list_of(json::string_reader)),
      json::defaulted("omitted", &Export::omitted, json::map_of(json::string_reader)));
  return record;
}

template <class T>
std::expected<T, AppError> in_context(std::expected<T, json::Error> read,
                                      std::string_view context) {
  if (read) return std::move(*read);
  // The reading messages quote the answer's keys and names as they came.
  return std::unexpected(
      AppError::request(fmt::format("{}: {}", context, escape_controls(read.error().text()))));
}

// The difference of two platform times, which may lie anywhere in the i64
// range; it saturates instead of overflowing.
std::int64_t difference(std::int64_t a, std::int64_t b) {
  std::int64_t result = 0;
  // The builtin reports overflow where plain signed subtraction would be undefined. Overflow needs
  // operands on opposite sides of zero, so a > b tells which end was passed: 5 minus the i64
  // minimum gives the maximum.
  if (!__builtin_sub_overflow(a, b, &result)) return result;
  return a > b ? std::numeric_limits<std::int64_t>::max()
               : std::numeric_limits<std::int64_t>::min();
}

}  // namespace

std::expected<Ticket, AppError> decode_ticket(json::Value value, std::string_view context) {
  return in_context(ticket_record().read(std::move(value)), context);
}

std::expected<Current, AppError> decode_current(json::Value value, std::string_view context) {
  return in_context(current_record().read(std::move(value)), context);
}

std::expected<Started, AppError> decode_started(json::Value value, std::string_view context) {
  return in_context(started_record().read(std::move(value)), context);
}

std::expected<Plan, AppError> decode_plan(json::Value value, std::string_view context) {
  return in_context(plan_from_value(std::move(value)), context);
}

std::expected<Export, AppError> decode_export(json::Value value, std::string_view context) {
  return in_context(export_record().read(std::move(value)), context);
}

std::string describe_current_apply(const Current& current, std::int64_t now_ms) {
  return fmt::format(
      "apply {} by {} started {} ago and made {} of its {} calls; its lease runs out in {}",
      escape_controls(current.id), escape_controls(current.holder),
      format_duration(difference(now_ms, current.started_at)), current.made, current.calls,
      format_duration(difference(current.expires_at, now_ms)));
}

std::string format_duration(std::int64_t ms) {
  // Clamping first makes a start in the future or a lease already over show as 0s.
  const std::int64_t d = ms < 0 ? 0 : ms;
  const std::int64_t s = d / 1000;
  // Smaller units are cut, not rounded: 3'725'000 ms is 3725 s, which leaves 125 s past the hour
  // and so gives "1h 2m".
  if (d >= 3'600'000) return fmt::format("{}h {}m", d / 3'600'000, s % 3600 / 60);
  if (s >= 60) return fmt::format("{}m {}s", s / 60, s % 60);
  return fmt::format("{}s", s);
}

std::int64_t wall_clock_ms() {
  using namespace std::chrono;
  auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  return ms < 0 ? 0 : static_cast<std::int64_t>(ms);
}

}  // namespace tarnhold
