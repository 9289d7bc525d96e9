#include <gtest/gtest.h>

#include <string>

#include "support/pack_test_support.hpp"
#include "project/source_resolution.hpp"

namespace tarnhold {
namespace {

using testing::TempDir;
using testing::write_file;

// The digest of a tree holding only a flake.nix of "{}\n".
const std::string kLoneFlakeDigest =
    "0c37a693bfd0425654577c4adacea46b6d665ca9a977cb8b4fdb9e60602ded20";
const std::string kOtherDigest(64, 'b');

Manifest with_sources(const std::string& nixconf, const std::string& function) {
  Manifest manifest;
  manifest.nixconfs["web"] = NixConf{"site", nixconf, "web", std::nullopt};
  Function handler;
  handler.role = "runner";
  handler.handler = SourceRef{function, "main"};
  manifest.functions["api"] = handler;
  return manifest;
}

class RestoreSourcePaths : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(dir_ / "deploy/src/flake.nix", "{}\n");
    local_.path = dir_ / "deploy/tarnhold.yaml";
  }

  // The pulled manifest names both sources by `pulled`; the local one writes
  // `local` for both.
  std::expected<Manifest, AppError> restore(const std::string& local, const std::string& pulled) {
    local_.manifest = with_sources(local, local);
    return restore_source_paths(with_sources(pulled, pulled), &local_);
  }

  TempDir dir_;
  LoadedManifest local_;
};

TEST_F(RestoreSourcePaths, PutsBackTheLocalTextWhereTheDigestStillMatches) {
  write_file(dir_ / "plain", "x");
  struct Case {
    std::string local;
    std::string pulled;
    std::string restored;
  };
  const Case cases[] = {
      // Kept exactly as written, not as it resolves.
      {"./src/", kLoneFlakeDigest, "./src/"},
      {"src", kLoneFlakeDigest, "src"},
      {(dir_ / "deploy/src").native(), kLoneFlakeDigest, (dir_ / "deploy/src").native()},
      // The local tree packs to something else: the pulled digest stays.
      {"src", kOtherDigest, kOtherDigest},
      // A local digest is never put back, even a different one.
      {kOtherDigest, kLoneFlakeDigest, kLoneFlakeDigest},
      // Nothing there to pack, or not a directory: no error, the digest stays.
      {"gone", kLoneFlakeDigest, kLoneFlakeDigest},
      {"../plain", kLoneFlakeDigest, kLoneFlakeDigest},
      {"../plain/src", kLoneFlakeDigest, kLoneFlakeDigest},
  };
  for (const auto& c : cases) {
    auto restored = restore(c.local, c.pulled);
    ASSERT_TRUE(restored) << c.local << ": " << restored.error().text();
    EXPECT_EQ(*restored, with_sources(c.restored, c.restored)) << c.local;
  }
}

TEST_F(RestoreSourcePaths, AChangedOrDeletedDirectoryKeepsTheDigest) {
  write_file(dir_ / "deploy/src/extra.txt", "new");
  auto changed = restore("src", kLoneFlakeDigest);
  ASSERT_TRUE(changed) << changed.error().text();
  EXPECT_EQ(*changed, with_sources(kLoneFlakeDigest, kLoneFlakeDigest));

  std::filesystem::remove_all(dir_ / "deploy/src");
  auto deleted = restore("src", kLoneFlakeDigest);
  ASSERT_TRUE(deleted) << deleted.error().text();
  EXPECT_EQ(*deleted, with_sources(kLoneFlakeDigest, kLoneFlakeDigest));
}

TEST_F(RestoreSourcePaths, AnUnpackableDirectoryFailsThePull) {
  std::filesystem::create_directories(dir_ / "deploy/bare");
  auto restored = restore("./bare/", kLoneFlakeDigest);
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error().kind(), AppError::Kind::Source);
  // Packed as joined, not made canonical.
  EXPECT_EQ(restored.error().text(),
            (dir_ / "deploy/./bare/").native() + ": a source needs flake.nix at its root");
}

// Every spelling of one directory, through a link too, shares one digest:
// the directory is digested once, and each text is put back as written.
TEST_F(RestoreSourcePaths, EachDirectoryIsDigestedOncePerRun) {
  std::filesystem::create_directory_symlink("src", dir_ / "deploy/alias");
  SourceCache cache;
  std::string first = kLoneFlakeDigest;
  const std::string src = "src";
  ASSERT_TRUE(restore_source_path(local_.path, cache, &src, first));
  EXPECT_EQ(first, "src");
  ASSERT_EQ(cache.digests.size(), 1u);
  EXPECT_EQ(cache.digests.begin()->first, std::filesystem::canonical(dir_ / "deploy/src"));

  // A cached digest is trusted as it stands: the tree is not read again.
  cache.digests.begin()->second = kOtherDigest;
  for (const std::string spelling : {"./src/", "alias", "../deploy/alias/"}) {
    std::string pulled = kOtherDigest;
    ASSERT_TRUE(restore_source_path(local_.path, cache, &spelling, pulled)) << spelling;
    EXPECT_EQ(pulled, spelling);
  }
  EXPECT_EQ(cache.digests.size(), 1u);

  // A spelling that names no directory is remembered as such.
  const std::string gone = "gone";
  std::string pulled = kOtherDigest;
  ASSERT_TRUE(restore_source_path(local_.path, cache, &gone, pulled));
  EXPECT_EQ(pulled, kOtherDigest);
  EXPECT_TRUE(cache.canonical.at((dir_ / "deploy/gone").native()).empty());
}

TEST_F(RestoreSourcePaths, OnlyNamesakesInTheSameSectionPlayAPart) {
  // "web" is a function here but a nixconf in the pulled manifest, and
  // "other" exists only locally: neither may lend its path.
  local_.manifest = Manifest{};
  local_.manifest.nixconfs["other"] = NixConf{"", "src", "", std::nullopt};
  Function web;
  web.handler.source = "src";
  local_.manifest.functions["web"] = web;

  const Manifest pulled = with_sources(kLoneFlakeDigest, kLoneFlakeDigest);
  auto restored = restore_source_paths(clone_manifest(pulled), &local_);
  ASSERT_TRUE(restored) << restored.error().text();
  EXPECT_EQ(*restored, pulled);
}

TEST_F(RestoreSourcePaths, WithoutALocalManifestEveryDigestStays) {
  const Manifest pulled = with_sources(kLoneFlakeDigest, kOtherDigest);
  auto restored = restore_source_paths(clone_manifest(pulled), nullptr);
  ASSERT_TRUE(restored) << restored.error().text();
  EXPECT_EQ(*restored, pulled);
}

}  // namespace
}  // namespace tarnhold
