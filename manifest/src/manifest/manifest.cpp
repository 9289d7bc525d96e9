/*
 * Converts two enums to and from their names and copies manifests. A name's index in its table is
 * the enumerator's numeric value, so the tables and the enums must keep the same order.
 */
#include "manifest/manifest.hpp"

#include "manifest/record_info.hpp"

namespace tarnhold {

std::string_view vm_state_name(VmState state) {
  return vm_state_names[static_cast<std::size_t>(state)];
}

std::string_view key_type_name(KeyType type) {
  return key_type_names[static_cast<std::size_t>(type)];
}

// The match is exact, including case; an unknown name gives nullopt.
std::optional<VmState> vm_state_from_name(std::string_view name) {
  for (std::size_t i = 0; i < vm_state_names.size(); ++i) {
    if (vm_state_names[i] == name) return static_cast<VmState>(i);
  }
  return std::nullopt;
}

std::optional<KeyType> key_type_from_name(std::string_view name) {
  for (std::size_t i = 0; i < key_type_names.size(); ++i) {
    if (key_type_names[i] == name) return static_cast<KeyType>(i);
  }
  return std::nullopt;
}

Manifest clone_manifest(const Manifest& manifest) {
  return manifest;
}

}  // namespace tarnhold
