/*
 * Lists a directory tree entry by entry, refuses what a source may not hold, and hashes the files
 * it keeps. The walk takes a directory from a stack, lists it completely, then passes its entries
 * through a fixed chain of checks that skips an entry, fails the whole walk, stacks a directory or
 * reads a file. Files are opened and checked through one helper, whether they are read whole or
 * hashed in pieces. The hash context is shared by the files of one walk, so it must be finished
 * for one file before the next one starts.
 */
#include "project/source_tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "common/debug_quote.hpp"
#include "common/expected.hpp"
#include "common/file_descriptor.hpp"
#include "common/utf8.hpp"

namespace tarnhold {
namespace {

enum class SourceEntryType { Unknown, Directory, Regular, Other };

struct DirectoryEntry {
  std::string name;
  SourceEntryType type;  // as the listing reports it; Unknown when it reports none
};

struct CloseDirectory {
  void operator()(DIR* directory) const { ::closedir(directory); }
};
using DirectoryHandle = std::unique_ptr<DIR, CloseDirectory>;

SourceEntryType type_from_listing(unsigned char type) {
  switch (type) {
    case DT_UNKNOWN:
      return SourceEntryType::Unknown;
    case DT_DIR:
      return SourceEntryType::Directory;
    case DT_REG:
      return SourceEntryType::Regular;
    // Symbolic links land here as well as pipes, sockets and devices, so the walk refuses a link
    // that is not ignored instead of following it.
    default:
      return SourceEntryType::Other;
  }
}

// Every entry of the directory but "." and "..", in the order the file system
// lists them; the directory is closed again before this returns.
std::expected<std::vector<DirectoryEntry>, IoError> list_directory(const std::string& path) {
  DirectoryHandle directory(::opendir(path.c_str()));
  if (!directory) return std::unexpected(IoError::from_errno(errno));
  std::vector<DirectoryEntry> entries;
  for (;;) {
    // readdir returns null both at the end and on failure, and leaves errno alone at the end, so
    // errno has to be zero before the call to tell the two apart.
    errno = 0;
    const dirent* entry = ::readdir(directory.get());
    if (entry == nullptr) {
      if (errno != 0) return std::unexpected(IoError::from_errno(errno));
      return entries;
    }
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    // The name is copied because the next readdir may overwrite the entry.
    entries.push_back({std::string(name), type_from_listing(entry->d_type)});
  }
}

// The type of the entry itself, a symbolic link not being followed.
std::expected<SourceEntryType, IoError> entry_type_without_following(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return std::unexpected(IoError::from_errno(errno));
  if (S_ISDIR(info.st_mode)) return SourceEntryType::Directory;
  if (S_ISREG(info.st_mode)) return SourceEntryType::Regular;
  return SourceEntryType::Other;
}

// `parent` joined with one more segment, the way paths join.
std::string join_path(std::string_view parent, std::string_view name) {
  std::string joined;
  joined.reserve(parent.size() + 1 + name.size());
  joined += parent;
  if (!parent.empty() && !parent.ends_with('/')) joined += '/';
  joined += name;
  return joined;
}

// Reads into `data` until it is full or the file ends; -1 and errno on failure.
ssize_t read_up_to(int fd, char* data, std::size_t size) {
  // Short reads are continued, so a count below `size` means the end of the file;
  // digest_whole_file relies on that to stop.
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
  // With O_NOFOLLOW the open itself fails on a link in the last segment, so that case is reported
  // as an I/O error and not as `not_regular`.
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (follow_links ? 0 : O_NOFOLLOW);
  OpenedFile file{FileDescriptor(::open(path.c_str(), flags))};
  if (!file.fd.valid()) return std::unexpected(io_failure(errno));
  // Asked of the open descriptor, not the path, so type, size and mode belong to the very file
  // that is read even if the path is replaced meanwhile.
  if (::fstat(file.fd.get(), &file.info) != 0) return std::unexpected(io_failure(errno));
  if (!S_ISREG(file.info.st_mode)) return std::unexpected(FileReadError{true, {}});
  return file;
}

bool is_executable(const struct stat& info) {
  return (info.st_mode & 0111) != 0;
}

bool is_allowed_byte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

// The text of the first rule that `segment` breaks, or nullopt.
std::optional<std::string_view> segment_violation(std::string_view segment) {
  // These checks come before the byte check because dots and letters are allowed bytes and would
  // pass it. A name such as ".gitignore" matches none of them and passes.
  if (segment.empty() || segment == "." || segment == "..") return "has an empty, . or .. segment";
  if (segment == ".git") return "has a .git segment";
  if (!std::all_of(segment.begin(), segment.end(), is_allowed_byte))
    return "must use only A-Za-z0-9._- and /";
  return std::nullopt;
}

std::optional<std::string> first_violation(std::string_view path) {
  if (path.empty() || path.size() > kMaxSourcePathBytes)
    return fmt::format("must have 1 to {} bytes", kMaxSourcePathBytes);
  if (path.front() == '/') return "must be relative";
  // Cuts at every slash, so "a//b" gives an empty middle segment and "a/" an empty last one:
  // `start` is then 2, the length, where substr still returns an empty view.
  for (std::size_t start = 0;;) {
    std::size_t end = path.find('/', start);
    auto segment = path.substr(start, end == std::string_view::npos ? end : end - start);
    if (auto rule = segment_violation(segment)) return std::string(*rule);
    if (end == std::string_view::npos) return std::nullopt;
    start = end + 1;
  }
}

}  // namespace

std::expected<FileContents, FileReadError> read_whole_file(const std::string& path,
                                                           bool follow_links) {
  auto file = open_regular_file(path, follow_links);
  TRY(file);
  const int fd = file->fd.get();

  FileContents contents;
  contents.executable = is_executable(file->info);
  // The callback can only return how many bytes to keep, so a failure is carried out through this
  // variable, with 0 bytes kept.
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
    // If fstat gave 100 bytes and the file now has 150, the fill takes 100, the first pass appends
    // 50 and the second reads nothing. A file that shrank falls short of the expected size and
    // skips this loop.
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
  TRY(file);
  // `buffer` must not be empty, since the loop ends on a read shorter than it. With 128 KiB, a 300
  // KiB file takes reads of 128, 128 and 44 KiB; one of exactly 128 KiB takes a second read of
  // nothing.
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

std::optional<std::string> path_rule_violation(std::string_view relative_path) {
  auto rule = first_violation(relative_path);
  if (!rule) return std::nullopt;
  return fmt::format("file path {} {}", debug_quote(relative_path), *rule);
}

namespace {

// Large enough that reading costs little beside hashing, small enough to stay
// in the processor's caches.
constexpr std::size_t kDigestBufferSize = 128 * 1024;

struct PendingDirectory {
  std::string full_path;
  std::string prefix;  // "" for the source directory, else its relative path and "/"
};

PackError read_failure(const std::string& full_path, FileReadError error) {
  if (error.not_regular)
    return PackError::invalid(full_path, std::string(kOnlyFilesAndDirectories));
  return PackError::io(full_path, std::move(error.io));
}

// Serves a single run, which moves the entries out at the end. It keeps references to the rules
// and options, so both must outlive it.
class SourceTreeWalk {
 public:
  SourceTreeWalk(const IgnoreRules& rules, const WalkOptions& options)
      : rules_(rules), options_(options) {}

  std::expected<std::vector<SourceEntry>, PackError> run(const std::filesystem::path& dir) {
    pending_.push_back({dir.native(), ""});
    while (!pending_.empty()) {
      // Moved out before the pop because visiting an entry may push onto the stack, which could
      // invalidate a reference into it. Taking from the back means the subdirectory stacked last
      // is walked first.
      PendingDirectory directory = std::move(pending_.back());
      pending_.pop_back();
      auto listed = list_directory(directory.full_path);
      if (!listed) return std::unexpected(PackError::io(directory.full_path, listed.error()));
      if (options_.after_listing) options_.after_listing(directory.full_path);
      for (const DirectoryEntry& entry : *listed) {
        if (auto failure = visit(directory, entry)) return std::unexpected(std::move(*failure));
      }
    }
    return std::move(entries_);
  }

 private:
  std::optional<PackError> visit(const PendingDirectory& directory, const DirectoryEntry& entry) {
    std::string full_path = join_path(directory.full_path, entry.name);
    // Comes before the ignore rules, so a name that is not UTF-8 fails the walk even if a rule
    // would have left it out.
    if (!is_valid_utf8(entry.name)) return PackError::invalid(full_path, "the name is not UTF-8");
    if (entry.name == ".git") return std::nullopt;
    std::string relative = directory.prefix + entry.name;

    SourceEntryType type = entry.type;
    if (type == SourceEntryType::Unknown) {
      auto read = entry_type_without_following(full_path);
      if (!read) return PackError::io(full_path, read.error());
      type = *read;
    }
    bool is_directory = type == SourceEntryType::Directory;
    // Excluding before the path and type checks lets an ignored link, socket or oddly named file
    // pass without an error. An excluded directory is never stacked, so nothing below it is
    // visited either.
    if (rules_.excludes(relative, is_directory)) return std::nullopt;
    if (auto violation = path_rule_violation(relative))
      return PackError::invalid(full_path, std::move(*violation));

    if (is_directory) {
      // The prefix is built before `relative` is moved into the entry on the next line. For "a/b"
      // it is "a/b/", to which a child's name is simply appended.
      pending_.push_back({full_path, relative + '/'});
      entries_.push_back({std::move(relative), true, {}, false, {}});
      return std::nullopt;
    }
    if (type != SourceEntryType::Regular)
      return PackError::invalid(full_path, std::string(kOnlyFilesAndDirectories));
    return options_.keep_contents ? keep_file(full_path, std::move(relative))
                                  : digest_file(full_path, std::move(relative));
  }

  std::optional<PackError> keep_file(const std::string& full_path, std::string relative) {
    auto file = read_whole_file(full_path, /*follow_links=*/false);
    if (!file) return read_failure(full_path, std::move(file.error()));
    // Hashed now, while the bytes are still in the processor's caches.
    digest_.update(file->bytes);
    entries_.push_back({std::move(relative), false, std::move(file->bytes), file->executable,
                        digest_.finish_hex()});
    return std::nullopt;
  }

  std::optional<PackError> digest_file(const std::string& full_path, std::string relative) {
    // Allocated at the first file and reused, so a walk that keeps contents never has it. It needs
    // no clearing, because just the part filled by a read is hashed.
    if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(kDigestBufferSize);
    auto file = digest_whole_file(full_path, digest_, {buffer_.get(), kDigestBufferSize});
    if (!file) return read_failure(full_path, std::move(file.error()));
    entries_.push_back({std::move(relative), false, {}, file->executable, std::move(file->hex)});
    return std::nullopt;
  }

  const IgnoreRules& rules_;
  const WalkOptions& options_;
  std::vector<PendingDirectory> pending_;
  std::vector<SourceEntry> entries_;
  Sha256 digest_;
  std::unique_ptr<char[]> buffer_;
};

}  // namespace

std::expected<std::vector<SourceEntry>, PackError> walk_source_tree(
    const std::filesystem::path& dir, const IgnoreRules& rules, const WalkOptions& options) {
  return SourceTreeWalk(rules, options).run(dir);
}

}  // namespace tarnhold
