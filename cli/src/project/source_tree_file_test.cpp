/*
 * Tests reading a file whole: contents and execute bits of ordinary files, files whose reported
 * length is too small, and the choice between following and refusing a symbolic link.
 */
#include "project/source_tree_file.hpp"

#include <gtest/gtest.h>

#include "project/pack_test_support.hpp"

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
  // Opening with O_NOFOLLOW reports a link in the last segment as ELOOP, which is error 40 on
  // Linux.
  EXPECT_EQ(refused.error().text(), "Too many levels of symbolic links (os error 40)");
  auto followed = read_whole_file((dir / "link").string(), true);
  ASSERT_TRUE(followed.has_value());
  EXPECT_EQ(followed->bytes, "t");
  EXPECT_EQ(read_whole_file((dir / "none").string(), true).error().text(),
            "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace tarnhold
