/*
 * Delegates all reading to manifest_record(), called inside with_own_levels so that its nesting
 * counts against kManifestNestingLevels.
 */
#include "manifest/manifest_from_json_text.hpp"

#include "manifest/manifest_record.hpp"

namespace tarnhold {

std::expected<Manifest, json::Error> manifest_from_json_text(json::TextReader& reader) {
  return reader.with_own_levels(kManifestNestingLevels,
                                [&] { return manifest_record().read(reader); });
}

}  // namespace tarnhold
