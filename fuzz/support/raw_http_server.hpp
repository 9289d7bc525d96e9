#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/file_descriptor.hpp"

namespace tarnhold {

// An HTTP stand-in on 127.0.0.1 for fuzz targets: it takes one connection at a
// time, reads one request, records its head (the lines before the blank line),
// answers with the bytes last given, whatever they are, and ends its side of
// the connection. It lives as long as the process.
class RawHttpServer {
 public:
  // The one server of the process, started on first use.
  static RawHttpServer& instance();

  // "http://127.0.0.1:{port}".
  std::string url() const;

  // The bytes of every answer from now on; forgets the requests received.
  void answer_with(std::string_view bytes);

  // The head of each request received since answer_with, in order.
  std::vector<std::string> heads() const;

 private:
  RawHttpServer();
  void serve();
  void serve_connection(const FileDescriptor& connection);

  FileDescriptor listener_;
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::string answer_;
  std::vector<std::string> heads_;
  std::thread thread_;
};

// The lines of a request head after its request line, as (name, value) with
// the value stripped of blanks and tabs at both ends.
struct HeadField {
  std::string_view name;
  std::string_view value;
};
std::vector<HeadField> head_fields(std::string_view head);

// The text less blanks and tabs at both ends, as a header value is read.
std::string_view trim_blanks(std::string_view text);

// Whether two header names are the same but for ASCII letter case.
bool same_header_name(std::string_view a, std::string_view b);

}  // namespace tarnhold
