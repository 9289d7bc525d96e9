/*
 * Checks that the compressor yields one zstd frame that restores its input, along with the SHA-256
 * of that frame. The tests share a helper that creates a compressor, writes the input in pieces
 * and finishes it. They compare the result with zstd's own one-shot functions and with a second
 * run cut differently.
 */
#include "project/archive_compressor.hpp"

#include <gtest/gtest.h>
#include <zstd.h>

#include <random>

namespace tarnhold {
namespace {

// `substr` shortens the last piece to what is left, and an empty input makes no `write` call at
// all. `piece` must not be 0, or the loop would not advance.
CompressedArchive compress_in_pieces(std::string_view input, std::size_t piece) {
  auto compressor = ArchiveCompressor::create(input.size());
  EXPECT_TRUE(compressor.has_value());
  for (std::size_t at = 0; at < input.size(); at += piece)
    EXPECT_TRUE((*compressor)->write(input.substr(at, piece)));
  auto result = (*compressor)->finish();
  EXPECT_TRUE(result.has_value());
  return result ? std::move(*result) : CompressedArchive{};
}

// The fixed seed gives the same bytes on each call. The repeated lines compress well and the
// 300000 random bytes hardly at all, so the output fills the 32 KiB buffer several times.
std::string mixed_input() {
  std::mt19937 random(7);
  std::string input;
  for (int i = 0; i < 40000; ++i) input += "line " + std::to_string(i % 977) + " of some text\n";
  for (int i = 0; i < 300000; ++i) input += static_cast<char>(random());
  return input;
}

TEST(ArchiveCompressor, OneFrameOfTheInputWithoutAnnouncedSize) {
  const std::string input = mixed_input();
  CompressedArchive archive = compress_in_pieces(input, 1 << 20);
  // Equality rules out trailing bytes and a second frame.
  EXPECT_EQ(ZSTD_findFrameCompressedSize(archive.bytes.data(), archive.bytes.size()),
            archive.bytes.size());
  EXPECT_EQ(ZSTD_getFrameContentSize(archive.bytes.data(), archive.bytes.size()),
            ZSTD_CONTENTSIZE_UNKNOWN);
  std::string back(input.size(), '\0');
  EXPECT_EQ(ZSTD_decompress(back.data(), back.size(), archive.bytes.data(), archive.bytes.size()),
            input.size());
  EXPECT_EQ(back, input);
  EXPECT_EQ(archive.digest, sha256_hex(archive.bytes));
}

// Feeding the archive entry by entry must give the bytes of feeding it whole.
TEST(ArchiveCompressor, OutputDoesNotDependOnHowTheInputIsCut) {
  const std::string input = mixed_input();
  std::string whole = compress_in_pieces(input, input.size()).bytes;
  for (std::size_t piece : {std::size_t{512}, std::size_t{4099}, std::size_t{200000}})
    EXPECT_EQ(compress_in_pieces(input, piece).bytes, whole) << piece;
}

TEST(ArchiveCompressor, EmptyInputIsAnEmptyFrame) {
  CompressedArchive archive = compress_in_pieces("", 1);
  ASSERT_FALSE(archive.bytes.empty());
  EXPECT_EQ(ZSTD_findFrameCompressedSize(archive.bytes.data(), archive.bytes.size()),
            archive.bytes.size());
  char none;
  EXPECT_EQ(ZSTD_decompress(&none, 0, archive.bytes.data(), archive.bytes.size()), 0u);
}

}  // namespace
}  // namespace tarnhold
