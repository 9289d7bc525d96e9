#include "main/file_writer_signals.hpp"

#include <unistd.h>

#include <atomic>

namespace tarnhold {
namespace {

constexpr std::array<int, 4> kEndingSignals = {SIGINT, SIGTERM, SIGHUP, SIGXFSZ};

// What a handler may touch: lock-free atomics only. `busy` counts the
// removals under way, so that disarming can wait for one that read the path
// before the path's storage goes.
std::atomic<const char*> armed_path{nullptr};
std::atomic<int> busy{0};
static_assert(std::atomic<const char*>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

void remove_then_end(int signo) {
  remove_armed_temporary_file();
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signo, &fallback, nullptr);
  // Held back until this handler returns, then it ends the process.
  ::raise(signo);
}

sigset_t ending_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signo : kEndingSignals) sigaddset(&set, signo);
  return set;
}

}  // namespace

void remove_armed_temporary_file() {
  busy.fetch_add(1);
  if (const char* path = armed_path.exchange(nullptr)) ::unlink(path);
  busy.fetch_sub(1);
}

TemporaryFileSignals::TemporaryFileSignals() {
  struct sigaction action {};
  action.sa_handler = remove_then_end;
  // One removal at a time: another ending signal waits for the first's end.
  action.sa_mask = ending_signals();
  for (int signo : kEndingSignals) {
    struct sigaction current {};
    if (::sigaction(signo, nullptr, &current) != 0) continue;
    if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) continue;
    if (::sigaction(signo, &action, &current) != 0) continue;
    replaced_[replaced_count_++] = Replaced{signo, current};
  }
}

TemporaryFileSignals::~TemporaryFileSignals() {
  disarm();
  for (std::size_t i = 0; i < replaced_count_; ++i)
    ::sigaction(replaced_[i].signo, &replaced_[i].previous, nullptr);
}

void TemporaryFileSignals::arm(std::string path) {
  path_ = std::move(path);
  armed_path.store(path_.c_str());
}

void TemporaryFileSignals::disarm() {
  armed_path.store(nullptr);
  // A handler on another thread may have read the path just before.
  while (busy.load() != 0) {
  }
  path_.clear();
}

void TemporaryFileSignals::hold_back(sigset_t& previous) const {
  const sigset_t set = ending_signals();
  ::pthread_sigmask(SIG_BLOCK, &set, &previous);
}

void TemporaryFileSignals::let_through(const sigset_t& previous) const {
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace tarnhold
