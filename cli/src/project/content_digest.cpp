/*
 * Builds a listing of one text line per directory or file and reduces it to a single SHA-256. The
 * two add functions store through put, which keeps one line per path, and content_digest feeds the
 * lines in map order into one Sha256, so distinct paths may be added in any order. A Sha256 is
 * started by its constructor and again by finish_hex, so update is possible at any point in
 * between. OpenSSL failures go to fatal_internal_error instead of being returned.
 */
#include "project/content_digest.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>

#include "common/fatal.hpp"

namespace tarnhold {
namespace {

const EVP_MD* sha256_method() {
  // Fetched once: an implicit fetch on every initialisation costs a lookup.
  static const EVP_MD* method = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  if (method == nullptr) fatal_internal_error("SHA-256 is not available");
  return method;
}

void start(EVP_MD_CTX* context) {
  if (EVP_DigestInit_ex(context, sha256_method(), nullptr) != 1)
    fatal_internal_error("SHA-256 could not be started");
}

// The transparent comparator lets lower_bound search by view, so a key string is built only for a
// new path, and the position found serves as the insertion hint.
void put(SourceListing& listing, std::string_view path, std::string line) {
  auto at = listing.lower_bound(path);
  if (at != listing.end() && at->first == path)
    at->second = std::move(line);
  else
    listing.emplace_hint(at, std::string(path), std::move(line));
}

}  // namespace

void Sha256::Free::operator()(evp_md_ctx_st* context) const {
  EVP_MD_CTX_free(context);
}

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
  if (!context_) fatal_internal_error("out of memory for a SHA-256 context");
  start(context_.get());
}

void Sha256::update(std::string_view bytes) {
  if (EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()) != 1)
    fatal_internal_error("SHA-256 update failed");
}

std::string Sha256::finish_hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context_.get(), digest, &length) != 1)
    fatal_internal_error("SHA-256 final failed");
  start(context_.get());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex(2 * length, '\0');
  for (unsigned int i = 0; i < length; ++i) {
    // High nibble first: the byte 0xE3 becomes "e" at 2i and "3" at 2i + 1.
    hex[2 * i] = kHex[digest[i] >> 4];
    hex[2 * i + 1] = kHex[digest[i] & 0x0F];
  }
  return hex;
}

std::string sha256_hex(std::string_view bytes) {
  Sha256 digest;
  digest.update(bytes);
  return digest.finish_hex();
}

void add_directory_lines(SourceListing& listing, std::string_view path) {
  // Cuts before each "/": "a/b/c" yields "a", then "a/b"; the full path is added after the loop.
  for (std::size_t end = path.find('/'); end != std::string_view::npos;
       end = path.find('/', end + 1)) {
    std::string_view ancestor = path.substr(0, end);
    put(listing, ancestor, fmt::format("d {}\n", ancestor));
  }
  put(listing, path, fmt::format("d {}\n", path));
}

void add_file_line(SourceListing& listing, std::string_view path, bool executable,
                   std::string_view contents_digest) {
  put(listing, path, fmt::format("{} {} {}\n", executable ? 'x' : 'f', path, contents_digest));
}

std::string content_digest(const SourceListing& listing) {
  Sha256 digest;
  for (const auto& [path, line] : listing) digest.update(line);
  return digest.finish_hex();
}

}  // namespace tarnhold
