/*
 * Takes in source archives and reports on revisions. request_upload_ticket files a pending upload
 * under the archive's SHA-256 and answers with the URL and headers to use; store_upload accepts
 * the bytes only if ticket, size and digest agree, then marks the source as received, which takes
 * it off the planner's missing list. The archive itself is not kept. get_revisions moves builds
 * and deployments forward as it is polled.
 */
#include <fmt/format.h>

#include "support/demo_handlers.hpp"
#include "support/demo_replies.hpp"
#include "support/source_digest.hpp"

namespace tarnhold::testing {
namespace {

using Object = json::Value::Object;
using Array = json::Value::Array;

// Null stands for absent, not a string and not a digest alike. The pointer refers into `body`,
// which must stay alive while it is used.
const std::string* digest_member(const json::Value& body, const std::string& key) {
  const json::Value* member = body.find(key);
  const std::string* text = member ? member->if_string() : nullptr;
  return text && is_content_digest(*text) ? text : nullptr;
}

}  // namespace

Reply request_upload_ticket(DemoState& state, const RecordedRequest& request,
                            const Segments& path) {
  auto body = json_body(request);
  if (!body) return std::move(body.error());
  const std::string* sha256 = digest_member(*body, "sha256");
  const std::string* source = digest_member(*body, "source");
  const json::Value* size = body->find("size");
  if (!sha256 || !source || !size || !size->if_u64())
    return error_reply(400, "invalid_request",
                       "an upload needs \"sha256\" and \"source\" digests and a \"size\"");
  std::string ticket = fmt::format("upload-{}", ++state.tickets_issued);
  // A second request for the same archive replaces the first, whose ticket is then refused with a
  // 403.
  state.pending_uploads[*sha256] = PendingUpload{*source, *size->if_u64(), ticket};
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
  // A request without the header compares unequal to any ticket, so it gets the same 403.
  if (request.header("x-upload-ticket") != pending->second.ticket)
    return error_reply(403, "wrong_ticket", "the upload does not carry its ticket");
  if (request.body.size() != pending->second.size || sha256_hex(request.body) != sha256)
    return error_reply(400, "corrupt_upload",
                       fmt::format("the archive is not the {} bytes with SHA-256 {} announced",
                                   pending->second.size, sha256));
  // The source has to be copied out before the erase destroys the entry. Erasing uses the ticket
  // up, so repeating the upload gets a 404, while a refused upload leaves the entry in place for
  // another try.
  state.received_sources.insert(pending->second.source);
  state.pending_uploads.erase(pending);
  return Reply::json(200, Object{});
}

Reply get_revisions(DemoState& state, const RecordedRequest& request, const Segments& path) {
  bool nixconf = path[1] == "nixconfs";
  Revisions& all = nixconf ? state.builds : state.deployments;
  auto found = all.find(path[2]);
  if (found == all.end()) return not_found(request);
  Array list;
  for (Revision& revision : found->second) {
    // Read before the countdown, so polls_left of 2 answers "building" twice and then "ready". One
    // request counts down every unfinished revision of the name.
    bool building = revision.polls_left > 0;
    if (building) --revision.polls_left;
    Object entry;
    entry.emplace("n", revision.n);
    entry.emplace("status", std::string(building ? "building" : "ready"));
    list.emplace_back(std::move(entry));
  }
  return Reply::json(200, Object{{nixconf ? "revisions" : "deployments", std::move(list)}});
}

}  // namespace tarnhold::testing
