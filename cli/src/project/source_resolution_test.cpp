#include "project/source_resolution.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "project/pack_source.hpp"
#include "support/pack_test_support.hpp"

namespace tarnhold {
namespace {

using testing::TempDir;
using testing::write_file;

// The digest of a tree holding only a flake.nix of "{}\n".
const std::string kLoneFlakeDigest =
    "0c37a693bfd0425654577c4adacea46b6d665ca9a977cb8b4fdb9e60602ded20";

void make_source(const std::filesystem::path& dir, std::string_view flake = "{}\n") {
  write_file(dir / "flake.nix", flake);
}

// A manifest with the given nixconf and function sources, every other field
// set so that a rewrite that loses one shows.
Manifest manifest_with(std::vector<std::pair<std::string, std::string>> nixconfs,
                       std::vector<std::pair<std::string, std::string>> functions = {}) {
  Manifest manifest;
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
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  body();
  std::filesystem::current_path(previous);
}

TEST(PrepareSources, DigestsStayAndOnlyExactDigestsAreNotPaths) {
  std::string upper = kLoneFlakeDigest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  TempDir dir;
  // Each non-digest spelling exists as a source directory, so it packs.
  for (const auto& name : {upper, kLoneFlakeDigest.substr(1), kLoneFlakeDigest + "0"})
    make_source(dir / name, "{ x = 1; }\n");

  const std::string other_digest(64, 'a');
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
  const std::string packed = prepared->archives[0].content_digest;
  EXPECT_NE(packed, kLoneFlakeDigest);
  for (const auto* name : {"b", "c", "d"})
    EXPECT_EQ(prepared->manifest.nixconfs[name].source, packed);
}

TEST(PrepareSources, RewritesOnlySourcesAndRecordsWhatWasPacked) {
  TempDir dir;
  make_source(dir / "deploy/web");
  make_source(dir / "deploy/api", "{ api = true; }\n");
  const Manifest original = manifest_with({{"web", "web"}}, {{"api", "api"}});

  auto prepared = prepare(dir / "deploy/tarnhold.yaml", original);
  ASSERT_TRUE(prepared) << prepared.error().text();

  auto web = pack_source(std::filesystem::canonical(dir / "deploy/web"));
  auto api = pack_source(std::filesystem::canonical(dir / "deploy/api"));
  ASSERT_TRUE(web && api);
  Manifest expected = clone_manifest(original);
  expected.nixconfs["web"].source = web->content_digest;
  expected.functions["api"].handler.source = api->content_digest;
  EXPECT_EQ(prepared->manifest, expected);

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
  TempDir dir;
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
  TempDir dir;
  make_source(dir / "src");
  std::filesystem::create_directory_symlink(dir / "src", dir / "link");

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

TEST(PrepareSources, IdenticalTreesInTwoFoldersGetTwoRecords) {
  TempDir dir;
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
  TempDir dir;
  make_source(dir / "good");
  write_file(dir / "plain.txt", "not a tree");
  std::filesystem::create_directories(dir / "empty");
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
  TempDir dir;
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
  ASSERT_TRUE(resolve_source(manifest, cache, archives, second, SourceKind::Nixconf, "n"));
  EXPECT_EQ(second, "cached");
  EXPECT_EQ(archives.size(), 1u);
}

}  // namespace
}  // namespace tarnhold
