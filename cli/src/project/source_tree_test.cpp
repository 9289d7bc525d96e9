#include "project/source_tree.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <span>
#include <string>

#include "support/pack_test_support.hpp"

namespace tarnhold {
namespace {

using testing::ScratchDir;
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
      ScratchDir dir;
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
  ScratchDir dir;
  const auto pipe = dir / ".tarnholdignore";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  auto rules = IgnoreRules::read_file(pipe);
  ASSERT_FALSE(rules.has_value());
  EXPECT_EQ(rules.error().kind(), PackError::Kind::Invalid);
  EXPECT_EQ(rules.error().path(), pipe);
  EXPECT_EQ(rules.error().reason(), "a source holds only files and directories");
}

TEST(SourceTreeWalk, KeptOrDigestedTheEntriesAgree) {
  ScratchDir dir;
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

TEST(ReadWholeFile, ReadsEveryByteAndTheExecuteBits) {
  ScratchDir dir;
  std::string big(300000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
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
  auto read = read_whole_file("/proc/self/status", true);
  ASSERT_TRUE(read.has_value());
  EXPECT_NE(read->bytes.find("Name:"), std::string::npos);
  EXPECT_TRUE(read->bytes.ends_with('\n'));
}

TEST(ReadWholeFile, SymbolicLinksOnlyWhenAskedToFollow) {
  ScratchDir dir;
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
  ScratchDir dir;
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
  ScratchDir dir;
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

TEST(PathRules, FirstBrokenRuleGivesTheMessage) {
  struct Case {
    std::string path;
    std::optional<std::string> message;
  };
  const std::string chars = " must use only A-Za-z0-9._- and /";
  const std::string segment = " has an empty, . or .. segment";
  const Case cases[] = {
      {"src/main.rs", std::nullopt},
      {"A-Z_a.z-0.9/x", std::nullopt},
      {std::string(255, 'a'), std::nullopt},
      {std::string(256, 'a'),
       "file path \"" + std::string(256, 'a') + "\" must have 1 to 255 bytes"},
      {"", "file path \"\" must have 1 to 255 bytes"},
      {"/etc/passwd", "file path \"/etc/passwd\" must be relative"},
      {"a//b", "file path \"a//b\"" + segment},
      {"a/./b", "file path \"a/./b\"" + segment},
      {"../b", "file path \"../b\"" + segment},
      {"a/", "file path \"a/\"" + segment},
      {"x/.git/config", "file path \"x/.git/config\" has a .git segment"},
      // Each segment is checked whole before the next one.
      {"a b/../c", "file path \"a b/../c\"" + chars},
      {"../a b", "file path \"../a b\"" + segment},
      {".git/a b", "file path \".git/a b\" has a .git segment"},
      {".gitignore", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(path_rule_violation(c.path), c.message) << c.path;
}

TEST(PathRules, QuotedPathEscapesWhatCannotStand) {
  struct Case {
    std::string path;
    std::string quoted;
  };
  const Case cases[] = {
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"it's", "\"it's\""},
      {"a\tb\r\n", "\"a\\tb\\r\\n\""},
      {std::string("nul\0", 4), "\"nul\\0\""},
      {"del\x7F", "\"del\\u{7f}\""},
      {"e\xCC\x81", "\"e\\u{301}\""},  // a combining accent extends a grapheme
      {"\xC3\xA9t\xC3\xA9", "\"\xC3\xA9t\xC3\xA9\""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(path_rule_violation(c.path),
              "file path " + c.quoted + " must use only A-Za-z0-9._- and /")
        << c.path;
}

}  // namespace
}  // namespace tarnhold
