#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "project/source_tree_listing.hpp"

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

// The SHA-256 of every line of the listing in key order, nothing between them:
// the name by which manifests, plans and uploads know a source.
std::string content_digest(const SourceListing& listing);

}  // namespace tarnhold
