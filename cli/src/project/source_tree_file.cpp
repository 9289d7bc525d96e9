#include "project/source_tree_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/file_descriptor.hpp"

namespace tarnhold {
namespace {

// Reads into `data` until it is full or the file ends; -1 and errno on failure.
ssize_t read_up_to(int fd, char* data, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = ::read(fd, data + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

}  // namespace

std::expected<FileContents, IoError> read_whole_file(const std::string& path, bool follow_links) {
  int flags = O_RDONLY | O_CLOEXEC | (follow_links ? 0 : O_NOFOLLOW);
  FileDescriptor fd(::open(path.c_str(), flags));
  if (!fd.valid()) return std::unexpected(IoError::from_errno(errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(IoError::from_errno(errno));

  FileContents contents;
  contents.executable = (info.st_mode & 0111) != 0;
  int read_error = 0;
  auto fill = [&](char* data, std::size_t size) {
    ssize_t got = read_up_to(fd.get(), data, size);
    if (got < 0) {
      read_error = errno;
      return std::size_t{0};
    }
    return static_cast<std::size_t>(got);
  };
  auto expected_size = static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 0);
  contents.bytes.resize_and_overwrite(expected_size, fill);
  // A file that grew since fstat, or that reports no size, is read on to its
  // end; the probe keeps the common case to one extra read of nothing.
  if (read_error == 0 && contents.bytes.size() == expected_size) {
    char probe[64 * 1024];
    for (;;) {
      ssize_t got = read_up_to(fd.get(), probe, sizeof probe);
      if (got < 0) read_error = errno;
      if (got <= 0) break;
      contents.bytes.append(probe, static_cast<std::size_t>(got));
    }
  }
  if (read_error != 0) return std::unexpected(IoError::from_errno(read_error));
  return contents;
}

}  // namespace tarnhold
