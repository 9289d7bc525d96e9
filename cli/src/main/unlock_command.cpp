/*
 * Frees a project from the apply that holds it: looks up the holder, describes it, asks unless
 * `yes` is set, then releases it by id. Finding no holder and being told no both count as success.
 * Errors come from the requests and from the prompt's own input and output.
 */
#include <fmt/format.h>

#include "client/platform_requests.hpp"
#include "common/debug_quote.hpp"
#include "common/expected.hpp"
#include "common/io.hpp"
#include "common/utf8.hpp"
#include "main/commands.hpp"

namespace tarnhold {
namespace {

AppError io_error_message(const IoError& error) {
  return AppError::message(error.text());
}

// Asks on standard output and reads one line of standard input.
std::expected<bool, AppError> confirm_release() {
  // Output is unbuffered, so the write is the flush.
  auto prompt = print_out("Release the project? Its executor stops at its next call. [y/N] ");
  // Other messages may be lost, but without a visible prompt no answer can count as consent.
  if (!prompt) return std::unexpected(io_error_message(prompt.error()));
  auto line = read_stdin_line();
  if (!line) return std::unexpected(io_error_message(line.error()));
  return answer_confirms(*line);
}

}  // namespace

// Trimming also removes the line feed; an empty line means no.
bool answer_confirms(std::string_view line) {
  std::string_view answer = trim_unicode_whitespace(line);
  return answer == "yes" || answer == "y" || answer == "Y";
}

std::expected<void, AppError> run_unlock(ApiClient& client, const UnlockOptions& options) {
  auto current = get_current_apply(client);
  TRY(current);
  if (!current->has_value()) {
    (void)print_out("No apply holds the project.\n");
    return {};
  }
  const DescribedApply& holder = **current;
  (void)print_out(fmt::format("{}.\n", holder.description));
  if (!options.yes) {
    TRY_ASSIGN(const bool confirmed, confirm_release());
    if (!confirmed) {
      (void)print_out("Left as it is.\n");
      return {};
    }
  }
  // The holder may end while the question waits; false then reports that.
  TRY_ASSIGN(const bool released, release_apply(client, holder.id));
  if (released)
    (void)print_out("Released. `tarnhold plan` shows what the apply left undone.\n");
  else
    (void)print_out(fmt::format("Apply {} had already ended.\n", escape_controls(holder.id)));
  return {};
}

}  // namespace tarnhold
