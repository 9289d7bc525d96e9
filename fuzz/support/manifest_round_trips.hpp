#pragma once

#include "manifest/manifest.hpp"

namespace tarnhold {

// Every writer of a manifest must give text (or a value) that its reader
// takes back as the same manifest: YAML (the written text also stable when
// written again), the saved plan's JSON text, and the JSON value of request
// bodies. Aborts through fuzz_failure on the first that does not.
void check_manifest_round_trips(const Manifest& manifest);

}  // namespace tarnhold
