/*
 * Tests the three path helpers: telling digests from paths, joining a source to the manifest's
 * folder, and resolving a path to its canonical form. The first two work on text alone, while the
 * last two tests build real files and links in a temporary directory.
 */
#include "project/source_resolution_paths.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/pack_test_support.hpp"

namespace tarnhold {
namespace {

using testing::TempDir;
using testing::write_file;

const std::string kDigest = "0c37a693bfd0425654577c4adacea46b6d665ca9a977cb8b4fdb9e60602ded20";

TEST(IsSourceDigest, OnlySixtyFourLowercaseHexDigits) {
  struct Case {
    std::string text;
    bool digest;
  };
  std::string upper = kDigest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string with_g = kDigest;
  // The length stays 64, so only the character check can reject this text. The "./" case below
  // works the same way: 2 characters plus the remaining 62.
  with_g[10] = 'g';
  const Case cases[] = {
      {kDigest, true}, {std::string(64, '0'), true},      {std::string(64, 'f'), true},
      {upper, false},  {kDigest.substr(1), false},        {kDigest + "0", false},
      {with_g, false}, {"./" + kDigest.substr(2), false}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_source_digest(c.text), c.digest) << c.text;
}

TEST(JoinedSourcePath, RelativeToTheManifestsDirectory) {
  struct Case {
    std::string manifest;
    std::string source;
    std::string joined;
  };
  const Case cases[] = {
      {"tarnhold.yaml", "src", "src"},
      {"tarnhold.yaml", "./src/", "./src/"},
      {"deploy/tarnhold.yaml", "src", "deploy/src"},
      {"./deploy/tarnhold.yaml", "../src", "./deploy/../src"},
      {"/etc/app/tarnhold.yaml", "src", "/etc/app/src"},
      {"deploy/tarnhold.yaml", "/srv/src", "/srv/src"},
      {"/tarnhold.yaml", "src", "/src"},
      {"/", "src", "./src"},
      {"", "src", "./src"},
  };
  for (const auto& c : cases) {
    // Compares native text, because path equality goes by elements and would overlook some
    // differences in separators. The exact text matters, as SourceCache uses it as a key.
    EXPECT_EQ(joined_source_path(c.manifest, c.source).native(), c.joined)
        << c.manifest << " + " << c.source;
  }
}

TEST(CanonicalSourcePath, ResolvesLinksAndDots) {
  TempDir dir;
  std::filesystem::create_directories(dir / "a/src");
  std::filesystem::create_directory_symlink(dir / "a/src", dir / "link");
  // The expected path is made canonical too, since the temporary directory may itself lie behind a
  // link.
  const auto expected = std::filesystem::canonical(dir / "a/src");

  for (const auto& spelling :
       {dir / "a/src", dir / "a/./src/", dir / "a/src/../src", dir / "link"}) {
    auto canonical = canonical_source_path(spelling);
    ASSERT_TRUE(canonical) << canonical.error().text();
    EXPECT_EQ(*canonical, expected) << spelling;
  }
}

TEST(CanonicalSourcePath, FailureNamesThePathAndTheOsError) {
  TempDir dir;
  // A regular file in the middle of a path makes the lookup fail with "Not a directory" rather
  // than "No such file".
  write_file(dir / "file", "x");
  const std::string base = dir.path().native();
  struct Case {
    std::filesystem::path path;
    std::string text;
  };
  // The messages start with the path as passed in, not a resolved one. The byte 0xff is not valid
  // UTF-8, so the text shows U+FFFD in its place.
  const Case cases[] = {
      {dir / "missing", base + "/missing: No such file or directory (os error 2)"},
      {dir / "file/src", base + "/file/src: Not a directory (os error 20)"},
      {dir / "bad\xff", base + "/bad\uFFFD: No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    auto canonical = canonical_source_path(c.path);
    ASSERT_FALSE(canonical) << c.path;
    EXPECT_EQ(canonical.error().kind(), AppError::Kind::Context);
    EXPECT_EQ(canonical.error().text(), c.text);
  }
}

}  // namespace
}  // namespace tarnhold
