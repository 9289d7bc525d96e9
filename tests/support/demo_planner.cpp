/*
 * Compares two manifests held as JSON values and writes the difference out as a list of steps.
 * plan_changes first checks the sources of the wanted manifest, then walks manifest_sections
 * twice, once for records to create or change and once for records to delete. A step is either a
 * call for the client to make or a wait for a build or deployment, and it carries the effects that
 * need an allowance. The platform view is only read here, so planning the same manifest twice
 * against an unchanged view gives the same plan.
 */
#include "support/demo_planner.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "common/debug_quote.hpp"
#include "common/expected.hpp"
#include "support/demo_path.hpp"

namespace tarnhold::testing {
namespace {

using Object = json::Value::Object;
using Array = json::Value::Array;

// Records left out by the writer compare as absent members, so a default and
// a missing member are the same here.
bool member_differs(const json::Value* before, const json::Value& after, const std::string& key) {
  // With no record before, each member the new record has counts as differing. When both sides
  // lack the key, both pointers are null and the answer is false.
  const json::Value* old_value = before ? before->find(key) : nullptr;
  const json::Value* new_value = after.find(key);
  if (!old_value || !new_value) return old_value != new_value;
  return *old_value != *new_value;
}

bool holds_data(std::string_view section) {
  constexpr std::array<std::string_view, 5> sections{"disks", "buckets", "queues", "tables",
                                                     "secrets"};
  return std::ranges::find(sections, section) != sections.end();
}

// The dangers the demo platform sees in changing one resource of `section`
// from `before` to `after`; nullptr stands for "not there" (a creation or a
// removal).
std::vector<std::string_view> step_effects(std::string_view section, const json::Value* before,
                                           const json::Value* after) {
  // Only sections that hold data mark a removal; deleting a vm or a role gives a step without
  // effects.
  if (!after) {
    if (holds_data(section)) return {"data-loss"};
    return {};
  }
  // A new size means a new disk: the platform does not resize in place.
  if (section == "disks" && before && member_differs(before, *after, "size_gib"))
    return {"data-loss"};
  if (section == "vms" && before) return {"interruption"};
  if (section == "domains") return {"endpoint-change"};
  // There is no test for a record before, unlike the next case: a new role with a "policies"
  // member is marked too, while a policy is marked only when the document of an existing one
  // changes.
  if (section == "roles" && member_differs(before, *after, "policies")) return {"access-change"};
  if (section == "policies" && before && member_differs(before, *after, "document"))
    return {"access-change"};
  return {};
}

const Object& section_of(const json::Value& manifest, std::string_view key) {
  // Static, because the function returns a reference: a missing section and one that is not an
  // object both read as this empty one, so callers can loop without a null check.
  static const Object empty;
  const json::Value* section = manifest.find(std::string(key));
  const Object* object = section ? section->if_object() : nullptr;
  return object ? *object : empty;
}

json::Value make_step(std::string resource, std::string summary,
                      const std::vector<std::string_view>& effects, json::Value action) {
  Object step{{"resource", std::move(resource)},
              {"summary", std::move(summary)},
              {"action", std::move(action)}};
  // The member is left out rather than written as an empty list; refuse_unallowed skips steps that
  // lack it.
  if (!effects.empty()) {
    Array names;
    for (auto effect : effects) names.emplace_back(std::string(effect));
    step.emplace("effects", std::move(names));
  }
  return step;
}

json::Value call_action(std::string method, std::string path, const json::Value* body) {
  Object call{{"method", std::move(method)}, {"path", std::move(path)}};
  if (body) call.emplace("body", *body);
  return Object{{"kind", "call"}, {"call", std::move(call)}};
}

// Must count the way step_call does when it starts a revision, or the client would wait for a
// number that never appears. With two builds on record the next is 3; a name never built gives 1.
std::uint64_t next_number(const Revisions& made, const std::string& name) {
  auto found = made.find(name);
  return (found == made.end() ? 0 : found->second.size()) + 1;
}

// A changed nixconf is built and a changed function deployed: the plan waits
// for the revision that its call is about to start.
void add_wait(Array& steps, std::string_view section, const std::string& name,
              const PlatformView& platform) {
  if (section == "nixconfs") {
    auto n = next_number(platform.builds, name);
    steps.push_back(make_step(fmt::format("nixconf/{}", name),
                              fmt::format("build nixconf {} revision {}", name, n), {},
                              Object{{"kind", "await_build"}, {"nixconf", name}, {"revision", n}}));
  } else if (section == "functions") {
    auto n = next_number(platform.deployments, name);
    steps.push_back(make_step(
        fmt::format("function/{}", name), fmt::format("deploy function {} deployment {}", name, n),
        {}, Object{{"kind", "await_deployment"}, {"function", name}, {"deployment", n}}));
  }
}

void add_changes(Array& steps, const json::Value& wanted, const PlatformView& platform) {
  for (const auto& [section, kind] : manifest_sections) {
    const Object& have = section_of(platform.applied, section);
    for (const auto& [name, record] : section_of(wanted, section)) {
      auto found = have.find(name);
      const json::Value* before = found == have.end() ? nullptr : &found->second;
      // An equal record yields neither a call nor a wait. Any difference sends the whole new
      // record as the body, not just the changed members.
      if (before && *before == record) continue;
      steps.push_back(make_step(
          fmt::format("{}/{}", kind, name),
          fmt::format("{} {} {}", before ? "change" : "create", kind, name),
          step_effects(section, before, &record),
          call_action("PUT", fmt::format("/v1/{}/{}", section, encode_segment(name)), &record)));
      // Comes right after the call that starts the revision, so a client working in order never
      // polls before it exists.
      add_wait(steps, section, name, platform);
    }
  }
}

void add_removals(Array& steps, const json::Value& wanted, const PlatformView& platform) {
  for (const auto& [section, kind] : manifest_sections) {
    const Object& want = section_of(wanted, section);
    for (const auto& [name, record] : section_of(platform.applied, section)) {
      // Records present on both sides were already dealt with by add_changes, even when they
      // differ.
      if (want.contains(name)) continue;
      steps.push_back(make_step(
          fmt::format("{}/{}", kind, name), fmt::format("delete {} {}", kind, name),
          step_effects(section, &record, nullptr),
          call_action("DELETE", fmt::format("/v1/{}/{}", section, encode_segment(name)), nullptr)));
    }
  }
}

// A nixconf names its source directly, a function inside its "handler"; a record lacking either
// gives nullptr, which missing_sources refuses.
const json::Value* source_of(std::string_view section, const json::Value& record) {
  if (section == "nixconfs") return record.find("source");
  const json::Value* handler = record.find("handler");
  return handler ? handler->find("source") : nullptr;
}

std::expected<Array, std::string> missing_sources(const json::Value& wanted,
                                                  const PlatformView& platform) {
  // A set, so a source shared by several records is listed once and the list comes out sorted.
  std::set<std::string> missing;
  for (const auto& [section, kind] :
       {SectionKind{"nixconfs", "nixconf"}, SectionKind{"functions", "function"}}) {
    for (const auto& [name, record] : section_of(wanted, section)) {
      const json::Value* source = source_of(section, record);
      const std::string* text = source ? source->if_string() : nullptr;
      // The first bad source ends the whole plan, even if its record is unchanged, since every
      // nixconf and function wanted is looked at.
      if (!text || !is_content_digest(*text))
        return std::unexpected(
            fmt::format("{} {}: the source {} is not a content digest; upload the source first",
                        kind, name, debug_quote(text ? *text : "")));
      if (!platform.received_sources.contains(*text)) missing.insert(*text);
    }
  }
  return Array(missing.begin(), missing.end());
}

}  // namespace

bool is_content_digest(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::expected<json::Value, std::string> plan_changes(const json::Value& wanted,
                                                     const PlatformView& platform) {
  // Returns the error to the caller before any step is built.
  TRY_ASSIGN(Array missing, missing_sources(wanted, platform));
  Array steps;
  add_changes(steps, wanted, platform);
  add_removals(steps, wanted, platform);
  Object plan{{"steps", std::move(steps)}};
  // start_apply tests for the presence of this member alone, so it must stay absent when nothing
  // is missing.
  if (!missing.empty()) plan.emplace("missing_sources", std::move(missing));
  return plan;
}

std::uint64_t count_call_steps(const json::Value& plan) {
  const json::Value* steps = plan.find("steps");
  const Array* list = steps ? steps->if_array() : nullptr;
  if (!list) return 0;
  std::uint64_t calls = 0;
  for (const auto& step : *list) {
    const json::Value* action = step.find("action");
    const json::Value* kind = action ? action->find("kind") : nullptr;
    // Waits are passed over: a new nixconf adds two steps to the plan but one to this count.
    if (kind && *kind == json::Value("call")) ++calls;
  }
  return calls;
}

}  // namespace tarnhold::testing
