#include "project/source_tree_walk.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/pack_test_support.hpp"

namespace tarnhold {
namespace {

using testing::TempDir;
using testing::write_file;

// Listed as a regular file, then replaced before it is opened: a named pipe
// (which a blocking open would wait on for ever) or a directory. Both ways of
// reading files must refuse it with the walk's reason for such entries.
TEST(SourceTreeWalk, AFileReplacedAfterItsListingIsRefused) {
  struct Replacement {
    const char* name;
    void (*make)(const std::filesystem::path&);
  };
  const Replacement replacements[] = {
      {"named pipe",
       [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }},
      {"directory", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); }},
  };
  for (const Replacement& replacement : replacements) {
    for (bool keep_contents : {true, false}) {
      SCOPED_TRACE(std::string(replacement.name) + (keep_contents ? ", kept" : ", digested"));
      TempDir dir;
      write_file(dir / "sub/victim", "regular when listed");
      const std::string sub = (dir / "sub").native();
      WalkOptions options{keep_contents, [&](std::string_view listed) {
                            if (listed != sub) return;
                            std::filesystem::remove(dir / "sub/victim");
                            replacement.make(dir / "sub/victim");
                          }};
      auto walked = walk_source_tree(dir.path(), IgnoreRules{}, options);
      ASSERT_FALSE(walked.has_value());
      EXPECT_EQ(walked.error().kind(), PackError::Kind::Invalid);
      EXPECT_EQ(walked.error().path(), dir / "sub/victim");
      EXPECT_EQ(walked.error().reason(), "a source holds only files and directories");
    }
  }
}

// The ignore file is looked at before it is opened; a pipe put in its place
// in between is refused, never waited on.
TEST(SourceTreeWalk, AnIgnoreFileReplacedByAPipeIsRefused) {
  TempDir dir;
  const auto pipe = dir / ".tarnholdignore";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  auto rules = IgnoreRules::read_file(pipe);
  ASSERT_FALSE(rules.has_value());
  EXPECT_EQ(rules.error().kind(), PackError::Kind::Invalid);
  EXPECT_EQ(rules.error().path(), pipe);
  EXPECT_EQ(rules.error().reason(), "a source holds only files and directories");
}

TEST(SourceTreeWalk, KeptOrDigestedTheEntriesAgree) {
  TempDir dir;
  write_file(dir / "flake.nix", "{}\n");
  write_file(dir / "bin/run", "#!/bin/sh\n", 0755);
  std::filesystem::create_directories(dir / "empty");
  auto kept = walk_source_tree(dir.path(), IgnoreRules{}, {true, {}});
  auto digested = walk_source_tree(dir.path(), IgnoreRules{}, {false, {}});
  ASSERT_TRUE(kept.has_value() && digested.has_value());
  ASSERT_EQ(kept->size(), 4u);
  ASSERT_EQ(digested->size(), kept->size());
  for (std::size_t i = 0; i < kept->size(); ++i) {
    const SourceEntry& a = (*kept)[i];
    const SourceEntry& b = (*digested)[i];
    EXPECT_EQ(a.path, b.path);
    EXPECT_EQ(a.directory, b.directory) << a.path;
    EXPECT_EQ(a.executable, b.executable) << a.path;
    EXPECT_EQ(a.contents_digest, b.contents_digest) << a.path;
    EXPECT_TRUE(b.contents.empty()) << a.path;
    if (a.path == "bin/run") {
      EXPECT_EQ(a.contents, "#!/bin/sh\n");
    }
  }
}

}  // namespace
}  // namespace tarnhold
