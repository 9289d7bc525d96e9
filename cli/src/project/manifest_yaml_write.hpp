#pragma once

#include <string>

#include "manifest/manifest.hpp"
#include "yaml/emitter.hpp"

namespace tarnhold {

// The manifest file's text: the same manifest always gives the same bytes,
// and they read back as the same manifest. "{}\n" for the empty manifest.
std::string write_manifest_yaml(const Manifest& manifest);

// The manifest's node tree, each text scalar with the style it asks for:
// non-empty sections in order, records without their default fields.
void emit_manifest_nodes(const Manifest& manifest, YamlNodeSink& sink);

}  // namespace tarnhold
