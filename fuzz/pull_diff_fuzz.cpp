// The pull diff: old text, a NUL, new text. The diff must be byte for byte
// the plain reference form's; applied to the old text it must give the new
// text, hunk by hunk as its headers say, and change no more lines than a
// shortest edit script needs.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/support/fuzz_check.hpp"
#include "fuzz/support/fuzz_input.hpp"
#include "fuzz/support/reference_pull_diff.hpp"
#include "fuzz/support/unified_patch.hpp"
#include "main/pull_diff.hpp"

namespace {

// Above this many line pairs the quadratic references would slow every run.
constexpr std::size_t kReferenceCells = 1 << 18;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnhold;
  auto [old_text, new_text] = split_pair(fuzz_text(data, size));
  std::string diff = render_pull_diff("tarnhold.yaml", old_text, new_text);
  fuzz_require(diff.empty() == (old_text == new_text), "the diff is empty exactly for equal texts");
  auto patched = apply_unified_diff(old_text, diff, "tarnhold.yaml");
  if (!patched) fuzz_failure("the diff does not apply: " + patched.error());
  fuzz_require(patched->text == new_text, "the diff applied to the old text is not the new text");
  auto old_lines = text_lines(old_text);
  auto new_lines = text_lines(new_text);
  if (old_lines.size() * new_lines.size() > kReferenceCells) return 0;
  fuzz_require(diff == reference_diff::render_pull_diff("tarnhold.yaml", old_text, new_text),
               "the diff differs from the reference form's");
  fuzz_require(patched->deleted + patched->inserted == shortest_edit_length(old_lines, new_lines),
               "the diff is not a shortest edit script");
  return 0;
}
