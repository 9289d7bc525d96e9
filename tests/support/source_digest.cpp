/*
 * Hashes bytes with OpenSSL's EVP interface and builds the digest of a one-file source listing on
 * top of that, hashing twice: first the content, then the line that names it.
 */
#include "support/source_digest.hpp"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace tarnhold::testing {
namespace {

struct DigestContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

std::string sha256_hex(std::string_view bytes) {
  std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1 ||
      EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) != 1 ||
      EVP_DigestFinal_ex(context.get(), digest, &length) != 1)
    throw std::runtime_error("sha256 failed");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * length);
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: the byte 0x2f becomes "2f".
    hex.push_back(kHex[digest[i] >> 4]);
    hex.push_back(kHex[digest[i] & 0xF]);
  }
  return hex;
}

std::string flake_only_digest(std::string_view flake) {
  // The line carries the content's hex digest, and its closing newline is hashed too.
  return sha256_hex("f flake.nix " + sha256_hex(flake) + "\n");
}

}  // namespace tarnhold::testing
