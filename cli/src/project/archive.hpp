#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/io.hpp"
#include "project/content_digest.hpp"

struct ZSTD_CCtx_s;

namespace tarnhold {

inline constexpr std::size_t kArchiveBlock = 512;
using ArchiveBlock = std::array<char, kArchiveBlock>;

enum class ArchiveEntryKind { File, Directory };

struct ArchiveEntryHeader {
  std::string_view path;  // relative, "/"-separated, no trailing "/"
  ArchiveEntryKind kind = ArchiveEntryKind::File;
  std::uint64_t size = 0;  // 0 for a directory
  bool executable = false;
};

// The header blocks that precede an entry's data: its ustar header, preceded
// by a GNU long-name entry (header and name blocks) when the path fits neither
// the name field nor a prefix split.
std::vector<ArchiveBlock> archive_header_blocks(const ArchiveEntryHeader& entry);

// Where the uncompressed archive bytes go, in order.
class ArchiveSink {
 public:
  virtual ~ArchiveSink() = default;
  virtual std::expected<void, IoError> write(std::string_view bytes) = 0;
};

// Writes a ustar archive with no owners and no times into a sink, entry by
// entry, so that the whole uncompressed archive never has to be held.
class ArchiveWriter {
 public:
  explicit ArchiveWriter(ArchiveSink& sink) : sink_(sink) {}

  std::expected<void, IoError> append_directory(std::string_view path);
  std::expected<void, IoError> append_file(std::string_view path, std::string_view contents,
                                           bool executable);
  // Two zero blocks and nothing after them.
  std::expected<void, IoError> end();

 private:
  ArchiveSink& sink_;
};

struct CompressedArchive {
  std::string bytes;   // one zstd frame
  std::string digest;  // SHA-256 of `bytes`, lowercase hex
};

// Compresses the archive as it is written: zstd level 9 with an empty
// dictionary, fed through the streaming interface without a size, the output
// passing through a 32 KiB buffer. Its errors are zstd's names for the codes.
class ArchiveCompressor final : public ArchiveSink {
 public:
  // `expected_input` only sizes the result buffer up front.
  static std::expected<std::unique_ptr<ArchiveCompressor>, IoError> create(
      std::size_t expected_input);

  std::expected<void, IoError> write(std::string_view bytes) override;
  // Ends the frame and frees the compression context.
  std::expected<CompressedArchive, IoError> finish();

 private:
  struct Free {
    void operator()(ZSTD_CCtx_s* context) const;
  };
  static constexpr std::size_t kOutputBuffer = 32 * 1024;

  ArchiveCompressor() = default;
  void take_output(std::size_t length);

  std::unique_ptr<ZSTD_CCtx_s, Free> context_;
  std::unique_ptr<char[]> buffer_ = std::make_unique<char[]>(kOutputBuffer);
  std::string compressed_;
  Sha256 digest_;
};

}  // namespace tarnhold
