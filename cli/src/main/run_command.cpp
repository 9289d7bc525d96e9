/*
 * Creates the API client from the arguments and passes it, with the chosen command's options, to
 * the function that runs that command, whose result is returned.
 */
#include "main/run_command.hpp"

#include "main/commands.hpp"

namespace tarnhold {

std::expected<void, AppError> run_command(Args args, EventLoop& loop) {
  // Built before any file is read; it contacts nobody until asked.
  ApiClientHandle client = new_api_client(args.endpoint, std::move(args.token), loop);
  return std::visit(
      [&](const auto& options) -> std::expected<void, AppError> {
        using Options = std::decay_t<decltype(options)>;
        // Branches are picked by option type at compile time; a new command type needs its own,
        // since nothing is returned after the last one.
        if constexpr (std::is_same_v<Options, PlanOptions>) return run_plan(*client, options);
        if constexpr (std::is_same_v<Options, ApplyOptions>)
          return run_apply(client, loop, options);
        if constexpr (std::is_same_v<Options, ExportOptions>) return run_export(*client, options);
        if constexpr (std::is_same_v<Options, PullOptions>) return run_pull(*client, options);
        if constexpr (std::is_same_v<Options, UnlockOptions>) return run_unlock(*client, options);
      },
      args.command);
}

}  // namespace tarnhold
