#include "json/record.hpp"
#include "main/saved_plan.hpp"
#include "manifest/manifest_json_read.hpp"
#include "plan/plan_reader.hpp"

namespace tarnhold {
namespace {

// The plan nests as deep inside the file as it did in the platform's answer,
// a document of its own, so that every plan shown can be saved and read back.
constexpr std::uint8_t kPlanNestingLevels = json::TextReader::nesting_allowance - 1;

const json::Record<Saved>& saved_record() {
  // The manifest keeps its own levels (manifest_from_json_text) for the same
  // reason: the levels of the outer object are not taken from either.
  static const auto manifest_reader = json::reader_of<Manifest>(
      [](json::Value&& value) { return manifest_from_value(std::move(value)); },
      [](json::TextReader& reader) { return manifest_from_json_text(reader); });
  static const auto plan_reader =
      json::reader_of<Plan>([](json::Value&& value) { return plan_record().read(value); },
                            [](json::TextReader& reader) {
                              return reader.with_own_levels(
                                  kPlanNestingLevels, [&] { return plan_record().read(reader); });
                            });
  static const json::Record<Saved> record(
      "struct Saved", json::UnknownKeys::skip,
      json::required("manifest", &Saved::manifest, manifest_reader),
      json::required("plan", &Saved::plan, plan_reader));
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
