#include "project/source_tree_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <span>

#include "support/pack_test_support.hpp"

namespace tarnhold {
namespace {

using testing::TempDir;
using testing::write_file;

TEST(ReadWholeFile, ReadsEveryByteAndTheExecuteBits) {
  TempDir dir;
  std::string big(300000, '\0');
  // The byte values repeat only every 256 positions, so most lost, doubled or shifted stretches
  // would show.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  // Mode 0750 sets execute bits for owner and group, while 0600 below sets none.
  write_file(dir / "big", big, 0750);
  write_file(dir / "empty", "", 0600);
  auto read = read_whole_file((dir / "big").string(), false);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->bytes, big);
  EXPECT_TRUE(read->executable);
  auto empty = read_whole_file((dir / "empty").string(), false);
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->bytes, "");
  EXPECT_FALSE(empty->executable);
}

// Such files report a length of 0 and still have contents.
TEST(ReadWholeFile, ReadsOnPastTheReportedLength) {
  // Needs a Linux /proc. Links are followed here, so /proc/self may lead to the current process.
  auto read = read_whole_file("/proc/self/status", true);
  ASSERT_TRUE(read.has_value());
  EXPECT_NE(read->bytes.find("Name:"), std::string::npos);
  EXPECT_TRUE(read->bytes.ends_with('\n'));
}

TEST(ReadWholeFile, SymbolicLinksOnlyWhenAskedToFollow) {
  TempDir dir;
  write_file(dir / "target", "t");
  std::filesystem::create_symlink("target", dir / "link");
  auto refused = read_whole_file((dir / "link").string(), false);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().io.text(), "Too many levels of symbolic links (os error 40)");
  auto followed = read_whole_file((dir / "link").string(), true);
  ASSERT_TRUE(followed.has_value());
  EXPECT_EQ(followed->bytes, "t");
  EXPECT_EQ(read_whole_file((dir / "none").string(), true).error().io.text(),
            "No such file or directory (os error 2)");
}

// A named pipe without a writer would block a plain open for ever; neither a
// pipe nor a directory is taken for a file, also through a link.
TEST(ReadWholeFile, RefusesWhatIsNotARegularFileWithoutWaiting) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
  std::filesystem::create_directories(dir / "sub");
  std::filesystem::create_symlink("pipe", dir / "to-pipe");
  const std::pair<const char*, bool> cases[] = {
      {"pipe", false}, {"sub", false}, {"to-pipe", true}, {"pipe", true}};
  for (const auto& [name, follow] : cases) {
    auto read = read_whole_file((dir / name).string(), follow);
    ASSERT_FALSE(read.has_value()) << name;
    EXPECT_TRUE(read.error().not_regular) << name;
  }
  Sha256 digest;
  char buffer[16];
  auto hashed = digest_whole_file((dir / "pipe").string(), digest, buffer);
  ASSERT_FALSE(hashed.has_value());
  EXPECT_TRUE(hashed.error().not_regular);
}

// The digest through a small buffer, at and around its length, equals the
// digest of the bytes read whole; a failure leaves the context clean.
TEST(DigestWholeFile, EqualsTheDigestOfTheWholeContents) {
  TempDir dir;
  Sha256 digest;
  char buffer[64];
  for (std::size_t size : {0, 1, 63, 64, 65, 128, 1000}) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 13 + size);
    const auto path = dir / ("f" + std::to_string(size));
    write_file(path, bytes, size % 2 ? 0755 : 0644);
    auto hashed = digest_whole_file(path.string(), digest, buffer);
    ASSERT_TRUE(hashed.has_value()) << size;
    EXPECT_EQ(hashed->hex, sha256_hex(bytes)) << size;
    EXPECT_EQ(hashed->executable, size % 2 == 1) << size;
  }
  std::filesystem::create_symlink("f1", dir / "link");
  auto refused = digest_whole_file((dir / "link").string(), digest, buffer);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().io.text(), "Too many levels of symbolic links (os error 40)");
  // Reading this file fails at once (address 0 is never mapped); the failure
  // is an I/O error, and the next file's digest starts afresh.
  auto unreadable = digest_whole_file("/proc/self/mem", digest, buffer);
  ASSERT_FALSE(unreadable.has_value());
  EXPECT_FALSE(unreadable.error().not_regular);
  EXPECT_EQ(unreadable.error().io.text(), "Input/output error (os error 5)");
  write_file(dir / "after", "after");
  EXPECT_EQ(digest_whole_file((dir / "after").string(), digest, buffer)->hex, sha256_hex("after"));
}

}  // namespace
}  // namespace tarnhold
