/*
 * Runs the writer against a sink that collects bytes in memory and can refuse writes after a set
 * number. One test checks the layout of a whole archive, the other that an error stops an entry
 * and reaches the caller.
 */
#include "project/archive_writer.hpp"

#include <gtest/gtest.h>

#include "project/archive_header.hpp"

namespace tarnhold {
namespace {

class StringSink : public ArchiveSink {
 public:
  std::expected<void, IoError> write(std::string_view bytes) override {
    // The limit counts calls, not bytes; a refused call stores nothing.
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
  // The directory is one header; 700 bytes take two data blocks, 512 bytes take one, and the empty
  // file none. With the end blocks that makes 4608 bytes.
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
  // Neither contents nor padding followed the header.
  EXPECT_EQ(sink.bytes_.size(), kArchiveBlock);
}

}  // namespace
}  // namespace tarnhold
