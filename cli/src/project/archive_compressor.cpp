/*
 * Compresses a stream with zstd in memory and hashes the compressed bytes as they come out, so the
 * archive and its digest are ready together without a second pass. `create` sets up the context,
 * `write` may then be called repeatedly, and `finish` closes the frame and gives the result.
 * `finish` must be the last call, because it frees the context and moves the output away.
 */
#include "project/archive_compressor.hpp"

#include <zstd.h>

namespace tarnhold {
namespace {

constexpr int kLevel = 9;

IoError zstd_error(std::size_t code) {
  return IoError::other(ZSTD_getErrorName(code));
}

}  // namespace

void ArchiveCompressor::Free::operator()(ZSTD_CCtx_s* context) const {
  ZSTD_freeCCtx(context);
}

std::expected<std::unique_ptr<ArchiveCompressor>, IoError> ArchiveCompressor::create(
    std::size_t expected_input) {
  std::unique_ptr<ArchiveCompressor> compressor(new ArchiveCompressor());
  compressor->context_.reset(ZSTD_createCCtx());
  if (!compressor->context_) return std::unexpected(IoError::other("out of memory for zstd"));
  ZSTD_CCtx* context = compressor->context_.get();
  std::size_t result = ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, kLevel);
  if (!ZSTD_isError(result)) result = ZSTD_CCtx_loadDictionary(context, nullptr, 0);
  if (ZSTD_isError(result)) return std::unexpected(zstd_error(result));
  // Address space only: pages are touched as output arrives, and the result
  // never has to be moved while it grows.
  compressor->compressed_.reserve(ZSTD_compressBound(expected_input));
  return compressor;
}

// Both the archive and the digest are fed here, which keeps the digest that of exactly the bytes
// collected.
void ArchiveCompressor::take_output(std::size_t length) {
  std::string_view chunk(buffer_.get(), length);
  compressed_ += chunk;
  digest_.update(chunk);
}

std::expected<void, IoError> ArchiveCompressor::write(std::string_view bytes) {
  ZSTD_inBuffer input{bytes.data(), bytes.size(), 0};
  // One call may take only part of the input, or take it all and give no output yet because zstd
  // holds data back. What it still holds comes out in `finish`.
  while (input.pos < input.size) {
    ZSTD_outBuffer output{buffer_.get(), kOutputBuffer, 0};
    std::size_t result = ZSTD_compressStream2(context_.get(), &output, &input, ZSTD_e_continue);
    if (ZSTD_isError(result)) return std::unexpected(zstd_error(result));
    take_output(output.pos);
  }
  return {};
}

std::expected<CompressedArchive, IoError> ArchiveCompressor::finish() {
  ZSTD_inBuffer input{nullptr, 0, 0};
  for (;;) {
    ZSTD_outBuffer output{buffer_.get(), kOutputBuffer, 0};
    // The result is the number of bytes still to be flushed, so anything above 0 means another
    // round with an emptied buffer.
    std::size_t remaining = ZSTD_compressStream2(context_.get(), &output, &input, ZSTD_e_end);
    if (ZSTD_isError(remaining)) {
      context_.reset();
      return std::unexpected(zstd_error(remaining));
    }
    take_output(output.pos);
    if (remaining == 0) break;
    // With bytes still due and none delivered, the loop would have no progress to rely on, so it
    // ends with an error.
    if (output.pos == 0) {
      context_.reset();
      return std::unexpected(IoError::other("incomplete frame"));
    }
  }
  context_.reset();
  return CompressedArchive{std::move(compressed_), digest_.finish_hex()};
}

}  // namespace tarnhold
