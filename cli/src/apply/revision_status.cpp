/*
 * Reads the two JSON answers that a wait for a build depends on: the state of one numbered
 * revision, and the log that explains its failure. A poll first finds the entry by its number and
 * then reads its status, so an unexpected shape on the way ends as Pending, the default state. The
 * log text is split into views, cut to its last lines, joined, tested for blankness and only then
 * escaped.
 */
#include "apply/revision_status.hpp"

#include <vector>

#include "common/debug_quote.hpp"
#include "common/utf8.hpp"

namespace tarnhold {
namespace {

constexpr std::size_t kTailLines = 30;

// The returned pointer leads into `answer`, so it is good only while that value lives. An element
// whose "n" is missing or of another type is passed over and the search goes on.
const json::Value* find_entry(const json::Value& answer, std::string_view key,
                              std::uint64_t number) {
  const json::Value* list = answer.find(std::string(key));
  if (list == nullptr || list->if_array() == nullptr) return nullptr;
  for (const json::Value& element : *list->if_array()) {
    const json::Value* n = element.find("n");
    if (n != nullptr && n->if_u64() != nullptr && *n->if_u64() == number) return &element;
  }
  return nullptr;
}

// Lines split at each line feed, a carriage return before it belonging to the
// break; a final line feed starts no further line.
std::vector<std::string_view> split_log_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Only a line ended by a line feed loses its carriage return, and only one: an unfinished
    // "a\r" keeps it.
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace

RevisionPoll read_revision_poll(const json::Value& answer, std::string_view key,
                                std::uint64_t number) {
  const json::Value* entry = find_entry(answer, key, number);
  if (entry == nullptr) return {};
  const json::Value* status = entry->find("status");
  const std::string* text = status ? status->if_string() : nullptr;
  if (text == nullptr) return {};
  if (*text == "ready") return {RevisionState::Ready, {}};
  if (*text != "failed") return {};
  const json::Value* error = entry->find("error");
  const std::string* reason = error ? error->if_string() : nullptr;
  return {RevisionState::Failed, reason ? *reason : std::string("see its logs")};
}

std::optional<std::string> build_log_tail(const json::Value& log_answer) {
  const json::Value* text_member = log_answer.find("text");
  const std::string* text = text_member ? text_member->if_string() : nullptr;
  if (text == nullptr) return std::nullopt;
  std::vector<std::string_view> lines = split_log_lines(*text);
  std::size_t first = lines.size() > kTailLines ? lines.size() - kTailLines : 0;
  std::string tail;
  for (std::size_t i = first; i < lines.size(); ++i) {
    if (i > first) tail += '\n';
    tail += lines[i];
  }
  if (trim_unicode_whitespace(tail).empty()) return std::nullopt;
  // Shown as it is but for its controls: the lines stay lines.
  return escape_controls(tail, LineFeeds::keep);
}

}  // namespace tarnhold
