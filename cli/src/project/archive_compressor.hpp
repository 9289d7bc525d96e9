#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "common/io.hpp"
#include "project/archive_writer.hpp"
#include "project/content_digest.hpp"

struct ZSTD_CCtx_s;

namespace tarnhold {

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
