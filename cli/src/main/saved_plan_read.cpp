/*
 * Parses a saved plan through one record description that names its two required members, then
 * checks that nothing but whitespace follows.
 */
#include "json/record.hpp"
#include "main/saved_plan.hpp"
#include "manifest/manifest_from_json_text.hpp"
#include "manifest/manifest_from_value.hpp"
#include "plan/plan_reader.hpp"

namespace tarnhold {
namespace {

const json::Record<Saved>& saved_record() {
  // The manifest can be read from a parsed value or straight from the text, so both ways are
  // supplied.
  static const auto manifest_reader = json::reader_of<Manifest>(
      [](json::Value&& value) { return manifest_from_value(std::move(value)); },
      [](json::TextReader& reader) { return manifest_from_json_text(reader); });
  static const json::Record<Saved> record(
      "struct Saved", json::UnknownKeys::skip,
      json::required("manifest", &Saved::manifest, manifest_reader),
      json::required("plan", &Saved::plan, plan_record()));
  return record;
}

}  // namespace

std::expected<Saved, json::Error> read_saved_plan(std::string_view text) {
  json::TextReader reader(text);
  auto saved = saved_record().read(reader);
  if (!saved) return saved;
  // The record reader stops after its closing bracket, so trailing text is noticed only here.
  if (auto end = reader.finish(); !end) return std::unexpected(std::move(end.error()));
  return saved;
}

}  // namespace tarnhold
