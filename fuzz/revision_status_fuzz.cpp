// The build and deployment polls and the build log's tail. The first byte
// picks the reader: bit 0 the poll or the log, bit 1 for a poll the list key
// ("revisions" or "deployments") and for a log whether the rest is the whole
// JSON answer or only the text of its "text". A poll takes the revision number
// from the second byte (255 standing for the largest) and the answer after it.
// Both are held against a plain reading of the rules; texts holding control
// characters other than line feed are only held to the shape, since how they
// are shown is not these readers' concern.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "apply/revision_status.hpp"
#include "common/utf8.hpp"
#include "fuzz/support/fuzz_check.hpp"
#include "fuzz/support/fuzz_input.hpp"
#include "json/text_reader.hpp"

namespace tarnhold {
namespace {

// The poll as the rules read it: the first object of the list whose "n" is
// the number as a non-negative integer, ready or failed by its "status".
RevisionPoll expected_poll(const json::Value& answer, const std::string& key,
                           std::uint64_t number) {
  const auto* object = answer.if_object();
  if (object == nullptr) return {};
  auto list = object->find(key);
  if (list == object->end() || list->second.if_array() == nullptr) return {};
  for (const json::Value& element : *list->second.if_array()) {
    const auto* members = element.if_object();
    if (members == nullptr) continue;
    auto n = members->find("n");
    if (n == members->end()) continue;
    const std::uint64_t* value = n->second.if_u64();
    if (value == nullptr || *value != number) continue;
    auto status = members->find("status");
    if (status == members->end() || status->second.if_string() == nullptr) return {};
    const std::string& text = *status->second.if_string();
    if (text == "ready") return {RevisionState::Ready, {}};
    if (text != "failed") return {};
    auto error = members->find("error");
    if (error != members->end() && error->second.if_string() != nullptr)
      return {RevisionState::Failed, *error->second.if_string()};
    return {RevisionState::Failed, "see its logs"};
  }
  return {};
}

void check_poll(std::uint8_t selector, std::string_view input) {
  if (input.empty()) return;
  const std::string key = (selector & 2) != 0 ? "deployments" : "revisions";
  const std::uint8_t byte = static_cast<std::uint8_t>(input[0]);
  const std::uint64_t number = byte == 255 ? std::numeric_limits<std::uint64_t>::max() : byte;
  auto answer = json::parse(input.substr(1));
  if (!answer) return;
  RevisionPoll poll = read_revision_poll(*answer, key, number);
  RevisionPoll expected = expected_poll(*answer, key, number);
  fuzz_require(poll.state == expected.state, "a poll reads another state than the rules give");
  if (poll.state != RevisionState::Failed) {
    fuzz_require(poll.reason.empty(), "a poll that did not fail has a reason");
  } else if (!has_control_characters(expected.reason)) {
    fuzz_require(poll.reason == expected.reason,
                 "a failed poll's reason is not its \"error\" or \"see its logs\"");
  }
}

// The last 30 lines, split at line feeds with a carriage return before one
// belonging to the break, and joined again with line feeds.
std::string expected_tail(std::string_view text) {
  std::vector<std::string_view> lines = split_at(text, '\n');
  for (std::size_t i = 0; i + 1 < lines.size(); ++i)
    if (lines[i].ends_with('\r')) lines[i].remove_suffix(1);
  if (text.ends_with('\n')) lines.pop_back();
  std::size_t first = lines.size() > 30 ? lines.size() - 30 : 0;
  std::string tail;
  for (std::size_t i = first; i < lines.size(); ++i) {
    if (i > first) tail += '\n';
    tail += lines[i];
  }
  return tail;
}

void check_log(std::uint8_t selector, std::string_view input) {
  json::Value answer;
  if ((selector & 2) != 0) {
    answer = json::Value::Object{{"text", lossy_utf8(input)}};
  } else if (auto parsed = json::parse(input)) {
    answer = std::move(*parsed);
  } else {
    return;
  }
  auto tail = build_log_tail(answer);
  const json::Value* member = answer.find("text");
  const std::string* text = member != nullptr ? member->if_string() : nullptr;
  if (text == nullptr) {
    fuzz_require(!tail, "a log answer without a string \"text\" gives a tail");
    return;
  }
  std::string expected = expected_tail(*text);
  if (trim_unicode_whitespace(expected).empty()) {
    fuzz_require(!tail, "a blank log gives a tail");
    return;
  }
  fuzz_require(tail.has_value(), "a log with text in its last lines gives no tail");
  fuzz_require(std::ranges::count(*tail, '\n') < 30, "the log tail has more than 30 lines");
  if (!has_control_characters(*text, true))
    fuzz_require(*tail == expected, "the log tail is not the last 30 lines joined by line feeds");
}

}  // namespace
}  // namespace tarnhold

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnhold;
  if (size == 0) return 0;
  std::string_view rest = fuzz_text(data + 1, size - 1);
  if ((data[0] & 1) == 0)
    check_poll(data[0], rest);
  else
    check_log(data[0], rest);
  return 0;
}
