#pragma once

#include <signal.h>

#include <array>
#include <string>

namespace tarnhold {

// While a file is replaced, the signals that would end the process (SIGINT,
// SIGTERM, SIGHUP, and SIGXFSZ from a file-size limit) first remove the
// temporary file, then end it as they would have: the default disposition is
// put back and the signal raised again. Only a signal whose disposition is the
// default is taken over; an ignored one stays ignored, and one the interrupt
// watcher handles stays the watcher's. The previous dispositions come back
// when the owner goes. One at a time: files are written one after another.
class TemporaryFileSignals {
 public:
  TemporaryFileSignals();
  ~TemporaryFileSignals();
  TemporaryFileSignals(const TemporaryFileSignals&) = delete;
  TemporaryFileSignals& operator=(const TemporaryFileSignals&) = delete;

  // Runs `create` (which opens the temporary file at `path` and says whether
  // it did) with the signals held back, and arms the removal of `path` when it
  // succeeded, so that no signal lands between the two.
  template <class Create>
  bool create_armed(std::string path, Create&& create) {
    sigset_t previous;
    hold_back(previous);
    const bool created = create(path);
    if (created) arm(std::move(path));
    let_through(previous);
    return created;
  }

  // The file is renamed into place or removed: a signal no longer touches it.
  void disarm();

 private:
  void arm(std::string path);
  void hold_back(sigset_t& previous) const;
  void let_through(const sigset_t& previous) const;

  struct Replaced {
    int signo = 0;
    struct sigaction previous {};
  };
  std::array<Replaced, 4> replaced_{};
  std::size_t replaced_count_ = 0;
  std::string path_;
};

// Removes the armed temporary file, if any: for an exit that skips the
// handlers (the interrupt watcher's at the second signal). Async-signal-safe.
void remove_armed_temporary_file();

}  // namespace tarnhold
