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

struct OpenedFile {
  FileDescriptor fd;
  struct stat info {};
};

FileReadError io_failure(int code) {
  return FileReadError{false, IoError::from_errno(code)};
}

// O_NONBLOCK: opening a named pipe must not wait for a writer. It changes
// nothing for the regular files that are then read.
std::expected<OpenedFile, FileReadError> open_regular_file(const std::string& path,
                                                           bool follow_links) {
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (follow_links ? 0 : O_NOFOLLOW);
  OpenedFile file{FileDescriptor(::open(path.c_str(), flags))};
  if (!file.fd.valid()) return std::unexpected(io_failure(errno));
  if (::fstat(file.fd.get(), &file.info) != 0) return std::unexpected(io_failure(errno));
  if (!S_ISREG(file.info.st_mode)) return std::unexpected(FileReadError{true, {}});
  return file;
}

bool is_executable(const struct stat& info) {
  return (info.st_mode & 0111) != 0;
}

}  // namespace

std::expected<FileContents, FileReadError> read_whole_file(const std::string& path,
                                                           bool follow_links) {
  auto file = open_regular_file(path, follow_links);
  if (!file) return std::unexpected(std::move(file.error()));
  const int fd = file->fd.get();

  FileContents contents;
  contents.executable = is_executable(file->info);
  int read_error = 0;
  auto fill = [&](char* data, std::size_t size) {
    ssize_t got = read_up_to(fd, data, size);
    if (got < 0) {
      read_error = errno;
      return std::size_t{0};
    }
    return static_cast<std::size_t>(got);
  };
  auto expected_size = static_cast<std::size_t>(file->info.st_size > 0 ? file->info.st_size : 0);
  contents.bytes.resize_and_overwrite(expected_size, fill);
  // A file that grew since fstat, or that reports no size, is read on to its
  // end; the probe keeps the common case to one extra read of nothing.
  if (read_error == 0 && contents.bytes.size() == expected_size) {
    char probe[64 * 1024];
    for (;;) {
      ssize_t got = read_up_to(fd, probe, sizeof probe);
      if (got < 0) read_error = errno;
      if (got <= 0) break;
      contents.bytes.append(probe, static_cast<std::size_t>(got));
    }
  }
  if (read_error != 0) return std::unexpected(io_failure(read_error));
  return contents;
}

std::expected<FileDigest, FileReadError> digest_whole_file(const std::string& path, Sha256& digest,
                                                           std::span<char> buffer) {
  auto file = open_regular_file(path, /*follow_links=*/false);
  if (!file) return std::unexpected(std::move(file.error()));
  for (;;) {
    ssize_t got = read_up_to(file->fd.get(), buffer.data(), buffer.size());
    if (got < 0) {
      const int code = errno;
      (void)digest.finish_hex();  // leaves the context ready for the next file
      return std::unexpected(io_failure(code));
    }
    digest.update({buffer.data(), static_cast<std::size_t>(got)});
    if (static_cast<std::size_t>(got) < buffer.size()) break;  // the end of the file
  }
  return FileDigest{digest.finish_hex(), is_executable(file->info)};
}

}  // namespace tarnhold
