#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "manifest/manifest.hpp"
#include "plan/plan.hpp"

namespace tarnhold {

// Times are wall-clock milliseconds since the Unix epoch, as the platform
// sends them.

// The apply that holds the project.
struct Current {
  std::string id{};
  std::string holder{};
  std::int64_t started_at = 0;
  std::int64_t expires_at = 0;
  std::uint64_t made = 0;
  std::uint64_t calls = 0;

  friend bool operator==(const Current&, const Current&) = default;
};

// The platform's answer to the lock: the apply and the plan it holds the
// client to.
struct Started {
  std::string id{};
  std::uint64_t fence = 0;
  std::int64_t expires_at = 0;
  Plan plan{};
};

// The project as the platform exports it.
struct Export {
  Manifest manifest{};
  std::vector<std::string> notes{};
  std::map<std::string, std::string> omitted{};
};

}  // namespace tarnhold
