/*
 * Routes each request to the handler that answers it. DemoPlatform::handle splits the path into
 * decoded segments, takes the first route that matches, checks for a bearer token and then runs
 * the handler on the shared DemoState under one mutex. Handlers therefore run one at a time and
 * need no locking of their own, while matching and the token check touch only the request and the
 * constant table and stay outside the lock.
 */
#include "support/demo_platform.hpp"

#include <array>
#include <chrono>
#include <mutex>
#include <string_view>

#include "support/demo_handlers.hpp"
#include "support/demo_path.hpp"
#include "support/demo_replies.hpp"
#include "support/demo_state.hpp"

namespace tarnhold::testing {
namespace {

// "*" takes any one segment.
struct Route {
  std::string_view method;
  // Only the first `length` entries count; the rest are empty padding.
  std::array<std::string_view, 4> pattern;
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
  // The length check also keeps the index below within the pattern, since no route is longer than
  // four segments.
  if (route.method != request.method || route.length != path.size()) return false;
  for (std::size_t i = 0; i < path.size(); ++i)
    if (route.pattern[i] != "*" && route.pattern[i] != path[i]) return false;
  return true;
}

// Uploads carry their ticket instead: the token is for the API alone.
bool authorized(const RecordedRequest& request, const Segments& path) {
  // front() needs a path with at least one segment, which holds because handle calls this only
  // after a route has matched.
  if (path.front() != "v1") return true;
  auto value = request.header("authorization");
  // "Bearer " is 7 characters long, so at least one more must follow it.
  return value && value->starts_with("Bearer ") && value->size() > 7;
}

std::int64_t system_now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

struct DemoPlatform::Guarded {
  std::mutex mutex;
  DemoState state;
};

DemoPlatform::DemoPlatform(Options options) : guarded_(std::make_unique<Guarded>()) {
  guarded_->state.base_url = std::move(options.base_url);
  guarded_->state.now_ms = options.now_ms ? std::move(options.now_ms) : system_now_ms;
}

// Defined here because deleting through the unique_ptr needs the complete Guarded type.
DemoPlatform::~DemoPlatform() = default;

Reply DemoPlatform::handle(const RecordedRequest& request) {
  auto path = path_segments(request.path());
  if (!path) return not_found(request);
  for (const Route& route : api_routes) {
    if (!matches(route, request, *path)) continue;
    // Comes after the match, so an unknown path gets a 404 with or without a token.
    if (!authorized(request, *path))
      return error_reply(401, "unauthorized", "the request needs a bearer token");
    std::lock_guard lock(guarded_->mutex);
    return route.handler(guarded_->state, request, *path);
  }
  return not_found(request);
}

}  // namespace tarnhold::testing
