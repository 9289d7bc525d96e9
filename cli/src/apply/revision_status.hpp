#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.hpp"

namespace tarnhold {

// What one poll of a nixconf or function says about the revision awaited.
enum class RevisionState { Ready, Failed, Pending };

struct RevisionPoll {
  RevisionState state = RevisionState::Pending;
  // For Failed: the entry's "error" when it is a string, else "see its logs".
  std::string reason;
};

// Looks in answer[key] for the first object whose "n" is the non-negative
// integer `number`, and reads its "status".
RevisionPoll read_revision_poll(const json::Value& answer, std::string_view key,
                                std::uint64_t number);

// The last 30 lines of a build log's "text", joined by line feeds, with every
// other control escaped for the terminal; nullopt when the answer has no string
// "text" or the tail is blank.
std::optional<std::string> build_log_tail(const json::Value& log_answer);

}  // namespace tarnhold
