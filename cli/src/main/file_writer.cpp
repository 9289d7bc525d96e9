#include "main/file_writer.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string>

#include "common/expected.hpp"
#include "common/file_descriptor.hpp"
#include "common/io.hpp"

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

namespace {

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

enum class TargetKind { absent, regular, other };

// The file a write to a path lands on, once symbolic links are followed.
struct WriteTarget {
  std::filesystem::path path;
  TargetKind kind;
  mode_t permissions;  // of a regular file
};

// The kernel's own limit on links followed in one lookup.
constexpr int kMaxLinks = 40;

std::expected<std::filesystem::path, IoError> read_link(const std::filesystem::path& link,
                                                        off_t size_hint) {
  std::string text(static_cast<std::size_t>(size_hint > 0 ? size_hint : 256), '\0');
  for (;;) {
    const ssize_t n = ::readlink(link.c_str(), text.data(), text.size());
    if (n < 0) return std::unexpected(IoError::from_errno(errno));
    if (static_cast<std::size_t>(n) < text.size()) {
      text.resize(static_cast<std::size_t>(n));
      return std::filesystem::path(std::move(text));
    }
    text.resize(text.size() * 2);
  }
}

std::expected<WriteTarget, IoError> resolve_write_target(const std::filesystem::path& path) {
  // A path ending in a slash can only name a folder: left to the kernel.
  if (!path.has_filename()) return WriteTarget{path, TargetKind::other, 0};
  // What the kernel reaches decides first: the text of a descriptor link such
  // as /dev/stdout ("pipe:[...]") names no file, but the pipe is there.
  struct stat reached {};
  if (::stat(path.c_str(), &reached) == 0 && !S_ISREG(reached.st_mode))
    return WriteTarget{path, TargetKind::other, 0};
  std::filesystem::path current = path;
  for (int links = 0;; ++links) {
    struct stat status {};
    if (::lstat(current.c_str(), &status) != 0) {
      if (errno == ENOENT) return WriteTarget{current, TargetKind::absent, 0};
      return std::unexpected(IoError::from_errno(errno));
    }
    if (S_ISREG(status.st_mode)) {
      return WriteTarget{current, TargetKind::regular, static_cast<mode_t>(status.st_mode & 07777)};
    }
    if (!S_ISLNK(status.st_mode)) return WriteTarget{current, TargetKind::other, 0};
    if (links == kMaxLinks) return std::unexpected(IoError::from_errno(ELOOP));
    TRY_ASSIGN(const std::filesystem::path destination, read_link(current, status.st_size));
    current = destination.is_absolute() ? destination : current.parent_path() / destination;
  }
}

constexpr int kNameAttempts = 100;
// Leaves room for the suffix within the usual 255-byte limit on a name.
constexpr std::size_t kNameStemLimit = 200;

std::unexpected<IoError> last_os_error() {
  return std::unexpected(IoError::from_errno(errno));
}

// Not secret, only unlikely to collide; O_EXCL settles any collision.
std::string temporary_name(const std::filesystem::path& target) {
  // Tells apart two names made by one process in the same clock tick.
  static std::atomic<unsigned> counter{0};
  const auto clock = std::chrono::steady_clock::now().time_since_epoch().count();
  const unsigned long long mixed =
      (static_cast<unsigned long long>(clock) * 0x9E3779B97F4A7C15ull) ^
      (static_cast<unsigned long long>(::getpid()) << 20) ^ counter.fetch_add(1);
  const std::string name = target.filename().native();
  // The parts around the stem add 22 bytes, so a 250-byte name is cut to 200 and gives 222.
  return fmt::format(".{}.{:016x}.tmp", name.substr(0, kNameStemLimit), mixed);
}

// A temporary file that is removed unless it has been renamed into place,
// also when a signal ends the process while it is there.
class TemporaryFile {
 public:
  static std::expected<TemporaryFile, IoError> create(const std::filesystem::path& target,
                                                      mode_t mode, TemporaryFileSignals& signals) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
      std::filesystem::path path = target.parent_path() / temporary_name(target);
      FileDescriptor fd;
      int error = 0;
      signals.create_armed(path.native(), [&](const std::string& name) {
        fd = FileDescriptor(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
        error = errno;
        return fd.valid();
      });
      if (fd.valid()) return TemporaryFile(std::move(path), std::move(fd), signals);
      if (error != EEXIST) return std::unexpected(IoError::from_errno(error));
    }
    return std::unexpected(IoError::from_errno(EEXIST));
  }

  TemporaryFile(TemporaryFile&& other) noexcept
      : path_(std::move(other.path_)),
        fd_(std::move(other.fd_)),
        signals_(other.signals_),
        placed_(other.placed_) {
    other.placed_ = true;
  }
  TemporaryFile& operator=(TemporaryFile&&) = delete;
  ~TemporaryFile() {
    if (placed_) return;
    signals_->disarm();
    ::unlink(path_.c_str());
  }

  int fd() const { return fd_.get(); }

  std::expected<void, IoError> close() {
    // The descriptor is given up before closing, so it is not closed a second time even if this
    // fails.
    if (::close(fd_.release()) != 0) return last_os_error();
    return {};
  }

  std::expected<void, IoError> rename_over(const std::filesystem::path& target) {
    if (::rename(path_.c_str(), target.c_str()) != 0) return last_os_error();
    placed_ = true;
    signals_->disarm();
    return {};
  }

 private:
  TemporaryFile(std::filesystem::path path, FileDescriptor fd, TemporaryFileSignals& signals)
      : path_(std::move(path)), fd_(std::move(fd)), signals_(&signals) {}

  std::filesystem::path path_;
  FileDescriptor fd_;
  TemporaryFileSignals* signals_;
  bool placed_ = false;
};

std::expected<void, IoError> replace_file(const WriteTarget& target, std::string_view bytes) {
  // A new file gets 0666 less the umask from the kernel; an existing one is
  // created private and given the old file's bits before anything is written.
  const bool exists = target.kind == TargetKind::regular;
  // Outlives the file, so its handlers are put back once it is placed or gone.
  TemporaryFileSignals signals;
  TRY_ASSIGN(TemporaryFile file, TemporaryFile::create(target.path, exists ? 0600 : 0666, signals));
  if (exists && ::fchmod(file.fd(), target.permissions) != 0) return last_os_error();
  if (auto written = write_all(file.fd(), bytes); !written) return written;
  if (::fsync(file.fd()) != 0) return last_os_error();
  if (auto closed = file.close(); !closed) return closed;
  return file.rename_over(target.path);
}

std::expected<void, IoError> write_in_place(const std::filesystem::path& path,
                                            std::string_view bytes) {
  FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd.valid()) return last_os_error();
  if (auto written = write_all(fd.get(), bytes); !written) return written;
  if (::close(fd.release()) != 0) return last_os_error();
  return {};
}

}  // namespace

std::expected<void, IoError> write_file(const std::filesystem::path& path, std::string_view bytes) {
  TRY_ASSIGN(const WriteTarget target, resolve_write_target(path));
  if (target.kind == TargetKind::other) return write_in_place(path, bytes);
  return replace_file(target, bytes);
}
}  // namespace tarnhold
