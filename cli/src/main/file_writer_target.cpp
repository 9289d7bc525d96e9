#include "main/file_writer_target.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace tarnhold {
namespace {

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

}  // namespace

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
    auto destination = read_link(current, status.st_size);
    if (!destination) return std::unexpected(destination.error());
    current = destination->is_absolute() ? *destination : current.parent_path() / *destination;
  }
}

}  // namespace tarnhold
