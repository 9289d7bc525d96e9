/*
 * Builds small source trees in scratch directories, packs them and compares the content digest
 * with one computed from listing lines written out by hand. Nearly all packing goes through
 * pack_and_digest, which also runs the digest without an archive and demands the same outcome;
 * pack_or_fail and expect_failure build on it for trees that must pack and trees that must be
 * refused. The last test instead unpacks the archive with outside tools. Each test makes its own
 * directories, so none depends on another.
 */
#include "project/pack_source.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <sstream>

#include "common/path_text.hpp"
#include "project/content_digest.hpp"
#include "support/pack_test_support.hpp"

namespace tarnhold {
namespace {

using testing::read_file;
using testing::run_command;
using testing::ScratchDir;
using testing::shell_quote;
using testing::write_file;

constexpr std::string_view kFlake = "{}\n";
// The SHA-256 of the bytes in kFlake; the two have to be changed together.
constexpr std::string_view kFlakeDigest =
    "ca3d163bab055381827226140568f3bef7eaac187cebd76878e0b63e9e442356";

// The content digest that a listing of exactly these lines (without their
// line feeds) must have.
std::string digest_of_lines(const std::vector<std::string>& lines) {
  std::string text;
  // Lines are joined in the order given, without sorting, so callers must list them in the byte
  // order of their paths. The last line gets its line feed too.
  for (const auto& line : lines) text += line + '\n';
  return sha256_hex(text);
}

// A listing line is a letter, the path and, for files, the digest of the contents: "f" for a plain
// file, "x" for an executable one. A directory has just "d" and its path.
std::string flake_line() {
  return "f flake.nix " + std::string(kFlakeDigest);
}

// Every tree is also digested the way `pull` does it, without an archive: the
// outcome must be the packing's, the same digest or the same error.
std::expected<PackedSource, PackError> pack_and_digest(const std::filesystem::path& dir) {
  auto packed = pack_source(dir);
  auto digest = source_content_digest(dir);
  // These checks do not stop the test, so the caller still receives the packing's result and can
  // judge it by itself.
  EXPECT_EQ(digest.has_value(), packed.has_value()) << dir;
  if (packed && digest) {
    EXPECT_EQ(*digest, packed->content_digest) << dir;
  }
  if (!packed && !digest) {
    EXPECT_EQ(digest.error().kind(), packed.error().kind()) << dir;
    EXPECT_EQ(digest.error().path(), packed.error().path());
    EXPECT_EQ(digest.error().text(), packed.error().text());
  }
  return packed;
}

PackedSource pack_or_fail(const std::filesystem::path& dir) {
  auto packed = pack_and_digest(dir);
  EXPECT_TRUE(packed.has_value()) << packed.error().text();
  // gtest's ASSERT macros need a function that returns void. Here a failed packing marks the test
  // as failed and gives back an empty result, so the caller can run on without touching a missing
  // value.
  return packed ? std::move(*packed) : PackedSource{};
}

// The example tree: flake.nix, an empty directory data, an executable src/run.sh.
void make_example_tree(const std::filesystem::path& root) {
  write_file(root / "flake.nix", kFlake);
  std::filesystem::create_directories(root / "data");
  write_file(root / "src/run.sh", "echo hi\n", 0755);
}

// The expected digests are literals, unlike those in most tests here, which are computed from
// lines. A change to the listing's format therefore shows up here even if digest_of_lines were
// changed along with it.
TEST(PackSource, ExampleTreesHaveTheirKnownDigests) {
  ScratchDir example, lone;
  make_example_tree(example.path());
  write_file(lone / "flake.nix", kFlake);

  PackedSource packed = pack_or_fail(example.path());
  EXPECT_EQ(packed.content_digest,
            "ee95a2ff4a42a6c60bc3010af14717bb098315c5ff217f1450a2b65cb07983fb");
  // The archive digest covers the compressed bytes, as they are handed out.
  EXPECT_EQ(packed.archive_digest, sha256_hex(packed.archive));
  EXPECT_EQ(pack_or_fail(lone.path()).content_digest,
            "0c37a693bfd0425654577c4adacea46b6d665ca9a977cb8b4fdb9e60602ded20");
}

TEST(PackSource, IndependentOfPlaceCreationOrderAndTimes) {
  ScratchDir first, second;
  make_example_tree(first.path());
  // The same tree made backwards, with other modification times.
  write_file(second / "src/run.sh", "echo hi\n", 0755);
  std::filesystem::create_directories(second / "data");
  write_file(second / "flake.nix", kFlake);
  // The first element is the access time and the second the modification time, both 12345 seconds
  // after the epoch.
  timespec times[2] = {{12345, 0}, {12345, 0}};
  // The times are set once the tree is complete, because creating an entry in a directory renews
  // that directory's modification time.
  for (const char* name : {"flake.nix", "src/run.sh", "src", "data"})
    ASSERT_EQ(::utimensat(AT_FDCWD, (second / name).c_str(), times, AT_SYMLINK_NOFOLLOW), 0);

  PackedSource a = pack_or_fail(first.path()), b = pack_or_fail(second.path());
  EXPECT_EQ(a.content_digest, b.content_digest);
  // The archive bytes are compared too, since a time or an order that leaked into the archive
  // would leave the content digest unchanged.
  EXPECT_EQ(a.archive, b.archive);
  EXPECT_EQ(a.archive_digest, b.archive_digest);
}

TEST(PackSource, AnyExecuteBitMakesAFileExecutable) {
  struct Case {
    mode_t mode;
    char letter;
  };
  // Each of the three executable modes has a single execute bit: 0744 the owner's, 0654 the
  // group's and 0601 that of others. The modes 0644 and 0400 have none and must give "f".
  for (const Case c :
       {Case{0644, 'f'}, Case{0744, 'x'}, Case{0654, 'x'}, Case{0601, 'x'}, Case{0400, 'f'}}) {
    ScratchDir dir;
    write_file(dir / "flake.nix", kFlake);
    write_file(dir / "tool", "t", c.mode);
    // The letter is made into a string first; adding a char to a literal would move a pointer
    // instead of joining text.
    std::string line = std::string(1, c.letter) + " tool " + sha256_hex("t");
    EXPECT_EQ(pack_or_fail(dir.path()).content_digest, digest_of_lines({flake_line(), line}))
        << std::oct << c.mode;
  }
}

// Files around the length of the digest's read buffer, and one many times it.
TEST(PackSource, LargeFilesHaveTheDigestOfTheirBytes) {
  ScratchDir dir;
  write_file(dir / "flake.nix", kFlake);
  std::vector<std::string> lines;
  // The first three sizes are one byte under, exactly at and one byte over 131072. The last is
  // seven times that length plus 82499 bytes, so it ends in a partly filled block.
  for (std::size_t size : {131071, 131072, 131073, 1000003}) {
    std::string bytes(size, '\0');
    // The byte depends on its index in such a way that neighbouring blocks of 131072 bytes differ,
    // so a block read twice or in the wrong place would change the digest.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
    const std::string name = "big" + std::to_string(size);
    write_file(dir / name, bytes);
    lines.push_back("f " + name + " " + sha256_hex(bytes));
  }
  lines.push_back(flake_line());
  std::sort(lines.begin(), lines.end());  // every line is "f {name} ...": the listing's order
  EXPECT_EQ(pack_or_fail(dir.path()).content_digest, digest_of_lines(lines));
}

TEST(PackSource, ListingIsInByteOrderWithEveryDirectory) {
  ScratchDir dir;
  write_file(dir / "flake.nix", kFlake);
  write_file(dir / "lib/a", "a");
  write_file(dir / "lib.txt", "b");
  write_file(dir / "lib-x", "c");
  write_file(dir / "deep/er/f", "d");
  // Order goes by the whole path, not by directory. In ASCII "-" comes before "." and "." before
  // "/", so lib-x and lib.txt stand between lib and lib/a. Both deep and deep/er get lines of
  // their own, although only a file below them was written.
  EXPECT_EQ(pack_or_fail(dir.path()).content_digest,
            digest_of_lines({"d deep", "d deep/er", "f deep/er/f " + sha256_hex("d"), flake_line(),
                             "d lib", "f lib-x " + sha256_hex("c"), "f lib.txt " + sha256_hex("b"),
                             "f lib/a " + sha256_hex("a")}));
}

// Covers .git as a directory at the root and as a file further down. The name must match in full,
// so .gitignore stays, and the rule "!.git" does not bring the entries back.
TEST(PackSource, GitEntriesAreSkippedAtAnyDepth) {
  ScratchDir dir;
  write_file(dir / "flake.nix", kFlake);
  write_file(dir / ".git/config", "x");
  write_file(dir / "sub/.git", "gitdir: elsewhere");
  write_file(dir / ".gitignore", "g");
  write_file(dir / ".tarnholdignore", "!.git\n");
  EXPECT_EQ(pack_or_fail(dir.path()).content_digest,
            digest_of_lines({"f .gitignore " + sha256_hex("g"),
                             "f .tarnholdignore " + sha256_hex("!.git\n"), flake_line(), "d sub"}));
}

TEST(PackSource, IgnoreRulesLeaveEntriesOut) {
  ScratchDir dir;
  write_file(dir / "flake.nix", kFlake);
  // "*.log" drops a.log, while "!keep.log" brings back d/keep.log. "logs/" drops the whole
  // directory, so the later "!logs/keep.log" has no effect on the file inside. "/out" is tied to
  // the root, which is why d/out remains.
  const std::string rules = "*.log\n!keep.log\nlogs/\n!logs/keep.log\n/out\n";
  write_file(dir / ".tarnholdignore", rules);
  write_file(dir / "a.log", "1");
  write_file(dir / "d/keep.log", "2");
  write_file(dir / "logs/keep.log", "3");
  write_file(dir / "out", "4");
  write_file(dir / "d/out", "5");
  write_file(dir / "d/.tarnholdignore", "*\n");  // only the root's file holds rules
  EXPECT_EQ(pack_or_fail(dir.path()).content_digest,
            digest_of_lines({"f .tarnholdignore " + sha256_hex(rules), "d d",
                             "f d/.tarnholdignore " + sha256_hex("*\n"),
                             "f d/keep.log " + sha256_hex("2"), "f d/out " + sha256_hex("5"),
                             flake_line()}));
}

// The root's ignore file is looked at through links, but only a regular file
// holds rules; the walk then treats the entry itself like any other.
TEST(PackSource, OnlyARegularIgnoreFileHoldsRules) {
  // The first rule leaves out the ignore file's own entry. In the first case that entry is a link,
  // which the walk would otherwise refuse.
  const std::string rules = "/.tarnholdignore\n*.log\n";
  struct Case {
    const char* name;
    std::function<void(const ScratchDir&)> make;
    std::vector<std::string> lines;  // empty: packing fails on the ignore file
  };
  const Case cases[] = {
      {"a link to a regular file, which its own rule leaves out",
       [&](const ScratchDir& dir) {
         write_file(dir / "rules.txt", rules);
         std::filesystem::create_symlink("rules.txt", dir / ".tarnholdignore");
       },
       {flake_line(), "f rules.txt " + sha256_hex(rules)}},
      {"a link that the rules keep",
       [](const ScratchDir& dir) {
         // These rules do not name the ignore file, so the link stays in the tree and packing
         // fails on it, although its rules could be read.
         write_file(dir / "rules.txt", "*.log\n");
         std::filesystem::create_symlink("rules.txt", dir / ".tarnholdignore");
       },
       {}},
      {"a directory of that name",
       [](const ScratchDir& dir) { write_file(dir / ".tarnholdignore/rules", "*\n"); },
       {"d .tarnholdignore", "f .tarnholdignore/rules " + sha256_hex("*\n"),
        "f a.log " + sha256_hex("log"), flake_line()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    write_file(dir / "flake.nix", kFlake);
    write_file(dir / "a.log", "log");
    c.make(dir);
    auto packed = pack_and_digest(dir.path());
    // An empty list stands for a tree that must be refused, so the digest check is skipped for it.
    if (c.lines.empty()) {
      ASSERT_FALSE(packed.has_value());
      EXPECT_EQ(packed.error().text(),
                (dir / ".tarnholdignore").string() + ": a source holds only files and directories");
      continue;
    }
    ASSERT_TRUE(packed.has_value()) << packed.error().text();
    EXPECT_EQ(packed->content_digest, digest_of_lines(c.lines));
  }
}

struct Failure {
  std::string relative_path;  // the path the error carries, relative to the source
  std::string reason;
};

// Checks kind, path and full text of the error. A failed ASSERT in here returns from this helper
// only, and the calling test goes on.
void expect_failure(const ScratchDir& dir, PackError::Kind kind, const Failure& failure) {
  auto packed = pack_and_digest(dir.path());
  ASSERT_FALSE(packed.has_value());
  // An empty relative path means the source directory itself. Joining an empty path would add a
  // trailing separator, and the paths would no longer compare equal.
  std::filesystem::path path =
      failure.relative_path.empty() ? dir.path() : dir / failure.relative_path;
  EXPECT_EQ(packed.error().kind(), kind);
  EXPECT_EQ(packed.error().path(), path);
  EXPECT_EQ(packed.error().text(), path_text(path) + ": " + failure.reason);
}

const std::string kNeedsFlake = "a source needs flake.nix at its root";

// An absent flake.nix and a directory of that name give the same error, which names the source and
// not the file.
TEST(PackSource, RootMustHoldARegularFlake) {
  ScratchDir missing, directory, regular_file;
  std::filesystem::create_directories(directory / "flake.nix");
  write_file(regular_file / "flake.nix", kFlake);
  expect_failure(missing, PackError::Kind::Invalid, {"", kNeedsFlake});
  expect_failure(directory, PackError::Kind::Invalid, {"", kNeedsFlake});

  // The source may also be a regular file or not exist at all. Looking up flake.nix below it then
  // fails, which gives the same message and not a separate I/O error.
  for (const auto& source : {regular_file / "flake.nix", missing / "nowhere"}) {
    auto packed = pack_and_digest(source);
    ASSERT_FALSE(packed.has_value());
    EXPECT_EQ(packed.error().text(), source.string() + ": " + kNeedsFlake);
  }
}

TEST(PackSource, OnlyFilesAndDirectoriesMayBeKept) {
  const std::string reason = "a source holds only files and directories";
  {
    ScratchDir dir;
    write_file(dir / "real.nix", kFlake);
    // The root check follows links and so accepts this flake.nix; it is the walk that then refuses
    // the link as an entry.
    std::filesystem::create_symlink("real.nix", dir / "flake.nix");
    expect_failure(dir, PackError::Kind::Invalid, {"flake.nix", reason});
    // With the link ignored, the walk has nothing to refuse, and the root check still passes
    // because it does not consult the rules.
    write_file(dir / ".tarnholdignore", "/flake.nix\n");
    EXPECT_FALSE(pack_or_fail(dir.path()).content_digest.empty());
  }
  {
    ScratchDir dir;
    write_file(dir / "flake.nix", kFlake);
    std::filesystem::create_directories(dir / "sub");
    // The pipe lies in a subdirectory, so the error has to carry the nested path and not just the
    // name.
    ASSERT_EQ(::mkfifo((dir / "sub/pipe").c_str(), 0644), 0);
    expect_failure(dir, PackError::Kind::Invalid, {"sub/pipe", reason});
  }
  {
    // The walk never follows a link, even to a directory inside the tree.
    ScratchDir dir;
    write_file(dir / "flake.nix", kFlake);
    write_file(dir / "real/file", "f");
    std::filesystem::create_directory_symlink("real", dir / "alias");
    expect_failure(dir, PackError::Kind::Invalid, {"alias", reason});
  }
}

TEST(PackSource, PathRulesNameTheEntry) {
  struct Case {
    std::string relative;
    std::string reason;
  };
  // A name holds at most 255 bytes on the file system: the long path is two.
  const std::string too_long = std::string(128, 'n') + "/" + std::string(127, 'n');
  // The long path has 128 + 1 + 127 = 256 bytes, one over the limit. In the messages the tab
  // appears as a backslash and a "t", while the two-byte letter is shown as it is.
  const Case cases[] = {
      {"a b.txt", "file path \"a b.txt\" must use only A-Za-z0-9._- and /"},
      {"d/\xC3\xA9.txt", "file path \"d/\xC3\xA9.txt\" must use only A-Za-z0-9._- and /"},
      {"tab\there", "file path \"tab\\there\" must use only A-Za-z0-9._- and /"},
      {too_long, "file path \"" + too_long + "\" must have 1 to 255 bytes"},
      {"bad\xFF", "the name is not UTF-8"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    write_file(dir / "flake.nix", kFlake);
    write_file(dir / c.relative, "x");
    expect_failure(dir, PackError::Kind::Invalid, {c.relative, c.reason});
  }
}

TEST(PackSource, PathOfExactly255BytesIsKept) {
  ScratchDir dir;
  write_file(dir / "flake.nix", kFlake);
  // 127 + 1 + 127 = 255 bytes, the longest path that is accepted.
  std::string relative = std::string(127, 'n') + "/" + std::string(127, 'm');
  write_file(dir / relative, "x");
  EXPECT_FALSE(pack_or_fail(dir.path()).archive.empty());
}

TEST(PackSource, IgnoredNamesEscapeTheCharacterRuleButNotTheUtf8Check) {
  ScratchDir dir;
  write_file(dir / "flake.nix", kFlake);
  // The first rule removes the ignore file itself, so the flake's line is the only one left in the
  // listing.
  write_file(dir / ".tarnholdignore", "/.tarnholdignore\nskip*\n");
  write_file(dir / "skip \xC3\xA9", "x");
  EXPECT_EQ(pack_or_fail(dir.path()).content_digest, digest_of_lines({flake_line()}));
  // The pattern "skip*" covers this name as well, yet packing fails: ignoring an entry does not
  // excuse a name that is not UTF-8.
  write_file(dir / "skip\xFF", "x");
  expect_failure(dir, PackError::Kind::Invalid, {"skip\xFF", "the name is not UTF-8"});
}

TEST(PackSource, BadIgnoreRuleNamesTheFileTwice) {
  ScratchDir dir;
  write_file(dir / "flake.nix", kFlake);
  write_file(dir / ".tarnholdignore", "ok\n# comment\n[z-a]   \n");
  std::string ignore = (dir / ".tarnholdignore").string();
  // The path stands in the text twice: expect_failure puts the error's path in front, and the
  // reason begins with the file's path again.
  expect_failure(dir, PackError::Kind::Invalid,
                 {".tarnholdignore",
                  ignore + ": line 3: error parsing glob '[z-a]': invalid range; 'z' > 'a'"});
}

// The archive as GNU tar and the zstd tool read it.
TEST(PackSource, ArchiveReadsBackWithTheUsualTools) {
  if (run_command("tar --version >/dev/null && zstd --version >/dev/null").status != 0)
    GTEST_SKIP() << "tar or zstd missing";
  ScratchDir dir, work;
  make_example_tree(dir.path());
  // A ustar header has 100 bytes for the name and 155 for a prefix that must be cut off at a
  // slash. This name has 150 bytes and no slash, so it cannot fit and needs a long-name entry.
  const std::string long_name(150, 'L');
  // At 90 + 1 + 40 = 131 bytes this path is also over 100, but it can be split at its slash into
  // prefix and name.
  const std::string split_path = std::string(90, 'p') + "/" + std::string(40, 'q');
  write_file(dir / long_name, std::string(1000, 'z'));
  write_file(dir / split_path, "split", 0700);
  PackedSource packed = pack_or_fail(dir.path());
  write_file(work / "source.tar.zst", packed.archive);

  std::string in_work = "cd " + shell_quote(work.path()) + " && ";
  auto frames = run_command(in_work + "zstd -lv source.tar.zst 2>&1");
  EXPECT_NE(frames.output.find("# Zstandard Frames: 1\n"), std::string::npos) << frames.output;
  ASSERT_EQ(run_command(in_work + "zstd -q -d source.tar.zst -o source.tar").status, 0);
  auto tar_size = std::filesystem::file_size(work / "source.tar");
  // A tar file consists of 512-byte blocks and ends with two blocks of zeros, which are the last
  // 1024 bytes compared below.
  EXPECT_EQ(tar_size % 512, 0u);
  EXPECT_EQ(read_file(work / "source.tar").substr(tar_size - 1024), std::string(1024, '\0'));

  auto listing = run_command(in_work + "tar --numeric-owner -tvf source.tar");
  ASSERT_EQ(listing.status, 0);
  // Mode, owner, size and name of each line, in archive order.
  std::vector<std::string> shown;
  std::istringstream lines(listing.output);
  // Extraction splits at white space, which works because no path in this tree holds a space; each
  // line then has exactly six fields.
  for (std::string mode, owner, size, date, time, name;
       lines >> mode >> owner >> size >> date >> time >> name;)
    shown.push_back(mode + " " + owner + " " + size + " " + date + " " + time + " " + name);
  const std::string when = " 1970-01-01 00:00 ";
  // An upper-case "L" sorts before the lower-case names, so the long file comes first. Owner and
  // time are fixed, and modes are reduced to two: the file written with 0700 appears as rwxr-xr-x.
  const std::vector<std::string> expected = {
      "-rw-r--r-- 0/0 1000" + when + long_name, "drwxr-xr-x 0/0 0" + when + "data",
      "-rw-r--r-- 0/0 3" + when + "flake.nix",  "drwxr-xr-x 0/0 0" + when + std::string(90, 'p'),
      "-rwxr-xr-x 0/0 5" + when + split_path,   "drwxr-xr-x 0/0 0" + when + "src",
      "-rwxr-xr-x 0/0 8" + when + "src/run.sh",
  };
  EXPECT_EQ(shown, expected);

  std::filesystem::create_directories(work / "out");
  ASSERT_EQ(run_command(in_work + "tar -xf source.tar -C out").status, 0);
  for (const std::string& file :
       {std::string("flake.nix"), std::string("src/run.sh"), long_name, split_path})
    EXPECT_EQ(read_file(work / "out" / file), read_file(dir / file)) << file;
  // The directory is empty, so it exists after unpacking only if it has an entry of its own in the
  // archive.
  EXPECT_TRUE(std::filesystem::is_directory(work / "out/data"));
  auto perms = [](const std::filesystem::path& p) {
    return std::filesystem::status(p).permissions();
  };
  // Only the owner's execute bit is compared, since the umask may remove the others during
  // extraction.
  EXPECT_EQ(perms(work / "out/src/run.sh") & std::filesystem::perms::owner_exec,
            std::filesystem::perms::owner_exec);
  EXPECT_EQ(perms(work / "out/flake.nix") & std::filesystem::perms::owner_exec,
            std::filesystem::perms::none);
}

}  // namespace
}  // namespace tarnhold
