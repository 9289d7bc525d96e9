/*
 * Serves scripted HTTP answers on a loopback port, with or without TLS, and records every
 * well-formed request. One acceptor thread polls the listener and a stop event and starts a thread
 * per connection, which reads requests in a loop, lets `answer` pick a reply or handler, and sends
 * the result with the faults the reply asks for. All threads share one `State`, whose mutex guards
 * the routes and the records and whose condition variable announces new requests and the stop. The
 * destructor flags the stop, wakes whatever is blocked on a socket or a wait, and joins the
 * acceptor before the connection threads.
 */
#include "support/stand_in.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "common/file_descriptor.hpp"
#include "json/value.hpp"

namespace tarnhold::testing {
namespace {

// The deleters here let each early return below free whatever OpenSSL objects exist by then.
struct SslContextFree {
  void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
using SslContext = std::unique_ptr<SSL_CTX, SslContextFree>;

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateFree {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
struct ExtensionFree {
  void operator()(X509_EXTENSION* extension) const { X509_EXTENSION_free(extension); }
};

// Builds and signs the certificate, or gives null when a checked step fails. The signature covers
// all other fields, so signing comes last.
std::unique_ptr<X509, CertificateFree> self_signed(EVP_PKEY* key) {
  std::unique_ptr<X509, CertificateFree> certificate(X509_new());
  if (!certificate) return nullptr;
  X509* c = certificate.get();
  // The field counts from zero: 2 means version 3, the version that allows extensions.
  X509_set_version(c, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(c), 1);
  // Valid from a minute ago until a day from now, so a client clock slightly behind still accepts
  // the dates.
  X509_gmtime_adj(X509_getm_notBefore(c), -60);
  X509_gmtime_adj(X509_getm_notAfter(c), 24 * 3600);
  X509_set_pubkey(c, key);
  // This is the certificate's own name object, not a copy, so the entry added next lands in the
  // certificate. Using it as issuer too is what makes the certificate self-signed.
  X509_NAME* name = X509_get_subject_name(c);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(c, name);
  // The name matches, so the only fault a client can find is the issuer.
  std::unique_ptr<X509_EXTENSION, ExtensionFree> alt_name(
      X509V3_EXT_conf_nid(nullptr, nullptr, NID_subject_alt_name, "IP:127.0.0.1"));
  if (!alt_name || X509_add_ext(c, alt_name.get(), -1) != 1) return nullptr;
  if (X509_sign(c, key, EVP_sha256()) == 0) return nullptr;
  return certificate;
}

// A TLS server context with a fresh self-signed certificate for 127.0.0.1,
// which no public root vouches for. Null when OpenSSL fails.
SslContext make_self_signed_server_context() {
  std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_EC_gen("P-256"));
  if (!key) return nullptr;
  auto certificate = self_signed(key.get());
  if (!certificate) return nullptr;
  // The context takes its own references to the certificate and the key, so both may be released
  // when this function returns.
  SslContext context(SSL_CTX_new(TLS_server_method()));
  if (!context || SSL_CTX_use_certificate(context.get(), certificate.get()) != 1 ||
      SSL_CTX_use_PrivateKey(context.get(), key.get()) != 1)
    return nullptr;
  return context;
}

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
  // Null on a plain connection; `read` and `write_all` choose their calls by it.
  SSL* ssl_;
};

std::unique_ptr<ConnectionStream> ConnectionStream::accept(FileDescriptor socket, SSL_CTX* tls) {
  if (tls == nullptr)
    return std::unique_ptr<ConnectionStream>(new ConnectionStream(std::move(socket), nullptr));
  SSL* ssl = SSL_new(tls);
  if (ssl == nullptr) return nullptr;
  // The stream owns both the socket and the session before the handshake, so a failed handshake
  // releases them on return.
  std::unique_ptr<ConnectionStream> stream(new ConnectionStream(std::move(socket), ssl));
  SSL_set_fd(ssl, stream->fd());
  if (SSL_accept(ssl) != 1) return nullptr;
  return stream;
}

// Runs before `socket_` is destroyed, so the session is gone before its descriptor closes.
// `SSL_set_fd` leaves closing the descriptor to its owner.
ConnectionStream::~ConnectionStream() {
  if (ssl_ != nullptr) SSL_free(ssl_);
}

// OpenSSL takes the size as an int, hence the clamp. On a plain socket an interrupted call is
// repeated, so a stray signal does not look like the end of the stream.
std::size_t ConnectionStream::read(char* buffer, std::size_t size) {
  if (ssl_ != nullptr) {
    int got = SSL_read(ssl_, buffer, static_cast<int>(std::min<std::size_t>(size, INT_MAX)));
    return got > 0 ? static_cast<std::size_t>(got) : 0;
  }
  for (;;) {
    ssize_t got = ::recv(socket_.get(), buffer, size, 0);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return 0;
  }
}

// Loops because one call may take only part of the bytes. False means the connection is of no more
// use, and some bytes may already have gone out.
bool ConnectionStream::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    if (ssl_ != nullptr) {
      int sent = SSL_write(ssl_, bytes.data(),
                           static_cast<int>(std::min<std::size_t>(bytes.size(), INT_MAX)));
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    // The flag turns a closed peer into an error instead of SIGPIPE. `SSL_write` has no such flag
    // and relies on the constructor ignoring the signal.
    ssize_t sent = ::send(socket_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Answers for one method and path. Setting a reply removes the handler and setting a handler
// empties the queue, so only one kind is in use at a time.
struct Route {
  std::deque<Reply> replies;
  bool last_used = false;  // the one reply left has answered at least once
  StandIn::Handler handler;
};

Reply not_found(const RecordedRequest& request) {
  return Reply::json(
      404, json::Value::Object{
               {"code", "not_found"},
               {"detail", fmt::format("no route for {} {}", request.method, request.path())},
           });
}

FileDescriptor listen_on_loopback(std::uint16_t& port) {
  FileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket.valid()) throw std::runtime_error("stand-in: socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(socket.get(), 512) != 0 ||
      ::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("stand-in: cannot listen on 127.0.0.1");
  port = ntohs(address.sin_port);
  return socket;
}

// The body length of a request, or nothing when it cannot be told. No length header at all means
// 0, but a transfer encoding without a length gives nothing, as chunked bodies are not read here.
std::optional<std::size_t> content_length(const RecordedRequest& request) {
  auto text = request.header("content-length");
  if (!text)
    return request.header("transfer-encoding") ? std::nullopt : std::optional<std::size_t>(0);
  std::size_t length = 0;
  auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), length);
  // The whole text must be digits: for "12x" the parse stops at the x, short of the end, and the
  // value is rejected.
  if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return length;
}

}  // namespace

struct StandIn::State {
  // This and the next three fields are set before the acceptor starts and do not change
  // afterwards, so they are read without the lock.
  SslContext tls;
  FileDescriptor listener;
  FileDescriptor stop_event;
  std::uint16_t port = 0;

  // Guards the fields from `stopping` to `open_sockets`, and `serving` while the acceptor runs.
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  bool stopping = false;
  std::map<std::pair<std::string, std::string>, Route> routes;
  Handler fallback = not_found;
  std::vector<RecordedRequest> requests;
  std::size_t connections = 0;
  // The sockets that the destructor shuts down to wake threads blocked in a read, a write or a
  // handshake.
  std::set<int> open_sockets;

  std::thread acceptor;
  std::vector<std::thread> serving;

  void accept_loop();
  void serve(FileDescriptor socket, std::size_t number);
  void serve_requests(ConnectionStream& stream, std::size_t number);
  Reply answer(const RecordedRequest& request);
  bool wait_unless_stopping(std::chrono::milliseconds delay);
  void wait_until_stopping();
};

// Waits without a timeout on both descriptors; the stop event is looked at first, so a waiting
// connection cannot hold up the end.
void StandIn::State::accept_loop() {
  for (;;) {
    pollfd fds[2] = {{listener.get(), POLLIN, 0}, {stop_event.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents != 0) return;
    FileDescriptor socket(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!socket.valid()) continue;
    std::lock_guard lock(mutex);
    // A connection may be accepted just after the destructor went through `open_sockets`. Nobody
    // would shut it down then, so it is closed here rather than served.
    if (stopping) return;
    // Numbers start at 1 and are copied into each request, so a test can tell which requests
    // shared a connection.
    std::size_t number = ++connections;
    open_sockets.insert(socket.get());
    serving.emplace_back(
        [this, s = std::move(socket), number]() mutable { serve(std::move(s), number); });
    changed.notify_all();
  }
}

void StandIn::State::serve(FileDescriptor socket, std::size_t number) {
  // Kept aside because the socket is moved away on the next line, while its number is still needed
  // for the set.
  int fd = socket.get();
  if (auto stream = ConnectionStream::accept(std::move(socket), tls.get())) {
    serve_requests(*stream, number);
    // The stream still holds the socket here, so the number leaves the set before the system can
    // hand it out again.
    std::lock_guard lock(mutex);
    open_sockets.erase(fd);
    return;
  }
  std::lock_guard lock(mutex);
  open_sockets.erase(fd);
}

void StandIn::State::serve_requests(ConnectionStream& stream, std::size_t number) {
  std::string buffer;
  char chunk[65536];
  auto fill = [&] {
    std::size_t got = stream.read(chunk, sizeof chunk);
    buffer.append(chunk, got);
    return got > 0;
  };
  for (;;) {
    std::size_t head_end;
    while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos)
      if (!fill()) return;
    auto request = parse_request_head(std::string_view(buffer).substr(0, head_end));
    auto length = request ? content_length(*request) : std::nullopt;
    // Without a known length there is no telling where the next request starts, so the connection
    // ends after the 400. Such a request is not recorded.
    if (!length) {
      stream.write_all(format_reply(Reply{400, "malformed request", {}}, false));
      return;
    }
    // Drops the head and its blank line. With a head of 50 bytes, a body of 10 and 80 bytes read,
    // 54 go here, 10 become the body and 16 are left for the next request.
    buffer.erase(0, head_end + 4);
    while (buffer.size() < *length)
      if (!fill()) return;
    request->body = buffer.substr(0, *length);
    request->connection = number;
    request->arrived = std::chrono::steady_clock::now();
    buffer.erase(0, *length);

    // Recorded before any delay, so `wait_for_requests` can return while the client still waits
    // for its answer.
    Reply reply = answer(*request);
    if (reply.delay.count() > 0 && !wait_unless_stopping(reply.delay)) return;
    if (reply.drop) return;
    std::string bytes = format_reply(reply, request->method == "HEAD");
    // Counts from the first byte of the head. Of a 120-byte answer, 20 leaves the first 20; 500
    // leaves all 120, as the minimum keeps `resize` from padding.
    if (reply.cut_after) bytes.resize(std::min(*reply.cut_after, bytes.size()));
    // Corked, the answer waits in the socket until the shutdown below sends
    // it with the closing in one segment.
    const int cork = 1;
    if (reply.hang_up) ::setsockopt(stream.fd(), IPPROTO_TCP, TCP_CORK, &cork, sizeof cork);
    if (!stream.write_all(bytes)) return;
    if (reply.hang_up) {
      ::shutdown(stream.fd(), SHUT_WR);
      return;
    }
    // Holds the connection open in silence after the bytes sent. Checked before the cut, so a
    // reply with both sends its part and then hangs instead of closing.
    if (reply.stall) {
      wait_until_stopping();
      return;
    }
    if (reply.cut_after) return;
    auto connection = request->header("connection");
    if (connection && equal_ignoring_case(*connection, "close")) return;
  }
}

Reply StandIn::State::answer(const RecordedRequest& request) {
  Handler handler;
  {
    // Recording and choosing happen under one lock, so queued replies are given out in the order
    // the requests are listed.
    std::lock_guard lock(mutex);
    requests.push_back(request);
    changed.notify_all();
    auto route = routes.find({request.method, request.path()});
    if (route == routes.end()) {
      handler = fallback;
    } else if (route->second.handler) {
      handler = route->second.handler;
    } else {
      auto& replies = route->second.replies;
      Reply reply = replies.front();
      // The last reply stays and repeats. With A and B queued, the first request gets A, and the
      // second and all later ones get B.
      if (replies.size() > 1)
        replies.pop_front();
      else
        route->second.last_used = true;
      return reply;
    }
  }
  // Outside the lock: a handler may look at the requests itself.
  return handler(request);
}

bool StandIn::State::wait_unless_stopping(std::chrono::milliseconds delay) {
  std::unique_lock lock(mutex);
  return !changed.wait_for(lock, delay, [&] { return stopping; });
}

void StandIn::State::wait_until_stopping() {
  std::unique_lock lock(mutex);
  changed.wait(lock, [&] { return stopping; });
}

StandIn::StandIn() : StandIn(Options{}) {}

// Everything the acceptor reads is ready before its thread starts. Ignoring SIGPIPE holds for the
// whole process, and a child would inherit it, which is why `run_program` restores the default.
StandIn::StandIn(Options options) : state_(std::make_unique<State>()) {
  // A client that hangs up mid-answer must not end the test process.
  ::signal(SIGPIPE, SIG_IGN);
  if (options.tls) {
    state_->tls = make_self_signed_server_context();
    if (!state_->tls) throw std::runtime_error("stand-in: no TLS identity");
  }
  state_->listener = listen_on_loopback(state_->port);
  // Nothing reads the event, so once written it stays readable and the acceptor sees it even if it
  // was not yet polling.
  state_->stop_event = FileDescriptor(::eventfd(0, EFD_CLOEXEC));
  if (!state_->stop_event.valid()) throw std::runtime_error("stand-in: eventfd failed");
  state_->acceptor = std::thread([state = state_.get()] { state->accept_loop(); });
}

StandIn::~StandIn() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    // Shutting down, not closing, ends blocked reads while each descriptor still belongs to its
    // stream.
    for (int fd : state_->open_sockets) ::shutdown(fd, SHUT_RDWR);
    state_->changed.notify_all();
  }
  std::uint64_t one = 1;
  [[maybe_unused]] auto written = ::write(state_->stop_event.get(), &one, sizeof one);
  // The lock is released by now, since the threads need it to finish. After this join no thread
  // can be added, so the list is walked without the lock. A handler still running is waited for.
  state_->acceptor.join();
  for (auto& thread : state_->serving) thread.join();
}

// Queues behind replies not yet used up, but replaces a last one that has already answered. With A
// and B queued, adding C after one request leaves B, C; after two requests it leaves only C.
StandIn& StandIn::on(std::string method, std::string path, Reply reply) {
  std::lock_guard lock(state_->mutex);
  Route& route = state_->routes[{std::move(method), std::move(path)}];
  route.handler = nullptr;
  if (route.last_used) route.replies.clear();
  route.last_used = false;
  route.replies.push_back(std::move(reply));
  return *this;
}

StandIn& StandIn::on(std::string method, std::string path, Handler handler) {
  std::lock_guard lock(state_->mutex);
  Route& route = state_->routes[{std::move(method), std::move(path)}];
  route.replies.clear();
  route.last_used = false;
  route.handler = std::move(handler);
  return *this;
}

// Takes the requests whose method and path have no route, in place of the 404.
StandIn& StandIn::otherwise(Handler handler) {
  std::lock_guard lock(state_->mutex);
  state_->fallback = std::move(handler);
  return *this;
}

std::string StandIn::url() const {
  return fmt::format("{}://127.0.0.1:{}", state_->tls ? "https" : "http", state_->port);
}

std::uint16_t StandIn::port() const {
  return state_->port;
}

std::string StandIn::certificate_pem() const {
  X509* certificate = state_->tls ? SSL_CTX_get0_certificate(state_->tls.get()) : nullptr;
  std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), BIO_free);
  if (certificate == nullptr || !out || PEM_write_bio_X509(out.get(), certificate) != 1) return {};
  char* data = nullptr;
  const long size = BIO_get_mem_data(out.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

// A copy taken under the lock, so the caller can go through it while more requests arrive.
std::vector<RecordedRequest> StandIn::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

std::size_t StandIn::connections() const {
  std::lock_guard lock(state_->mutex);
  return state_->connections;
}

bool StandIn::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, timeout, [&] { return state_->requests.size() >= count; });
}

std::vector<std::string> request_lines(const StandIn& platform) {
  std::vector<std::string> lines;
  for (const RecordedRequest& request : platform.requests()) {
    std::string line = request.method + " " + request.path();
    if (!request.body.empty()) line += " " + request.body;
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace tarnhold::testing
