#include <fmt/format.h>

#include "client/platform_requests.hpp"
#include "common/debug_quote.hpp"
#include "common/io.hpp"
#include "main/commands.hpp"
#include "main/confirm_release.hpp"

namespace tarnhold {

std::expected<void, AppError> run_unlock(ApiClient& client, const UnlockOptions& options) {
  auto current = get_current_apply(client);
  if (!current) return std::unexpected(std::move(current.error()));
  if (!current->has_value()) {
    (void)print_out("No apply holds the project.\n");
    return {};
  }
  const DescribedApply& holder = **current;
  (void)print_out(fmt::format("{}.\n", holder.description));
  if (!options.yes) {
    auto confirmed = confirm_release();
    if (!confirmed) return std::unexpected(std::move(confirmed.error()));
    if (!*confirmed) {
      (void)print_out("Left as it is.\n");
      return {};
    }
  }
  auto released = release_apply(client, holder.id);
  if (!released) return std::unexpected(std::move(released.error()));
  if (*released)
    (void)print_out("Released. `tarnhold plan` shows what the apply left undone.\n");
  else
    (void)print_out(fmt::format("Apply {} had already ended.\n", escape_controls(holder.id)));
  return {};
}

}  // namespace tarnhold
