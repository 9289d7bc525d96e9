/*
 * Routes HTTP requests to handlers that work on one in-memory state: the applied manifest, the
 * active apply, the uploads and the revisions started. An apply runs from start_apply, which plans
 * and takes the lock, through step_call for the single changes, to finish_apply, which makes its
 * manifest the applied one; renew_apply extends the lease and release_apply gives it up. Sources
 * have to arrive first, by a ticket from request_upload_ticket and then store_upload, or
 * start_apply refuses the plan. DemoPlatform::handle matches the path, checks the token and holds
 * the mutex while a handler runs, so handlers do no locking themselves.
 */
#include "support/demo_platform.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "json/text_reader.hpp"
#include "json/value.hpp"
#include "manifest/manifest_json_read.hpp"
#include "manifest/manifest_json_write.hpp"
#include "support/demo_path.hpp"
#include "support/demo_planner.hpp"
#include "support/source_digest.hpp"

namespace tarnhold::testing {
namespace {

using Object = json::Value::Object;
using Array = json::Value::Array;

// The apply holding the project's lock.
struct ActiveApply {
  std::string id;
  // The same number that ends the id. Both go into the header each call must carry, such as
  // "apply-3:3" for the third apply started.
  std::uint64_t fence = 0;
  std::string holder;
  std::int64_t started_at = 0;
  std::int64_t expires_at = 0;
  json::Value manifest;  // made the applied one by the finish
  // Counts the step calls accepted so far, against the total in `calls` taken from the plan;
  // get_current_apply reports both as progress.
  std::uint64_t made = 0;
  std::uint64_t calls = 0;
};

// An upload ticket handed out and not yet used.
struct PendingUpload {
  std::string source;  // the content digest the archive holds
  std::uint64_t size = 0;
  std::string ticket;  // the value its upload must carry in x-upload-ticket
};

// Everything the demo platform knows, in memory only.
struct DemoState {
  // Five minutes, counted from the start or from the latest renewal.
  static constexpr std::int64_t lease_ms = 300'000;

  std::string base_url;
  // Called while the mutex is held, so a clock passed in must not call back into
  // DemoPlatform::handle, which would lock the same mutex again.
  std::function<std::int64_t()> now_ms;

  json::Value applied = json::Value::Object{};  // as manifest_to_value writes it
  std::set<std::string> received_sources;
  // One entry per archive: a second ticket for the same archive replaces the first, whose value is
  // then refused.
  std::map<std::string, PendingUpload> pending_uploads;  // by the archive's SHA-256
  Revisions builds;
  Revisions deployments;
  std::optional<ActiveApply> active;
  std::uint64_t applies_started = 0;
  std::uint64_t tickets_issued = 0;

  // The apply holding the lock, or nullptr; a lease that ran out frees it.
  ActiveApply* current_apply() {
    // Expiry is noticed only when someone asks, so handlers reach the active apply through here
    // rather than reading `active`. The lease ends at the very millisecond: started at 1'000, it
    // is gone for a request at 301'000.
    if (active && now_ms() >= active->expires_at) active.reset();
    return active ? &*active : nullptr;
  }

  // The view holds references into this state, so use it within the handler that asked for it,
  // while the lock is held.
  PlatformView view() const { return {applied, received_sources, builds, deployments}; }
};

// A request path's decoded segments, "v1" first.
using Segments = std::vector<std::string>;

// Each answers one route of the demo platform; the router has matched the
// method and the shape of the path, and holds the state's lock.
using DemoHandler = Reply (*)(DemoState&, const RecordedRequest&, const Segments&);

// The platform's error answer: {"code": code, "detail": detail}.
Reply error_reply(int status, std::string code, std::string detail) {
  return Reply::json(status,
                     json::Value::Object{{"code", std::move(code)}, {"detail", std::move(detail)}});
}

Reply not_found(const RecordedRequest& request) {
  return error_reply(404, "not_found",
                     fmt::format("nothing answers {} {}", request.method, request.path()));
}

// The request body as JSON, or the 400 answer that refuses it.
std::expected<json::Value, Reply> json_body(const RecordedRequest& request) {
  auto value = json::parse(request.body);
  if (!value)
    return std::unexpected(
        error_reply(400, "invalid_json", fmt::format("the body: {}", value.error().text())));
  return std::move(*value);
}

// A manifest in the form manifest_to_value writes it (records without their
// defaults), or the 400 answer naming what is wrong with it.
std::expected<json::Value, Reply> canonical_manifest(json::Value manifest) {
  // Reading and writing back drops members that merely spell out a default. Without this,
  // plan_changes, which compares records by value, would report such a record as changed.
  auto read = manifest_from_value(std::move(manifest));
  if (!read)
    return std::unexpected(
        error_reply(400, "invalid_manifest", fmt::format("the manifest: {}", read.error().text())));
  return manifest_to_value(*read);
}

constexpr std::string_view apply_header = "corvane-apply";

// Who holds a lock: the access key id of the bearer token.
std::string holder_of(const RecordedRequest& request) {
  // "Bearer k1:rest" gives "k1". A token without a colon is taken whole, because find then returns
  // npos and substr runs to the end.
  std::string token = request.header("authorization").value_or("");
  if (token.starts_with("Bearer ")) token.erase(0, 7);
  return token.substr(0, token.find(':'));
}

bool carries_header_of(const RecordedRequest& request, const ActiveApply& apply) {
  // A request without the header compares unequal, as an empty optional never equals a string.
  return request.header(apply_header) == fmt::format("{}:{}", apply.id, apply.fence);
}

// The apply `id` when it holds the lock and the request carries its header.
std::expected<ActiveApply*, Reply> holding_apply(DemoState& state, const RecordedRequest& request,
                                                 const std::string& id) {
  // An ended, expired or different apply gives 404, and only then is the header looked at, for
  // 409. The pointer returned goes into state.active and is dead once that is reset.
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
  // Moves from the member but leaves its key in the object, so take each member once.
  json::Value::Object* object = value.if_object();
  if (!object) return {};
  auto member = object->find(key);
  return member == object->end() ? json::Value() : std::move(member->second);
}

std::expected<std::vector<std::string>, Reply> allow_texts(const json::Value& body) {
  const json::Value* allow = body.find("allow");
  const Array* list = allow ? allow->if_array() : nullptr;
  auto refused = [] { return error_reply(400, "invalid_request", "allow: a list of texts"); };
  // An absent "allow" is refused like one of the wrong type; a client that allows nothing sends an
  // empty list.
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
  // Gathers every missing allowance before refusing, so that one answer names them all, for
  // instance "the plan needs --allow data-loss:disk/db --allow interruption:vm/web".
  std::string missing;
  // The pointers are used unchecked, here and below, because the plan comes from plan_changes: it
  // always has "steps", each step has a "resource" text, and "effects" is a list of texts wherever
  // it is present.
  for (const auto& step : *plan.find("steps")->if_array()) {
    const json::Value* effects = step.find("effects");
    if (!effects) continue;
    for (const auto& effect : *effects->if_array()) {
      auto needed = fmt::format("{}:{}", *effect.if_string(), *step.find("resource")->if_string());
      // Compared as whole texts: an allowance for one resource does not cover another, and there
      // are no wildcards.
      if (std::ranges::find(allowed, needed) == allowed.end())
        missing += fmt::format(" --allow {}", needed);
    }
  }
  if (missing.empty()) return std::nullopt;
  return error_reply(403, "not_allowed", fmt::format("the plan needs{}", missing));
}

// Takes the manifest as the whole body, where start_apply expects it under "manifest". It needs no
// apply and takes no lock on the project, and missing sources are listed in the plan rather than
// refused.
Reply request_plan(DemoState& state, const RecordedRequest& request, const Segments&) {
  auto body = json_body(request);
  if (!body) return std::move(body.error());
  auto manifest = canonical_manifest(std::move(*body));
  if (!manifest) return std::move(manifest.error());
  auto plan = plan_changes(*manifest, state.view());
  if (!plan) return error_reply(400, "invalid_manifest", std::move(plan.error()));
  return Reply::json(200, *plan);
}

Reply start_apply(DemoState& state, const RecordedRequest& request, const Segments&) {
  auto body = json_body(request);
  if (!body) return std::move(body.error());
  auto allowed = allow_texts(*body);
  if (!allowed) return std::move(allowed.error());
  auto manifest = canonical_manifest(take_member(*body, "manifest"));
  if (!manifest) return std::move(manifest.error());
  // Asked after the body has been read but before planning, so a malformed request gets its 400
  // even while the project is locked.
  if (const ActiveApply* holder = state.current_apply())
    return error_reply(409, "project_locked",
                       fmt::format("apply {} by {} holds the project", holder->id, holder->holder));
  // Planned anew from the present state, under the mutex, so the plan checked below is the very
  // one the apply starts with, whatever an earlier request_plan answered.
  auto plan = plan_changes(*manifest, state.view());
  if (!plan) return error_reply(400, "invalid_manifest", std::move(plan.error()));
  if (plan->find("missing_sources"))
    return error_reply(409, "sources_missing", "the plan lists sources that are not uploaded");
  if (auto refusal = refuse_unallowed(*plan, *allowed)) return std::move(*refusal);

  // Nothing above this line starts an apply or uses up a number, so a refused request leaves no
  // gap in the ids.
  std::uint64_t n = ++state.applies_started;
  std::int64_t now = state.now_ms();
  // The calls are counted here, before the plan is moved into the answer further down. `made` is
  // not named and so starts at 0.
  state.active = ActiveApply{.id = fmt::format("apply-{}", n),
                             .fence = n,
                             .holder = holder_of(request),
                             .started_at = now,
                             .expires_at = now + DemoState::lease_ms,
                             .manifest = std::move(*manifest),
                             .calls = count_call_steps(*plan)};
  const ActiveApply& apply = *state.active;
  return Reply::json(200, Object{{"id", apply.id},
                                 {"fence", apply.fence},
                                 {"expires_at", apply.expires_at},
                                 {"plan", std::move(*plan)}});
}

// The new lease runs from now and is not added to what was left: started at 0 and renewed at
// 200'000, it ends at 500'000. An apply whose lease already ran out gets 404 and cannot be
// revived.
Reply renew_apply(DemoState& state, const RecordedRequest& request, const Segments& path) {
  auto apply = holding_apply(state, request, path[2]);
  if (!apply) return std::move(apply.error());
  (*apply)->expires_at = state.now_ms() + DemoState::lease_ms;
  return Reply::json(200, Object{{"expires_at", (*apply)->expires_at}});
}

Reply finish_apply(DemoState& state, const RecordedRequest& request, const Segments& path) {
  auto apply = holding_apply(state, request, path[2]);
  if (!apply) return std::move(apply.error());
  // The only place the applied manifest changes; step calls leave it alone, so plans made during
  // an apply still compare with the old one. The move must come before the reset, which destroys
  // the apply that `apply` points to.
  state.applied = std::move((*apply)->manifest);
  state.active.reset();
  return Reply::json(200, Object{});
}

// Asks for the id alone, not the apply's header. The applied manifest stays as it was, but
// revisions started by the apply's calls remain on record and keep counting.
Reply release_apply(DemoState& state, const RecordedRequest&, const Segments& path) {
  const ActiveApply* apply = state.current_apply();
  if (!apply || apply->id != path[2])
    return error_reply(404, "apply_not_found", fmt::format("apply {} has ended", path[2]));
  state.active.reset();
  return Reply::json(200, Object{});
}

Reply get_current_apply(DemoState& state, const RecordedRequest&, const Segments&) {
  const ActiveApply* apply = state.current_apply();
  if (!apply) return error_reply(404, "no_apply", "no apply holds the project");
  // `started_at` stays fixed when the lease is renewed; only `expires_at` moves.
  return Reply::json(200, Object{{"id", apply->id},
                                 {"holder", apply->holder},
                                 {"started_at", apply->started_at},
                                 {"expires_at", apply->expires_at},
                                 {"made", apply->made},
                                 {"calls", apply->calls}});
}

Reply get_export(DemoState& state, const RecordedRequest&, const Segments&) {
  // Before the first finished apply the manifest is an empty object.
  return Reply::json(
      200, Object{{"manifest", state.applied},
                  {"notes", Array{"the demo platform keeps the project in memory only: it is "
                                  "gone once the platform stops"}},
                  {"omitted", Object{}}});
}

Reply step_call(DemoState& state, const RecordedRequest& request, const Segments& path) {
  const std::string& section = path[1];
  const std::string& name = path[2];
  // The routes for this handler take any two segments after "v1", so unknown sections have to be
  // turned away here.
  if (!is_manifest_section(section)) return not_found(request);
  ActiveApply* apply = state.current_apply();
  if (!apply) return error_reply(409, "not_locked", "no apply holds the project");
  if (!carries_header_of(request, *apply))
    return error_reply(409, "stale_apply",
                       fmt::format("the call does not carry apply {}'s header", apply->id));
  // Counts each accepted call, PUT or DELETE, so a repeated call counts again.
  ++apply->made;
  // A new or changed system is built, a new or changed function deployed;
  // the plan's wait step polls for it.
  Revisions* started = section == "nixconfs"    ? &state.builds
                       : section == "functions" ? &state.deployments
                                                : nullptr;
  // A DELETE starts nothing and keeps the list, so a resource created again under the same name
  // goes on with the next number.
  if (started && request.method == "PUT") {
    auto& revisions = (*started)[name];
    // The number is one more than the revisions so far, as next_number foretold in the plan. The
    // single poll left makes the first poll answer "building" and the second "ready".
    revisions.push_back({revisions.size() + 1, 1});
  }
  return Reply::json(200, Object{});
}

// Null stands for a missing member, one that is no text and one that is no digest alike. The
// pointer goes into `body` and lives no longer than it.
const std::string* digest_member(const json::Value& body, const std::string& key) {
  const json::Value* member = body.find(key);
  const std::string* text = member ? member->if_string() : nullptr;
  return text && is_content_digest(*text) ? text : nullptr;
}

Reply request_upload_ticket(DemoState& state, const RecordedRequest& request,
                            const Segments& path) {
  auto body = json_body(request);
  if (!body) return std::move(body.error());
  // Two different digests: "sha256" is that of the archive as sent and names the upload, "source"
  // is the content digest that manifests use.
  const std::string* sha256 = digest_member(*body, "sha256");
  const std::string* source = digest_member(*body, "source");
  const json::Value* size = body->find("size");
  if (!sha256 || !source || !size || !size->if_u64())
    return error_reply(400, "invalid_request",
                       "an upload needs \"sha256\" and \"source\" digests and a \"size\"");
  std::string ticket = fmt::format("upload-{}", ++state.tickets_issued);
  // The ticket is copied here because the answer below moves it away.
  state.pending_uploads[*sha256] = PendingUpload{*source, *size->if_u64(), ticket};
  // Only the nixconfs and functions routes lead here, so anything else than "nixconfs" is a
  // function.
  std::string_view kind = path[1] == "nixconfs" ? "nixconf" : "function";
  return Reply::json(
      200, Object{{"source", fmt::format("{} {} ({})", kind, path[2], source->substr(0, 12))},
                  {"url", fmt::format("{}/storage/{}", state.base_url, *sha256)},
                  {"method", "PUT"},
                  {"headers", Object{{"content-type", "application/zstd"},
                                     {"x-upload-ticket", std::move(ticket)}}}});
}

Reply store_upload(DemoState& state, const RecordedRequest& request, const Segments& path) {
  const std::string& sha256 = path[1];
  auto pending = state.pending_uploads.find(sha256);
  if (pending == state.pending_uploads.end())
    return error_reply(404, "no_ticket", "no upload ticket names this archive");
  // Failing here or at the next check leaves the pending entry in place, so the client can try
  // again with the same ticket.
  if (request.header("x-upload-ticket") != pending->second.ticket)
    return error_reply(403, "wrong_ticket", "the upload does not carry its ticket");
  // The size is compared first, so a body of the wrong length is refused without being hashed.
  if (request.body.size() != pending->second.size || sha256_hex(request.body) != sha256)
    return error_reply(400, "corrupt_upload",
                       fmt::format("the archive is not the {} bytes with SHA-256 {} announced",
                                   pending->second.size, sha256));
  // Records the content digest, not the archive's, since that is what missing_sources looks up. It
  // must run before the erase, which destroys the entry it reads from; the erase makes the ticket
  // good for one upload.
  state.received_sources.insert(pending->second.source);
  state.pending_uploads.erase(pending);
  return Reply::json(200, Object{});
}

// Polling is what moves a build along: each request counts down every unfinished revision of that
// name, and no time is involved. A name that never had a revision gives 404.
Reply get_revisions(DemoState& state, const RecordedRequest& request, const Segments& path) {
  bool nixconf = path[1] == "nixconfs";
  Revisions& all = nixconf ? state.builds : state.deployments;
  auto found = all.find(path[2]);
  if (found == all.end()) return not_found(request);
  Array list;
  for (Revision& revision : found->second) {
    // Taken before the countdown, so the poll that brings `polls_left` from 1 to 0 still answers
    // "building".
    bool building = revision.polls_left > 0;
    if (building) --revision.polls_left;
    Object entry;
    entry.emplace("n", revision.n);
    entry.emplace("status", std::string(building ? "building" : "ready"));
    list.emplace_back(std::move(entry));
  }
  return Reply::json(200, Object{{nixconf ? "revisions" : "deployments", std::move(list)}});
}

// "*" takes any one segment.
struct Route {
  std::string_view method;
  std::array<std::string_view, 4> pattern;
  // How many of the four pattern slots are in use; the others stay empty. A new route has to keep
  // it in step with its pattern, or it will match paths of the wrong length.
  std::size_t length;
  DemoHandler handler;
};

// More particular routes first: "current" is also a possible apply id.
constexpr std::array<Route, 14> api_routes{{
    {"POST", {"v1", "plan"}, 2, request_plan},
    {"POST", {"v1", "applies"}, 2, start_apply},
    {"GET", {"v1", "applies", "current"}, 3, get_current_apply},
    {"DELETE", {"v1", "applies", "*"}, 3, release_apply},
    {"POST", {"v1", "applies", "*", "renew"}, 4, renew_apply},
    {"POST", {"v1", "applies", "*", "finish"}, 4, finish_apply},
    {"GET", {"v1", "manifest"}, 2, get_export},
    {"POST", {"v1", "nixconfs", "*", "uploads"}, 4, request_upload_ticket},
    {"POST", {"v1", "functions", "*", "uploads"}, 4, request_upload_ticket},
    {"GET", {"v1", "nixconfs", "*"}, 3, get_revisions},
    {"GET", {"v1", "functions", "*"}, 3, get_revisions},
    {"PUT", {"v1", "*", "*"}, 3, step_call},
    {"DELETE", {"v1", "*", "*"}, 3, step_call},
    {"PUT", {"storage", "*"}, 2, store_upload},
}};

bool matches(const Route& route, const RecordedRequest& request, const Segments& path) {
  // Equal lengths also keep the loop below within the pattern, which has four slots however long
  // the path is.
  if (route.method != request.method || route.length != path.size()) return false;
  for (std::size_t i = 0; i < path.size(); ++i)
    if (route.pattern[i] != "*" && route.pattern[i] != path[i]) return false;
  return true;
}

// Uploads carry their ticket instead: the token is for the API alone.
bool authorized(const RecordedRequest& request, const Segments& path) {
  // front() needs a path with at least one segment; handle calls this after a route has matched,
  // and the shortest pattern has two.
  if (path.front() != "v1") return true;
  auto value = request.header("authorization");
  // "Bearer " is 7 characters, so at least one more must follow. The token's value is not compared
  // with anything: any token will do.
  return value && value->starts_with("Bearer ") && value->size() > 7;
}

std::int64_t system_now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

// Kept behind a pointer so that the header can do without the state's type and everything it draws
// in.
struct DemoPlatform::Guarded {
  std::mutex mutex;
  DemoState state;
};

DemoPlatform::DemoPlatform(Options options) : guarded_(std::make_unique<Guarded>()) {
  guarded_->state.base_url = std::move(options.base_url);
  // An empty function would throw when called, so the system clock takes its place here, once, and
  // current_apply needs no check.
  guarded_->state.now_ms = options.now_ms ? std::move(options.now_ms) : system_now_ms;
}

// Defined here, where Guarded is complete, because unique_ptr needs the full type to delete it.
DemoPlatform::~DemoPlatform() = default;

Reply DemoPlatform::handle(const RecordedRequest& request) {
  auto path = path_segments(request.path());
  if (!path) return not_found(request);
  for (const Route& route : api_routes) {
    // The first match wins, so the table's order decides between overlapping patterns: DELETE
    // /v1/applies/x goes to release_apply and never reaches step_call.
    if (!matches(route, request, *path)) continue;
    // Checked after the match, so a path that no route knows gives 404 even without a token.
    if (!authorized(request, *path))
      return error_reply(401, "unauthorized", "the request needs a bearer token");
    // Taken only now, as matching and the token check touch nothing shared. The reply is built
    // before the lock is released, so a handler may read the state up to its return.
    std::lock_guard lock(guarded_->mutex);
    return route.handler(guarded_->state, request, *path);
  }
  return not_found(request);
}

}  // namespace tarnhold::testing
