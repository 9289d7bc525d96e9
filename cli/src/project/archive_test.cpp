/*
 * Tests the archive code at three levels: header blocks compared field by field, whole entries
 * written into an in-memory sink, and compressed output read back with zstd. Offsets and lengths
 * are spelled out as numbers instead of being taken from the code under test, so a shifted field
 * shows up as a failure. The helpers at the top cut out fields, build NUL runs and recompute
 * checksums for the header tests.
 */
#include "project/archive.hpp"

#include <gtest/gtest.h>
#include <zstd.h>

#include <random>
#include <string>

namespace tarnhold {
namespace {

// Copies exactly the given length, NULs included, so comparisons also cover a field's padding.
std::string field(const ArchiveBlock& block, std::size_t offset, std::size_t length) {
  return std::string(block.data() + offset, length);
}

std::string zeros(std::size_t n) {
  return std::string(n, '\0');
}

// The stored checksum must equal the sum of all bytes with its field as blanks.
void expect_checksum(const ArchiveBlock& block) {
  unsigned sum = 0;
  for (std::size_t i = 0; i < kArchiveBlock; ++i)
    sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(block[i]);
  // Seven octal digits and the NUL from snprintf fill the eight bytes exactly.
  char expected[8];
  std::snprintf(expected, sizeof expected, "%07o", sum);
  EXPECT_EQ(field(block, 148, 8), std::string(expected, 7) + '\0');
}

ArchiveBlock only_header(const ArchiveEntryHeader& entry) {
  auto blocks = archive_header_blocks(entry);
  EXPECT_EQ(blocks.size(), 1u) << entry.path;
  // EXPECT_EQ does not stop the test, so an empty result must be caught here: front() on an empty
  // vector is undefined.
  return blocks.empty() ? ArchiveBlock{} : blocks.front();
}

TEST(ArchiveHeader, DirectoryFieldsByteForByte) {
  ArchiveBlock h = only_header({"data", ArchiveEntryKind::Directory, 0, false});
  EXPECT_EQ(field(h, 0, 100), "data" + zeros(96));
  EXPECT_EQ(field(h, 100, 8), std::string("0000755\0", 8));
  // An entry's own header leaves both owner fields as NULs, not as octal zeros.
  EXPECT_EQ(field(h, 108, 16), zeros(16));  // uid, gid
  EXPECT_EQ(field(h, 124, 12), std::string("00000000000\0", 12));
  EXPECT_EQ(field(h, 136, 12), std::string("00000000000\0", 12));
  EXPECT_EQ(h[156], '5');
  EXPECT_EQ(field(h, 157, 100), zeros(100));  // linkname
  EXPECT_EQ(field(h, 257, 6), std::string("ustar\0", 6));
  EXPECT_EQ(field(h, 263, 2), "00");
  // Bytes 265 to 511, which include the prefix field at 345; it is empty for so short a path.
  EXPECT_EQ(field(h, 265, 247), zeros(247));  // uname .. padding
  expect_checksum(h);
}

TEST(ArchiveHeader, FileModeSizeAndType) {
  struct Case {
    bool executable;
    std::uint64_t size;
    std::string mode, size_field;
  };
  // 1234 is 2322 in octal, and the last case is the largest size that eleven octal digits can
  // hold. The explicit lengths keep the trailing NULs in the strings.
  const Case cases[] = {
      {true, 1234, std::string("0000755\0", 8), std::string("00000002322\0", 12)},
      {false, 0, std::string("0000644\0", 8), std::string("00000000000\0", 12)},
      {false, (std::uint64_t{1} << 33) - 1, std::string("0000644\0", 8),
       std::string("77777777777\0", 12)},
  };
  for (const auto& c : cases) {
    ArchiveBlock h = only_header({"src/run.sh", ArchiveEntryKind::File, c.size, c.executable});
    EXPECT_EQ(field(h, 100, 8), c.mode);
    EXPECT_EQ(field(h, 124, 12), c.size_field);
    EXPECT_EQ(h[156], '0');
    expect_checksum(h);
  }
}

TEST(ArchiveHeader, SizesFrom8GiBAreBase256) {
  std::uint64_t size = (std::uint64_t{1} << 33) + 0x0102;
  ArchiveBlock h = only_header({"big", ArchiveEntryKind::File, size, false});
  // The marker byte and three zeros come first, then 0x0000000200000102 with its highest byte
  // first.
  EXPECT_EQ(field(h, 124, 12), std::string("\x80\0\0\0\0\0\0\x02\0\0\x01\x02", 12));
  expect_checksum(h);
}

TEST(ArchiveHeader, LongPathsSplitAtTheLongestPrefix) {
  struct Case {
    std::string path, prefix, name;
  };
  // The first case fits the name field whole. In the second the last slash is at 151, within
  // reach, leaving a 90-byte name. In the third the slashes are at 150 and 161, so the name keeps
  // a slash of its own.
  const std::string a140(140, 'a'), a150(150, 'a');
  const Case cases[] = {
      {std::string(100, 'n'), "", std::string(100, 'n')},
      {a140 + "/" + std::string(10, 'b') + "/" + std::string(90, 'c'),
       a140 + "/" + std::string(10, 'b'), std::string(90, 'c')},
      // The last "/" lies past 155 bytes: the split moves to an earlier one.
      {a150 + "/" + std::string(10, 'b') + "/c", a150, std::string(10, 'b') + "/c"},
  };
  for (const auto& c : cases) {
    ArchiveBlock h = only_header({c.path, ArchiveEntryKind::File, 1, false});
    EXPECT_EQ(field(h, 0, 100), c.name + zeros(100 - c.name.size()));
    EXPECT_EQ(field(h, 345, 155), c.prefix + zeros(155 - c.prefix.size()));
    expect_checksum(h);
  }
}

TEST(ArchiveHeader, UnsplittablePathsGetALongNameEntry) {
  // The first path has no slash at all; the second has one, but the name after it is one byte too
  // long.
  for (const std::string& path : {std::string(150, 'x'), "d/" + std::string(101, 'y')}) {
    auto blocks = archive_header_blocks({path, ArchiveEntryKind::File, 7, true});
    ASSERT_EQ(blocks.size(), 3u);
    const ArchiveBlock& link = blocks[0];
    EXPECT_EQ(field(link, 0, 100), "././@LongLink" + zeros(87));
    EXPECT_EQ(field(link, 100, 8), std::string("0000644\0", 8));
    EXPECT_EQ(field(link, 108, 8), std::string("0000000\0", 8));
    EXPECT_EQ(field(link, 116, 8), std::string("0000000\0", 8));
    char size[13];
    // The NUL is counted too: the 150-byte path gives 151, which is 227 in octal.
    std::snprintf(size, sizeof size, "%011zo", path.size() + 1);
    EXPECT_EQ(field(link, 124, 12), std::string(size, 11) + '\0');
    EXPECT_EQ(field(link, 136, 12), std::string("00000000000\0", 12));
    EXPECT_EQ(link[156], 'L');
    // Magic and version together. The long-name entry uses the GNU form with two blanks, while the
    // entry's own header below uses the ustar form.
    EXPECT_EQ(field(link, 257, 8), std::string("ustar  \0", 8));
    expect_checksum(link);
    EXPECT_EQ(field(blocks[1], 0, 512), path + zeros(512 - path.size()));
    const ArchiveBlock& own = blocks[2];
    // The own header carries only the cut path, so a reader depends on the long-name entry for the
    // rest.
    EXPECT_EQ(field(own, 0, 100), path.substr(0, 100));
    EXPECT_EQ(field(own, 100, 8), std::string("0000755\0", 8));
    // The literal is in two pieces because "\000" in one piece would be read as a single octal
    // escape.
    EXPECT_EQ(field(own, 257, 8), std::string("ustar\0"
                                              "00",
                                              8));
    expect_checksum(own);
  }
}

TEST(ArchiveHeader, LongNameDataTakesWholeBlocksWithItsNul) {
  // 511 bytes and the NUL fill one block exactly; 512 need a second one.
  EXPECT_EQ(archive_header_blocks({std::string(511, 'z'), ArchiveEntryKind::File, 0, false}).size(),
            3u);
  auto blocks = archive_header_blocks({std::string(512, 'z'), ArchiveEntryKind::File, 0, false});
  ASSERT_EQ(blocks.size(), 4u);
  // Block 2 is the second name block. The path has filled the first, so this one holds just the
  // NUL and padding.
  EXPECT_EQ(field(blocks[2], 0, 512), zeros(512));
}

// Collects what is written and refuses once writes_left_ reaches zero, keeping nothing of the
// refused bytes. The default allows more writes than the tests that leave it alone need.
class StringSink : public ArchiveSink {
 public:
  std::expected<void, IoError> write(std::string_view bytes) override {
    if (writes_left_ == 0) return std::unexpected(IoError::other("refused"));
    --writes_left_;
    bytes_ += bytes;
    return {};
  }
  std::string bytes_;
  int writes_left_ = 1000;
};

TEST(ArchiveWriter, EntriesArePaddedAndTheEndIsTwoZeroBlocks) {
  StringSink sink;
  ArchiveWriter writer(sink);
  std::string contents(700, 'c'), exact(512, 'e');
  ASSERT_TRUE(writer.append_directory("d"));
  ASSERT_TRUE(writer.append_file("d/f", contents, false));
  ASSERT_TRUE(writer.append_file("d/g", exact, true));
  ASSERT_TRUE(writer.append_file("d/empty", "", false));
  ASSERT_TRUE(writer.end());

  const std::string& out = sink.bytes_;
  // In order: the directory header; a header with 700 bytes padded to 1024; a header with 512
  // bytes and no padding; a header for the empty file; the two end blocks. The entries therefore
  // start at 0, 512, 2048 and 3072, and the end at 3584.
  ASSERT_EQ(out.size(), 512u + (512 + 1024) + (512 + 512) + 512 + 1024);
  EXPECT_EQ(out[156], '5');
  EXPECT_EQ(out.substr(512, 3), std::string("d/f"));
  EXPECT_EQ(out.substr(1024, 700), contents);
  EXPECT_EQ(out.substr(1024 + 700, 324), std::string(324, '\0'));
  EXPECT_EQ(out.substr(2048, 3), std::string("d/g"));
  EXPECT_EQ(out.substr(2560, 512), exact);
  EXPECT_EQ(out.substr(3072, 7), std::string("d/empty"));
  EXPECT_EQ(out.substr(3584), std::string(1024, '\0'));
}

TEST(ArchiveWriter, TheFirstRefusedWriteEndsTheEntry) {
  StringSink sink;
  sink.writes_left_ = 1;  // the header only
  ArchiveWriter writer(sink);
  auto appended = writer.append_file("f", std::string(10, 'x'), false);
  ASSERT_FALSE(appended);
  EXPECT_EQ(appended.error().text(), "refused");
  // The contents were refused, so no padding followed and the sink holds the header block alone.
  EXPECT_EQ(sink.bytes_.size(), kArchiveBlock);
}

// Feeds the input in cuts of the given size, the last one possibly shorter. The piece must not be
// zero, or the loop would not advance; empty input leads straight to finish().
CompressedArchive compress_in_pieces(std::string_view input, std::size_t piece) {
  auto compressor = ArchiveCompressor::create(input.size());
  EXPECT_TRUE(compressor.has_value());
  for (std::size_t at = 0; at < input.size(); at += piece)
    EXPECT_TRUE((*compressor)->write(input.substr(at, piece)));
  auto result = (*compressor)->finish();
  EXPECT_TRUE(result.has_value());
  return result ? std::move(*result) : CompressedArchive{};
}

// The generator has a fixed seed, so every call returns the same input. The text compresses well
// and the random bytes hardly at all, so the output is far larger than the 32 KiB buffer and
// passes through it in many rounds.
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
  // The first frame being as long as the whole output shows that nothing follows it.
  EXPECT_EQ(ZSTD_findFrameCompressedSize(archive.bytes.data(), archive.bytes.size()),
            archive.bytes.size());
  EXPECT_EQ(ZSTD_getFrameContentSize(archive.bytes.data(), archive.bytes.size()),
            ZSTD_CONTENTSIZE_UNKNOWN);
  std::string back(input.size(), '\0');
  EXPECT_EQ(ZSTD_decompress(back.data(), back.size(), archive.bytes.data(), archive.bytes.size()),
            input.size());
  EXPECT_EQ(back, input);
  // The digest built up chunk by chunk must match one taken over the finished bytes.
  EXPECT_EQ(archive.digest, sha256_hex(archive.bytes));
}

// Feeding the archive entry by entry must give the bytes of feeding it whole.
TEST(ArchiveCompressor, OutputDoesNotDependOnHowTheInputIsCut) {
  const std::string input = mixed_input();
  std::string whole = compress_in_pieces(input, input.size()).bytes;
  // 512 is the size of a tar block, and 4099 is no multiple of it, so those cuts drift across
  // block borders.
  for (std::size_t piece : {std::size_t{512}, std::size_t{4099}, std::size_t{200000}})
    EXPECT_EQ(compress_in_pieces(input, piece).bytes, whole) << piece;
}

TEST(ArchiveCompressor, EmptyInputIsAnEmptyFrame) {
  // No write() happens here; finish() alone has to produce the frame.
  CompressedArchive archive = compress_in_pieces("", 1);
  ASSERT_FALSE(archive.bytes.empty());
  EXPECT_EQ(ZSTD_findFrameCompressedSize(archive.bytes.data(), archive.bytes.size()),
            archive.bytes.size());
  // Gives zstd a valid pointer although the capacity passed is zero.
  char none;
  EXPECT_EQ(ZSTD_decompress(&none, 0, archive.bytes.data(), archive.bytes.size()), 0u);
}

}  // namespace
}  // namespace tarnhold
