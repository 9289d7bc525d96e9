/*
 * Moves the value into the record description's `read`, whose manifest or error is returned
 * unchanged.
 */
#include "manifest/manifest_from_value.hpp"

#include "manifest/manifest_record.hpp"

namespace tarnhold {

std::expected<Manifest, json::Error> manifest_from_value(json::Value value) {
  return manifest_record().read(std::move(value));
}

}  // namespace tarnhold
