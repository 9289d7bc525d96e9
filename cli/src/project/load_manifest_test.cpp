/*
 * Tests manifest loading on real files, each test in its own temporary directory. Most cases
 * provoke one failure and compare the whole message, path included.
 */
#include "project/load_manifest.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace tarnhold {
namespace {

class LoadManifestTest : public testing::Test {
 protected:
  // The process id and the test name together keep tests that run at the same time out of each
  // other's directory.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("load_manifest_" + std::to_string(::getpid()) + "_" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path write(const std::string& name, std::string_view content) {
    std::filesystem::path path = dir_ / name;
    // The temporary stream closes at the end of this statement, so the content is written out
    // before the path is returned.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  // An unexpected success gives "<loaded>", which then shows up as a mismatch in the caller's
  // comparison.
  std::string error_of(const std::filesystem::path& path) {
    std::expected<Manifest, AppError> loaded = load_manifest(path);
    if (loaded) return "<loaded>";
    EXPECT_EQ(loaded.error().kind(), AppError::Kind::Context);
    return loaded.error().text();
  }

  std::filesystem::path dir_;
};

TEST_F(LoadManifestTest, LoadsAFile) {
  std::expected<Manifest, AppError> loaded =
      load_manifest(write("tarnhold.yaml", "disks:\n  data:\n    size_gib: 10\n"));
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->disks.at("data").size_gib, 10u);
}

TEST_F(LoadManifestTest, ErrorsNameThePathAsGiven) {
  const std::filesystem::path missing = dir_ / "missing.yaml";
  EXPECT_EQ(error_of(missing), missing.string() + ": No such file or directory (os error 2)");
  const std::filesystem::path bad_utf8 = write("bad.yaml", "vms: \xff\n");
  EXPECT_EQ(error_of(bad_utf8), bad_utf8.string() + ": stream did not contain valid UTF-8");
  // Column 6 is the "~" itself, after the five characters of "vms: ".
  const std::filesystem::path bad_yaml = write("t.yaml", "vms: ~\n");
  EXPECT_EQ(
      error_of(bad_yaml),
      bad_yaml.string() + ": vms: invalid type: unit value, expected a map at line 1 column 6");
  // A directory stands in for a file that exists but cannot be read.
  EXPECT_EQ(error_of(dir_), dir_.string() + ": Is a directory (os error 21)");
}

// The name holds the lone byte FF, which the message shows as U+FFFD, the bytes EF BF BD.
TEST_F(LoadManifestTest, PathThatIsNotUtf8IsShownWithReplacement) {
  const std::filesystem::path path = write("bad\xff.yaml", "~");
  EXPECT_EQ(error_of(path), (dir_ / "bad\xEF\xBF\xBD.yaml").string() +
                                ": invalid type: unit value, expected struct Manifest");
}

}  // namespace
}  // namespace tarnhold
