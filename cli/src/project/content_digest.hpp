#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace tarnhold {

// SHA-256 through OpenSSL's digest interface, given as 64 lowercase hex digits.
class Sha256 {
 public:
  Sha256();
  void update(std::string_view bytes);
  // The digest of everything fed since the start or the last finish; the
  // context is then ready for new input.
  std::string finish_hex();

 private:
  struct Free {
    void operator()(evp_md_ctx_st* context) const;
  };
  std::unique_ptr<evp_md_ctx_st, Free> context_;
};

std::string sha256_hex(std::string_view bytes);

// Relative path (compared byte by byte) → its line, each ending in a line feed.
using SourceListing = std::map<std::string, std::string, std::less<>>;

// Inserts "d {path}\n" for `path` and for every ancestor of it. Inserting a
// directory again changes nothing, its line being the same.
void add_directory_lines(SourceListing& listing, std::string_view path);

// Inserts "{x or f} {path} {digest}\n" under `path`.
void add_file_line(SourceListing& listing, std::string_view path, bool executable,
                   std::string_view contents_digest);

// The SHA-256 of every line of the listing in key order, nothing between them:
// the name by which manifests, plans and uploads know a source.
std::string content_digest(const SourceListing& listing);

}  // namespace tarnhold
