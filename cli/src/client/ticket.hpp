#pragma once

#include <map>
#include <string>

namespace tarnhold {

// Where and how to upload one source archive, as the platform hands it out.
struct Ticket {
  std::string source;  // names the source in upload errors
  std::string url;     // absolute; the archive goes there, not to the endpoint
  std::string method;
  std::map<std::string, std::string> headers;  // sent in byte order of the names

  friend bool operator==(const Ticket&, const Ticket&) = default;
};

}  // namespace tarnhold
