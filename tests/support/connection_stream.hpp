#pragma once

#include <openssl/ssl.h>

#include <cstddef>
#include <memory>
#include <string_view>

#include "common/file_descriptor.hpp"

namespace tarnhold::testing {

// One accepted connection of the stand-in platform, plain or TLS.
class ConnectionStream {
 public:
  // Takes the socket over; with a context, the TLS handshake runs first and
  // a failed one gives null.
  static std::unique_ptr<ConnectionStream> accept(FileDescriptor socket, SSL_CTX* tls);
  ~ConnectionStream();
  ConnectionStream(const ConnectionStream&) = delete;
  ConnectionStream& operator=(const ConnectionStream&) = delete;

  // Bytes read, 0 at the end of the stream or on an error.
  std::size_t read(char* buffer, std::size_t size);
  bool write_all(std::string_view bytes);
  int fd() const { return socket_.get(); }

 private:
  ConnectionStream(FileDescriptor socket, SSL* ssl) : socket_(std::move(socket)), ssl_(ssl) {}

  FileDescriptor socket_;
  SSL* ssl_;
};

}  // namespace tarnhold::testing
