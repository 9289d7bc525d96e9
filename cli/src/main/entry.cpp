#include "main/entry.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "common/debug_quote.hpp"
#include "common/io.hpp"
#include "main/parse_arguments.hpp"
#include "main/run_command.hpp"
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
