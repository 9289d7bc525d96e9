/*
 * Carries bytes over one accepted connection, either straight through the socket or through
 * OpenSSL. `accept` fixes the choice: a null `ssl_` means plain, and `read` and `write_all` branch
 * on it at each call.
 */
#include "support/connection_stream.hpp"

#include <sys/socket.h>

#include <cerrno>
#include <climits>

namespace tarnhold::testing {

std::unique_ptr<ConnectionStream> ConnectionStream::accept(FileDescriptor socket, SSL_CTX* tls) {
  if (tls == nullptr)
    return std::unique_ptr<ConnectionStream>(new ConnectionStream(std::move(socket), nullptr));
  SSL* ssl = SSL_new(tls);
  if (ssl == nullptr) return nullptr;
  // The stream owns `ssl` from here on, so a failed handshake below releases it along with the
  // socket.
  std::unique_ptr<ConnectionStream> stream(new ConnectionStream(std::move(socket), ssl));
  SSL_set_fd(ssl, stream->fd());
  if (SSL_accept(ssl) != 1) return nullptr;
  return stream;
}

ConnectionStream::~ConnectionStream() {
  // Runs before the members are destroyed, so the TLS state goes while its socket is still open.
  if (ssl_ != nullptr) SSL_free(ssl_);
}

std::size_t ConnectionStream::read(char* buffer, std::size_t size) {
  if (ssl_ != nullptr) {
    // OpenSSL takes an `int` length, so larger buffers are capped; the caller just gets a shorter
    // read.
    int got = SSL_read(ssl_, buffer, static_cast<int>(std::min<std::size_t>(size, INT_MAX)));
    return got > 0 ? static_cast<std::size_t>(got) : 0;
  }
  for (;;) {
    ssize_t got = ::recv(socket_.get(), buffer, size, 0);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return 0;
  }
}

bool ConnectionStream::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    if (ssl_ != nullptr) {
      int sent = SSL_write(ssl_, bytes.data(),
                           static_cast<int>(std::min<std::size_t>(bytes.size(), INT_MAX)));
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would end
    // the process.
    ssize_t sent = ::send(socket_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

}  // namespace tarnhold::testing
