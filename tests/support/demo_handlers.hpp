#pragma once

#include <string>
#include <vector>

#include "support/demo_state.hpp"
#include "support/http_message.hpp"

namespace tarnhold::testing {

// A request path's decoded segments, "v1" first.
using Segments = std::vector<std::string>;

// Each answers one route of the demo platform; the router has matched the
// method and the shape of the path, and holds the state's lock.
using DemoHandler = Reply (*)(DemoState&, const RecordedRequest&, const Segments&);

// demo_applies.cpp
Reply request_plan(DemoState&, const RecordedRequest&, const Segments&);
Reply start_apply(DemoState&, const RecordedRequest&, const Segments&);
Reply renew_apply(DemoState&, const RecordedRequest&, const Segments&);
Reply finish_apply(DemoState&, const RecordedRequest&, const Segments&);
Reply release_apply(DemoState&, const RecordedRequest&, const Segments&);
Reply get_current_apply(DemoState&, const RecordedRequest&, const Segments&);
Reply get_export(DemoState&, const RecordedRequest&, const Segments&);
// PUT or DELETE /v1/{section}/{name}: a step's own call.
Reply step_call(DemoState&, const RecordedRequest&, const Segments&);

// demo_uploads.cpp
Reply request_upload_ticket(DemoState&, const RecordedRequest&, const Segments&);
// PUT /storage/{sha256}: the upload a ticket allows.
Reply store_upload(DemoState&, const RecordedRequest&, const Segments&);
// GET /v1/nixconfs/{name} and /v1/functions/{name}: their revisions so far.
Reply get_revisions(DemoState&, const RecordedRequest&, const Segments&);

}  // namespace tarnhold::testing
