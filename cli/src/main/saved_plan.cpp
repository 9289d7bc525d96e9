/*
 * Turns a manifest and its plan into one indented JSON document and reads such a document back.
 * Writing goes down from the pair to the steps, their actions and the calls, each function closing
 * the object it opened. Reading goes through one record that hands each half to its own reader.
 * Members that are empty, unset or false are mostly left out of the output, so readers must take a
 * missing key to mean just that.
 */
#include "main/saved_plan.hpp"

#include <string_view>

#include "common/expected.hpp"
#include "json/record.hpp"
#include "json/write.hpp"
#include "manifest/manifest_json_read.hpp"
#include "manifest/manifest_json_write.hpp"
#include "plan/plan_reader.hpp"

namespace tarnhold {
namespace {

void write_call(json::PrettyWriter& writer, const Call& call) {
  writer.begin_object();
  writer.key("method");
  writer.string(call.method);
  writer.key("path");
  writer.string(call.path);
  // A call without a body gets no `body` key, which keeps it apart from a body that is a JSON
  // null.
  if (call.body) {
    writer.key("body");
    writer.value(*call.body);
  }
  writer.end_object();
}

void write_variant_members(json::PrettyWriter& writer, const CallAction& action) {
  writer.key("call");
  write_call(writer, action.call);
  // Written only when true, so a missing key stands for false.
  if (action.retry_on_conflict) {
    writer.key("retry_on_conflict");
    writer.boolean(true);
  }
}

void write_variant_members(json::PrettyWriter& writer, const AwaitBuild& action) {
  writer.key("nixconf");
  writer.string(action.nixconf);
  writer.key("revision");
  writer.integer(action.revision);
}

void write_variant_members(json::PrettyWriter& writer, const AwaitDeployment& action) {
  writer.key("function");
  writer.string(action.function);
  writer.key("deployment");
  writer.integer(action.deployment);
}

// Indexed by the position of the alternative in `Action`, so the names must follow the order of
// that variant, and a new alternative needs a name here.
constexpr std::string_view action_kind_names[] = {"call", "await_build", "await_deployment"};

// The `kind` member that opens an action object.
void write_action_kind_tag(json::PrettyWriter& writer, const Action& action) {
  writer.key("kind");
  writer.string(action_kind_names[action.index()]);
}

void write_action(json::PrettyWriter& writer, const Action& action) {
  writer.begin_object();
  write_action_kind_tag(writer, action);
  // The overload of write_variant_members() is chosen by the type held. Its members land in the
  // object already opened, right after `kind`.
  std::visit([&](const auto& variant) { write_variant_members(writer, variant); }, action);
  writer.end_object();
}

void write_step(json::PrettyWriter& writer, const Step& step) {
  writer.begin_object();
  writer.key("resource");
  writer.string(step.resource);
  writer.key("summary");
  writer.string(step.summary);
  if (!step.effects.empty()) {
    writer.key("effects");
    writer.begin_array();
    for (Effect effect : step.effects) writer.string(effect_name(effect));
    writer.end_array();
  }
  writer.key("action");
  write_action(writer, step.action);
  writer.end_object();
}

void write_plan(json::PrettyWriter& writer, const Plan& plan) {
  writer.begin_object();
  writer.key("steps");
  writer.begin_array();
  // The array is written even for a plan without steps, unlike `missing_sources`.
  for (const Step& step : plan.steps) write_step(writer, step);
  writer.end_array();
  if (!plan.missing_sources.empty()) {
    writer.key("missing_sources");
    writer.begin_array();
    for (const std::string& digest : plan.missing_sources) writer.string(digest);
    writer.end_array();
  }
  writer.end_object();
}

void write_saved_plan_json(json::PrettyWriter& writer, const Saved& saved) {
  writer.begin_object();
  writer.key("manifest");
  write_manifest_json(saved.manifest, writer);
  writer.key("plan");
  write_plan(writer, saved.plan);
  writer.end_object();
}

// The plan nests as deep inside the file as it did in the platform's answer,
// a document of its own, so that every plan shown can be saved and read back.
constexpr std::uint8_t kPlanNestingLevels = json::TextReader::nesting_allowance - 1;

// Built on the first call and then reused. The readers are static as well and come first, because
// the record is made from them. Each has two forms, one for a value already parsed and one that
// reads straight from the text.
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

std::string saved_plan_json(const Saved& saved) {
  json::PrettyWriter writer;
  write_saved_plan_json(writer, saved);
  return writer.take();
}

std::expected<Saved, json::Error> read_saved_plan(std::string_view text) {
  json::TextReader reader(text);
  auto saved = saved_record().read(reader);
  if (!saved) return saved;
  // Comes after the record has been read, and an error from it is returned in place of the result,
  // even though both halves were read.
  TRY(reader.finish());
  return saved;
}

}  // namespace tarnhold
