#include "main/entry.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <type_traits>
#include <variant>

#include "common/debug_quote.hpp"
#include "common/io.hpp"
#include "main/commands.hpp"
#include "main/parse_arguments.hpp"
#include "runtime/event_loop.hpp"

namespace tarnhold {
namespace {

// Runs before main: a closed standard descriptor would otherwise be taken by
// the next file opened, and a write to a closed pipe must fail, not kill.
__attribute__((constructor(101))) void prepare_process() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      int opened = ::open("/dev/null", O_RDWR);
      if (opened >= 0 && opened != fd) {
        ::dup2(opened, fd);
        ::close(opened);
      }
    }
  }
  ::signal(SIGPIPE, SIG_IGN);
}

// Runs the chosen command to its end.
std::expected<void, AppError> run_command(Args args, EventLoop& loop) {
  // Built before any file is read; it contacts nobody until asked.
  ApiClientHandle client = new_api_client(args.endpoint, std::move(args.token), loop);
  return std::visit(
      [&](const auto& options) -> std::expected<void, AppError> {
        using Options = std::decay_t<decltype(options)>;
        if constexpr (std::is_same_v<Options, PlanOptions>) return run_plan(*client, options);
        if constexpr (std::is_same_v<Options, ApplyOptions>)
          return run_apply(client, loop, options);
        if constexpr (std::is_same_v<Options, ExportOptions>) return run_export(*client, options);
        if constexpr (std::is_same_v<Options, PullOptions>) return run_pull(*client, options);
        if constexpr (std::is_same_v<Options, UnlockOptions>) return run_unlock(*client, options);
      },
      args.command);
}

}  // namespace

int run_program(int argc, char** argv) {
  auto loop = EventLoop::create();
  if (!loop) {
    (void)print_err("Failed building the Runtime: " + loop.error() + "\n");
    return 101;
  }
  Args args = parse_arguments(argc, argv);
  auto outcome = run_command(std::move(args), **loop);
  if (!outcome) {
    // The platform's fields are escaped where the error's text is built; this
    // catches a control from anywhere else (a library's message quoting what
    // it read) and leaves the error's own lines as they are.
    (void)print_err("tarnhold: " + escape_controls(outcome.error().text(), LineFeeds::keep) + "\n");
    return 1;
  }
  return 0;
}

}  // namespace tarnhold
