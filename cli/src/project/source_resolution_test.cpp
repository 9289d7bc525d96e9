/*
 * Tests both directions of source handling: replacing the source paths in a manifest with content
 * digests, and putting local paths back into a manifest that holds digests. Helpers build small
 * manifests and scratch trees, and the expected digests come from the constant below or from
 * packing the same directory directly. Some tests use the whole-manifest calls; others drive the
 * single-source calls with their own SourceCache, so that they can alter an entry between calls
 * and see whether it is used. The manifest files themselves are never written to disk, because
 * their path and in-memory contents are enough.
 */
#include "project/source_resolution.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "project/pack_source.hpp"
#include "support/pack_test_support.hpp"

namespace tarnhold {
namespace {

using testing::ScratchDir;
using testing::write_file;

// The digest of a tree holding only a flake.nix of "{}\n".
const std::string kLoneFlakeDigest =
    "0c37a693bfd0425654577c4adacea46b6d665ca9a977cb8b4fdb9e60602ded20";

// The default text gives the tree whose digest is kLoneFlakeDigest; a test passes another `flake`
// when it needs a tree with a different digest.
void make_source(const std::filesystem::path& dir, std::string_view flake = "{}\n") {
  write_file(dir / "flake.nix", flake);
}

// A manifest with the given nixconf and function sources, every other field
// set so that a rewrite that loses one shows.
Manifest manifest_with(std::vector<std::pair<std::string, std::string>> nixconfs,
                       std::vector<std::pair<std::string, std::string>> functions = {}) {
  Manifest manifest;
  // The texts are derived from the name, so "web" gets "about web" and "attr.web", and a mix-up
  // between two entries shows in a comparison.
  for (auto& [name, source] : nixconfs)
    manifest.nixconfs[name] = NixConf{"about " + name, source, "attr." + name, std::nullopt};
  for (auto& [name, source] : functions) {
    Function function;
    function.role = "runner";
    function.handler = SourceRef{source, "handler." + name};
    function.timeout_s = 7;
    manifest.functions[name] = function;
  }
  manifest.disks["data"] = Disk{10};
  return manifest;
}

std::expected<PreparedSources, AppError> prepare(const std::filesystem::path& manifest_path,
                                                 const Manifest& manifest) {
  return prepare_sources(LoadedManifest{manifest_path, clone_manifest(manifest)});
}

// Runs the body with the working directory switched to `dir`.
template <class Body>
void in_directory(const std::filesystem::path& dir, Body body) {
  // The working directory belongs to the whole process, so it is put back for the tests that
  // follow. A failed ASSERT in the body returns from the body alone and still reaches the restore.
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  body();
  std::filesystem::current_path(previous);
}

TEST(PrepareSources, DigestsStayAndOnlyExactDigestsAreNotPaths) {
  std::string upper = kLoneFlakeDigest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ScratchDir dir;
  // Each non-digest spelling exists as a source directory, so it packs.
  for (const auto& name : {upper, kLoneFlakeDigest.substr(1), kLoneFlakeDigest + "0"})
    make_source(dir / name, "{ x = 1; }\n");

  // Has the form of a digest but no directory behind it, so it can come through unchanged only if
  // the form alone decides.
  const std::string other_digest(64, 'a');
  // Entries "c" and "d" miss the length by one, at 63 and 65 characters, while "b" has 64 but in
  // upper case.
  auto prepared = prepare(dir / "tarnhold.yaml", manifest_with({{"a", kLoneFlakeDigest},
                                                                {"b", upper},
                                                                {"c", kLoneFlakeDigest.substr(1)},
                                                                {"d", kLoneFlakeDigest + "0"}},
                                                               {{"f", other_digest}}));
  ASSERT_TRUE(prepared) << prepared.error().text();
  EXPECT_EQ(prepared->manifest.nixconfs["a"].source, kLoneFlakeDigest);
  EXPECT_EQ(prepared->manifest.functions["f"].handler.source, other_digest);
  // The three path spellings name one and the same tree contents.
  ASSERT_EQ(prepared->archives.size(), 3u);
  // With "a" passed through, the first archive comes from "b". Its flake text is not "{}\n", so
  // its digest must differ from kLoneFlakeDigest.
  const std::string packed = prepared->archives[0].content_digest;
  EXPECT_NE(packed, kLoneFlakeDigest);
  for (const auto* name : {"b", "c", "d"})
    EXPECT_EQ(prepared->manifest.nixconfs[name].source, packed);
}

TEST(PrepareSources, RewritesOnlySourcesAndRecordsWhatWasPacked) {
  ScratchDir dir;
  make_source(dir / "deploy/web");
  make_source(dir / "deploy/api", "{ api = true; }\n");
  const Manifest original = manifest_with({{"web", "web"}}, {{"api", "api"}});

  auto prepared = prepare(dir / "deploy/tarnhold.yaml", original);
  ASSERT_TRUE(prepared) << prepared.error().text();

  // Packing the same directories directly gives the expected values. Comparing the archives as
  // well needs packing to give the same result twice.
  auto web = pack_source(std::filesystem::canonical(dir / "deploy/web"));
  auto api = pack_source(std::filesystem::canonical(dir / "deploy/api"));
  ASSERT_TRUE(web && api);
  // Starting from a clone and changing just the two sources makes the single comparison below
  // cover the other fields too.
  Manifest expected = clone_manifest(original);
  expected.nixconfs["web"].source = web->content_digest;
  expected.functions["api"].handler.source = api->content_digest;
  EXPECT_EQ(prepared->manifest, expected);

  // Nixconfs are handled before functions, so the records have a fixed order that the indexes
  // below rely on.
  ASSERT_EQ(prepared->archives.size(), 2u);
  const SourceArchive& first = prepared->archives[0];
  EXPECT_EQ(first.kind, SourceKind::Nixconf);
  EXPECT_EQ(first.name, "web");
  EXPECT_EQ(first.archive, web->archive);
  EXPECT_EQ(first.archive_digest, web->archive_digest);
  EXPECT_EQ(first.content_digest, web->content_digest);
  const SourceArchive& second = prepared->archives[1];
  EXPECT_EQ(second.kind, SourceKind::Function);
  EXPECT_EQ(second.name, "api");
  EXPECT_EQ(second.content_digest, api->content_digest);
}

TEST(PrepareSources, PathsFollowTheManifestFilesDirectory) {
  ScratchDir dir;
  make_source(dir / "src");
  make_source(dir / "deploy/src", "{ deploy = 1; }\n");
  make_source(dir / "elsewhere/src", "{ abs = 1; }\n");
  const auto digest_of = [](const std::filesystem::path& path) {
    auto packed = pack_source(path);
    return packed ? packed->content_digest : packed.error().text();
  };
  struct Case {
    std::string manifest;
    std::string source;
    std::filesystem::path packed;
  };
  // With the manifest in deploy/, "src" means deploy/src and "../src" climbs back to the top one;
  // an absolute source ignores the manifest's directory. The three trees differ in text, so a
  // wrong choice changes the digest.
  const Case cases[] = {
      {"tarnhold.yaml", "src", dir / "src"},
      {"deploy/tarnhold.yaml", "src", dir / "deploy/src"},
      {"deploy/tarnhold.yaml", "../src", dir / "src"},
      {"deploy/tarnhold.yaml", (dir / "elsewhere/src").native(), dir / "elsewhere/src"},
  };
  in_directory(dir.path(), [&] {
    for (const auto& c : cases) {
      auto prepared = prepare(c.manifest, manifest_with({{"n", c.source}}));
      ASSERT_TRUE(prepared) << prepared.error().text();
      EXPECT_EQ(prepared->manifest.nixconfs["n"].source, digest_of(c.packed))
          << c.manifest << " + " << c.source;
    }
  });
}

TEST(PrepareSources, OneDirectoryIsPackedOnceHoweverItIsSpelled) {
  ScratchDir dir;
  make_source(dir / "src");
  std::filesystem::create_directory_symlink(dir / "src", dir / "link");

  // The five spellings lead to one canonical directory, the key under which a packed digest is
  // found again. The single record carries the kind and name of the first user, here the nixconf
  // "web", since functions come later.
  auto prepared =
      prepare(dir / "tarnhold.yaml",
              manifest_with(
                  {{"web", "src"}},
                  {{"a", "./src/"}, {"b", "src/"}, {"c", "link"}, {"d", (dir / "src").native()}}));
  ASSERT_TRUE(prepared) << prepared.error().text();
  ASSERT_EQ(prepared->archives.size(), 1u);
  EXPECT_EQ(prepared->archives[0].kind, SourceKind::Nixconf);
  EXPECT_EQ(prepared->archives[0].name, "web");
  EXPECT_EQ(prepared->manifest.nixconfs["web"].source, kLoneFlakeDigest);
  for (const auto& [name, function] : prepared->manifest.functions)
    EXPECT_EQ(function.handler.source, kLoneFlakeDigest) << name;
}

// Packing is shared by directory, not by contents: equal digests from two canonical paths still
// leave one record for each.
TEST(PrepareSources, IdenticalTreesInTwoFoldersGetTwoRecords) {
  ScratchDir dir;
  make_source(dir / "one");
  make_source(dir / "two");

  auto prepared = prepare(dir / "tarnhold.yaml", manifest_with({{"a", "one"}, {"b", "two"}}));
  ASSERT_TRUE(prepared) << prepared.error().text();
  ASSERT_EQ(prepared->archives.size(), 2u);
  EXPECT_EQ(prepared->archives[0].name, "a");
  EXPECT_EQ(prepared->archives[1].name, "b");
  EXPECT_EQ(prepared->archives[0].content_digest, kLoneFlakeDigest);
  EXPECT_EQ(prepared->archives[1].content_digest, kLoneFlakeDigest);
}

TEST(PrepareSources, FailuresNameTheSource) {
  ScratchDir dir;
  make_source(dir / "good");
  write_file(dir / "plain.txt", "not a tree");
  std::filesystem::create_directories(dir / "empty");
  // The errors differ in the path they show. When the path cannot be resolved, the text has the
  // joined spelling, which starts with `base`; when it resolves but cannot be packed, the text has
  // the canonical path, so "./empty/" loses its dot and slash.
  const std::string base = dir.path().native();
  const std::string root_reason = ": a source needs flake.nix at its root";
  struct Case {
    std::string source;
    AppError::Kind kind;
    std::string text;
  };
  const Case cases[] = {
      {"missing", AppError::Kind::Context,
       base + "/missing: No such file or directory (os error 2)"},
      {"plain.txt/src", AppError::Kind::Context,
       base + "/plain.txt/src: Not a directory (os error 20)"},
      {"plain.txt", AppError::Kind::Source,
       std::filesystem::canonical(dir / "plain.txt").native() + root_reason},
      {"./empty/", AppError::Kind::Source,
       std::filesystem::canonical(dir / "empty").native() + root_reason},
  };
  for (const auto& c : cases) {
    // The good nixconf comes first and packs; the failure still ends it all.
    auto prepared = prepare(dir / "tarnhold.yaml", manifest_with({{"a", "good"}, {"b", c.source}}));
    ASSERT_FALSE(prepared) << c.source;
    EXPECT_EQ(prepared.error().kind(), c.kind) << c.source;
    EXPECT_EQ(prepared.error().text(), c.text);
  }
}

TEST(ResolveSource, TheCacheAnswersForAKnownDirectory) {
  ScratchDir dir;
  make_source(dir / "src");
  SourceCache cache;
  std::vector<SourceArchive> archives;
  const auto manifest = dir / "tarnhold.yaml";

  std::string first = "src";
  ASSERT_TRUE(resolve_source(manifest, cache, archives, first, SourceKind::Function, "f"));
  EXPECT_EQ(first, kLoneFlakeDigest);
  ASSERT_EQ(cache.digests.size(), 1u);
  EXPECT_EQ(cache.digests.begin()->first, std::filesystem::canonical(dir / "src"));

  // A cached digest is trusted as it stands: the directory is not packed again.
  cache.digests.begin()->second = "cached";
  std::string second = "./src";
  // The name and kind are new, but "./src" has the same canonical path, so the altered digest
  // comes back and no second archive is added.
  ASSERT_TRUE(resolve_source(manifest, cache, archives, second, SourceKind::Nixconf, "n"));
  EXPECT_EQ(second, "cached");
  EXPECT_EQ(archives.size(), 1u);
}

TEST(IsSourceDigest, OnlySixtyFourLowercaseHexDigits) {
  struct Case {
    std::string text;
    bool digest;
  };
  std::string upper = kLoneFlakeDigest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string with_g = kLoneFlakeDigest;
  with_g[10] = 'g';
  // The "./" entry also has 64 characters, 2 + 62, and fails on its characters alone.
  const Case cases[] = {
      {kLoneFlakeDigest, true},
      {std::string(64, '0'), true},
      {std::string(64, 'f'), true},
      {upper, false},
      {kLoneFlakeDigest.substr(1), false},
      {kLoneFlakeDigest + "0", false},
      {with_g, false},
      {"./" + kLoneFlakeDigest.substr(2), false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_source_digest(c.text), c.digest) << c.text;
}

TEST(JoinedSourcePath, RelativeToTheManifestsDirectory) {
  struct Case {
    std::string manifest;
    std::string source;
    std::string joined;
  };
  // The join works on text alone: dots and a trailing slash stay, and nothing needs to exist. A
  // bare file name as manifest adds no prefix, while "/" and "" as manifest both give "./".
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
    EXPECT_EQ(joined_source_path(c.manifest, c.source).native(), c.joined)
        << c.manifest << " + " << c.source;
  }
}

TEST(CanonicalSourcePath, ResolvesLinksAndDots) {
  ScratchDir dir;
  std::filesystem::create_directories(dir / "a/src");
  std::filesystem::create_directory_symlink(dir / "a/src", dir / "link");
  // Compared with a canonical path because the scratch directory itself may be reached through a
  // link, which would be resolved as well.
  const auto expected = std::filesystem::canonical(dir / "a/src");

  for (const auto& spelling :
       {dir / "a/src", dir / "a/./src/", dir / "a/src/../src", dir / "link"}) {
    auto canonical = canonical_source_path(spelling);
    ASSERT_TRUE(canonical) << canonical.error().text();
    EXPECT_EQ(*canonical, expected) << spelling;
  }
}

TEST(CanonicalSourcePath, FailureNamesThePathAndTheOsError) {
  ScratchDir dir;
  write_file(dir / "file", "x");
  const std::string base = dir.path().native();
  struct Case {
    std::filesystem::path path;
    std::string text;
  };
  // "file" is a regular file, so going below it gives "Not a directory" rather than "No such file
  // or directory". The byte 0xFF can never occur in UTF-8, so the message shows U+FFFD in its
  // place.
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

// Has the form of a digest but is not that of the tree the fixture writes, so it plays the part of
// a source that no longer matches.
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
    // The manifest's path lies in deploy/, so a source of "src" means deploy/src and "../plain" a
    // file at the top of the scratch directory.
    write_file(dir_ / "deploy/src/flake.nix", "{}\n");
    local_.path = dir_ / "deploy/tarnhold.yaml";
  }

  // The pulled manifest names both sources by `pulled`; the local one writes
  // `local` for both.
  std::expected<Manifest, AppError> restore(const std::string& local, const std::string& pulled) {
    local_.manifest = with_sources(local, local);
    // Passed by address because the local manifest is optional; a null pointer means there is
    // none.
    return restore_source_paths(with_sources(pulled, pulled), &local_);
  }

  ScratchDir dir_;
  LoadedManifest local_;
};

TEST_F(RestoreSourcePaths, PutsBackTheLocalTextWhereTheDigestStillMatches) {
  write_file(dir_ / "plain", "x");
  struct Case {
    std::string local;
    std::string pulled;
    std::string restored;
  };
  // The pulled digest gives way to the local text only if that text is a path whose tree packs to
  // the same digest; in the other cases the expected result equals `pulled`.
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
  // One more file gives the tree another digest, so "src" would no longer describe what was
  // pulled.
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
  // Unlike a missing path, this directory exists but has no flake.nix, so packing it fails and the
  // error is passed on instead of the digest being kept.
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
  // On a match the last argument is overwritten with the local text; otherwise it keeps the digest
  // it came with.
  ASSERT_TRUE(restore_source_path(local_.path, cache, &src, first));
  EXPECT_EQ(first, "src");
  ASSERT_EQ(cache.digests.size(), 1u);
  EXPECT_EQ(cache.digests.begin()->first, std::filesystem::canonical(dir_ / "deploy/src"));

  // A cached digest is trusted as it stands: the tree is not read again.
  cache.digests.begin()->second = kOtherDigest;
  // The real tree still has kLoneFlakeDigest, so these can match kOtherDigest only through the
  // altered cache entry.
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
  // This map is keyed by the joined text rather than the resolved path; an empty path as value
  // records that the spelling led to no directory.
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

  // The local "src" does pack to kLoneFlakeDigest, so a lookup by name across sections, or one
  // that took "other" for a missing name, would put "src" into the result.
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
