/*
 * Asks whether to release the project and turns one line of input into a yes or no; whatever is
 * not a listed yes, an empty line included, declines.
 */
#include "main/confirm_release.hpp"

#include "common/io.hpp"
#include "common/utf8.hpp"
#include "main/command_errors.hpp"

namespace tarnhold {

bool answer_confirms(std::string_view line) {
  std::string_view answer = trim_unicode_whitespace(line);
  // Case counts: " y " confirms, "Yes" does not.
  return answer == "yes" || answer == "y" || answer == "Y";
}

std::expected<bool, AppError> confirm_release() {
  // Output is unbuffered, so the write is the flush.
  auto prompt = print_out("Release the project? Its executor stops at its next call. [y/N] ");
  if (!prompt) return std::unexpected(flush_error_to_text(prompt.error()));
  auto line = read_stdin_line();
  if (!line) return std::unexpected(read_error_to_text(line.error()));
  return answer_confirms(*line);
}

}  // namespace tarnhold
