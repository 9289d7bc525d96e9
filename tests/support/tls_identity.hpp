#pragma once

#include <openssl/ssl.h>

#include <memory>

namespace tarnhold::testing {

struct SslContextFree {
  void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
using SslContext = std::unique_ptr<SSL_CTX, SslContextFree>;

// A TLS server context with a fresh self-signed certificate for 127.0.0.1,
// which no public root vouches for. Null when OpenSSL fails.
SslContext make_self_signed_server_context();

}  // namespace tarnhold::testing
