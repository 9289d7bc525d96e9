/*
 * Answers the demo platform's routes for planning, applying and exporting a project, with
 * `DemoState` as the shared memory between requests. `start_apply` plans the manifest again,
 * checks the client's allowances and stores the one active apply. Step calls, renewal and
 * finishing must then carry that apply's header. `finish_apply` turns its manifest into the
 * applied one, which `get_export` returns, while `release_apply` drops the apply and leaves the
 * applied manifest alone.
 */
#include <algorithm>

#include <fmt/format.h>

#include "support/demo_handlers.hpp"
#include "support/demo_replies.hpp"
#include "support/demo_sections.hpp"

namespace tarnhold::testing {
namespace {

using Object = json::Value::Object;
using Array = json::Value::Array;

// Its value is the apply's id and fence joined by a colon, for example `apply-5:5`.
constexpr std::string_view apply_header = "corvane-apply";

// Who holds a lock: the access key id of the bearer token.
std::string holder_of(const RecordedRequest& request) {
  // `Bearer key:rest` gives `key`. Without a colon, `find` returns `npos` and the whole token is
  // kept; without the header the result is empty.
  std::string token = request.header("authorization").value_or("");
  if (token.starts_with("Bearer ")) token.erase(0, 7);
  return token.substr(0, token.find(':'));
}

bool carries_header_of(const RecordedRequest& request, const ActiveApply& apply) {
  // A missing header compares unequal to any text, so it counts as not carrying it.
  return request.header(apply_header) == fmt::format("{}:{}", apply.id, apply.fence);
}

// The apply `id` when it holds the lock and the request carries its header.
std::expected<ActiveApply*, Reply> holding_apply(DemoState& state, const RecordedRequest& request,
                                                 const std::string& id) {
  // The id is checked before the header: an apply that has ended gets 404, and 409 is left for a
  // request that names the current apply without proving it holds it.
  ActiveApply* apply = state.current_apply();
  if (!apply || apply->id != id)
    return std::unexpected(
        error_reply(404, "apply_not_found", fmt::format("apply {} does not hold the project", id)));
  if (!carries_header_of(request, *apply))
    return std::unexpected(error_reply(
        409, "stale_apply", fmt::format("the request does not carry apply {}'s header", id)));
  return apply;
}

// The member `key` of an object, moved out; null when there is none.
json::Value take_member(json::Value& value, const std::string& key) {
  // The key stays in the object with a moved-from value, so a member can be taken only once.
  json::Value::Object* object = value.if_object();
  if (!object) return {};
  auto member = object->find(key);
  return member == object->end() ? json::Value() : std::move(member->second);
}

// A missing `allow` is refused but an empty list is fine, and one item that isn't a text refuses
// the whole list.
std::expected<std::vector<std::string>, Reply> allow_texts(const json::Value& body) {
  const json::Value* allow = body.find("allow");
  const Array* list = allow ? allow->if_array() : nullptr;
  auto refused = [] { return error_reply(400, "invalid_request", "allow: a list of texts"); };
  if (!list) return std::unexpected(refused());
  std::vector<std::string> texts;
  for (const auto& item : *list) {
    if (!item.if_string()) return std::unexpected(refused());
    texts.push_back(*item.if_string());
  }
  return texts;
}

// The platform holds the client to the plan: every effect needs its allowance.
std::optional<Reply> refuse_unallowed(const json::Value& plan,
                                      const std::vector<std::string>& allowed) {
  // Gathers every missing allowance before refusing, so the client can add them all at once. An
  // effect `replace` on resource `web` needs the text `replace:web`.
  std::string missing;
  // Relies on the shape of a plan from `plan_changes`: `steps` is a list, and a step with
  // `effects` also has a text `resource`.
  for (const auto& step : *plan.find("steps")->if_array()) {
    const json::Value* effects = step.find("effects");
    if (!effects) continue;
    for (const auto& effect : *effects->if_array()) {
      auto needed = fmt::format("{}:{}", *effect.if_string(), *step.find("resource")->if_string());
      if (std::ranges::find(allowed, needed) == allowed.end())
        missing += fmt::format(" --allow {}", needed);
    }
  }
  if (missing.empty()) return std::nullopt;
  return error_reply(403, "not_allowed", fmt::format("the plan needs{}", missing));
}

}  // namespace

Reply request_plan(DemoState& state, const RecordedRequest& request, const Segments&) {
  auto body = json_body(request);
  if (!body) return std::move(body.error());
  // Here the whole body is the manifest, whereas `start_apply` expects it as a member beside
  // `allow`.
  auto manifest = canonical_manifest(std::move(*body));
  if (!manifest) return std::move(manifest.error());
  auto plan = plan_changes(*manifest, state.view());
  if (!plan) return error_reply(400, "invalid_manifest", std::move(plan.error()));
  return Reply::json(200, *plan);
}

// All refusals come before the first change to the counter or the active apply, so a refused start
// uses up no number and takes no lock.
Reply start_apply(DemoState& state, const RecordedRequest& request, const Segments&) {
  auto body = json_body(request);
  if (!body) return std::move(body.error());
  auto allowed = allow_texts(*body);
  if (!allowed) return std::move(allowed.error());
  auto manifest = canonical_manifest(take_member(*body, "manifest"));
  if (!manifest) return std::move(manifest.error());
  // Checked before planning, so a second client learns who holds the project instead of getting a
  // plan it couldn't use.
  if (const ActiveApply* holder = state.current_apply())
    return error_reply(409, "project_locked",
                       fmt::format("apply {} by {} holds the project", holder->id, holder->holder));
  auto plan = plan_changes(*manifest, state.view());
  if (!plan) return error_reply(400, "invalid_manifest", std::move(plan.error()));
  if (plan->find("missing_sources"))
    return error_reply(409, "sources_missing", "the plan lists sources that are not uploaded");
  if (auto refusal = refuse_unallowed(*plan, *allowed)) return std::move(*refusal);

  // One number serves as both id and fence: if four applies were started before, this is `apply-5`
  // with fence 5. Numbers aren't reused, so the header of an ended apply can't match a later one.
  std::uint64_t n = ++state.applies_started;
  // Read once, so the lease is exactly `lease_ms` long from `started_at`.
  std::int64_t now = state.now_ms();
  state.active = ActiveApply{.id = fmt::format("apply-{}", n),
                             .fence = n,
                             .holder = holder_of(request),
                             .started_at = now,
                             .expires_at = now + DemoState::lease_ms,
                             .manifest = std::move(*manifest),
                             .calls = count_call_steps(*plan)};
  const ActiveApply& apply = *state.active;
  // The plan is moved out only here, after `count_call_steps` has read it.
  return Reply::json(200, Object{{"id", apply.id},
                                 {"fence", apply.fence},
                                 {"expires_at", apply.expires_at},
                                 {"plan", std::move(*plan)}});
}

Reply renew_apply(DemoState& state, const RecordedRequest& request, const Segments& path) {
  // The new expiry is counted from now and isn't added to the old one, so renewing early doesn't
  // pile up time.
  auto apply = holding_apply(state, request, path[2]);
  if (!apply) return std::move(apply.error());
  (*apply)->expires_at = state.now_ms() + DemoState::lease_ms;
  return Reply::json(200, Object{{"expires_at", (*apply)->expires_at}});
}

Reply finish_apply(DemoState& state, const RecordedRequest& request, const Segments& path) {
  auto apply = holding_apply(state, request, path[2]);
  if (!apply) return std::move(apply.error());
  // The manifest has to be moved out before the reset below, which destroys the apply that holds
  // it.
  state.applied = std::move((*apply)->manifest);
  state.active.reset();
  return Reply::json(200, Object{});
}

Reply release_apply(DemoState& state, const RecordedRequest&, const Segments& path) {
  // The id alone is enough, with no header asked for, so that someone other than the holder can
  // end an apply. The former holder's next step call is then refused.
  const ActiveApply* apply = state.current_apply();
  if (!apply || apply->id != path[2])
    return error_reply(404, "apply_not_found", fmt::format("apply {} has ended", path[2]));
  state.active.reset();
  return Reply::json(200, Object{});
}

Reply get_current_apply(DemoState& state, const RecordedRequest&, const Segments&) {
  const ActiveApply* apply = state.current_apply();
  if (!apply) return error_reply(404, "no_apply", "no apply holds the project");
  return Reply::json(200, Object{{"id", apply->id},
                                 {"holder", apply->holder},
                                 {"started_at", apply->started_at},
                                 {"expires_at", apply->expires_at},
                                 {"made", apply->made},
                                 {"calls", apply->calls}});
}

// Shows the last finished apply; the manifest of one still running isn't visible here.
Reply get_export(DemoState& state, const RecordedRequest&, const Segments&) {
  return Reply::json(
      200, Object{{"manifest", state.applied},
                  {"notes", Array{"the demo platform keeps the project in memory only: it is "
                                  "gone once the platform stops"}},
                  {"omitted", Object{}}});
}

Reply step_call(DemoState& state, const RecordedRequest& request, const Segments& path) {
  const std::string& section = path[1];
  const std::string& name = path[2];
  // An unknown section is answered as an unknown route, before the lock is looked at.
  if (!is_manifest_section(section)) return not_found(request);
  ActiveApply* apply = state.current_apply();
  if (!apply) return error_reply(409, "not_locked", "no apply holds the project");
  if (!carries_header_of(request, *apply))
    return error_reply(409, "stale_apply",
                       fmt::format("the call does not carry apply {}'s header", apply->id));
  // Counts each accepted call, PUT or DELETE, and is what `get_current_apply` reports as `made`.
  ++apply->made;
  // A new or changed system is built, a new or changed function deployed;
  // the plan's wait step polls for it.
  Revisions* started = section == "nixconfs"    ? &state.builds
                       : section == "functions" ? &state.deployments
                                                : nullptr;
  // A DELETE adds no revision and removes none, so a name that is put again later continues its
  // numbering.
  if (started && request.method == "PUT") {
    auto& revisions = (*started)[name];
    // The number is taken from the size before the push: after two revisions the next is 3.
    revisions.push_back({revisions.size() + 1, 1});
  }
  return Reply::json(200, Object{});
}

}  // namespace tarnhold::testing
