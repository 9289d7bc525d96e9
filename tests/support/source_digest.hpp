#pragma once

#include <string>
#include <string_view>

namespace tarnhold::testing {

// SHA-256 of `bytes` in lowercase hexadecimal.
std::string sha256_hex(std::string_view bytes);

// The content digest of a source tree that holds only a flake.nix with
// `flake` in it, not executable: the digest of its one-line listing.
std::string flake_only_digest(std::string_view flake);

}  // namespace tarnhold::testing
