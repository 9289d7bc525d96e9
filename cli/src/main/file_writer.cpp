#include "main/file_writer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <optional>

#include "common/file_descriptor.hpp"
#include "common/io.hpp"
#include "main/file_writer_signals.hpp"
#include "main/file_writer_target.hpp"

namespace tarnhold {
namespace {

constexpr int kNameAttempts = 100;
// Leaves room for the suffix within the usual 255-byte limit on a name.
constexpr std::size_t kNameStemLimit = 200;

std::unexpected<IoError> last_os_error() {
  return std::unexpected(IoError::from_errno(errno));
}

// Not secret, only unlikely to collide; O_EXCL settles any collision.
std::string temporary_name(const std::filesystem::path& target) {
  static std::atomic<unsigned> counter{0};
  const auto clock = std::chrono::steady_clock::now().time_since_epoch().count();
  const unsigned long long mixed =
      (static_cast<unsigned long long>(clock) * 0x9E3779B97F4A7C15ull) ^
      (static_cast<unsigned long long>(::getpid()) << 20) ^ counter.fetch_add(1);
  const std::string name = target.filename().native();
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
  auto file = TemporaryFile::create(target.path, exists ? 0600 : 0666, signals);
  if (!file) return std::unexpected(file.error());
  if (exists && ::fchmod(file->fd(), target.permissions) != 0) return last_os_error();
  if (auto written = write_all(file->fd(), bytes); !written) return written;
  if (::fsync(file->fd()) != 0) return last_os_error();
  if (auto closed = file->close(); !closed) return closed;
  return file->rename_over(target.path);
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
  auto target = resolve_write_target(path);
  if (!target) return std::unexpected(target.error());
  if (target->kind == TargetKind::other) return write_in_place(path, bytes);
  return replace_file(*target, bytes);
}

}  // namespace tarnhold
