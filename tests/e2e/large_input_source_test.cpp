/*
 * Runs the plan command on sources of extreme shape and checks its output, its requests, its time
 * and its memory. One test builds a wide tree, works out the tree's digest on its own, and has the
 * scripted platform report that digest as missing, so a single run goes through plan, ticket,
 * upload and second plan. The other builds chains of folders whose paths exceed system limits and
 * expects a failure before a request is sent. The chains are made through folder descriptors,
 * because the longest paths cannot be passed to one call.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <climits>
#include <string>
#include <vector>

#include "common/file_descriptor.hpp"
#include "fault_scenario.hpp"
#include "json/text_reader.hpp"

namespace tarnhold::testing::faults {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char kEmptyDigest[] = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
constexpr char kFlake[] = "{ }\n";

// Makes `folders` folders of `files` empty files each below `root`, beside a
// flake.nix, and gives the content digest the tree must have.
std::string make_wide_tree(const std::filesystem::path& root, int folders, int files) {
  std::filesystem::create_directories(root);
  // The listing is hashed as text, so the order of its lines counts. It comes out in byte order:
  // zero padding puts d002 before d010, a folder's line precedes its files, and flake.nix follows
  // the d folders. With more than 1000 folders the padding would run out: d1000 would be written
  // after d999 yet sort before it.
  std::string listing;
  for (int d = 0; d < folders; ++d) {
    const std::string folder = fmt::format("d{:03}", d);
    std::filesystem::create_directory(root / folder);
    listing += fmt::format("d {}\n", folder);
    for (int f = 0; f < files; ++f) {
      const std::string name = fmt::format("{}/f{:04}", folder, f);
      FileDescriptor made(::open((root / name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
      EXPECT_TRUE(made.valid()) << name;
      listing += fmt::format("f {} {}\n", name, kEmptyDigest);
    }
  }
  FileDescriptor flake(::open((root / "flake.nix").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
  // sizeof counts the closing NUL, so one is taken off: the array has 5 bytes and the file gets 4,
  // the same text that is hashed below.
  EXPECT_EQ(::write(flake.get(), kFlake, sizeof kFlake - 1),
            static_cast<ssize_t>(sizeof kFlake - 1));
  listing += fmt::format("f flake.nix {}\n", sha256_hex(kFlake));
  return sha256_hex(listing);
}

using LargeSource = FaultScenario;

TEST_F(LargeSource, ATreeOfAHundredThousandEmptyFilesIsPackedAndUploaded) {
  const std::string digest = make_wide_tree(dir / "big", 100, 1000);
  dir.write("tarnhold.yaml", "nixconfs:\n  big:\n    source: big\n    attr: big\n");
  // Replies for one route are used in the order they were added: the first plan lacks the tree,
  // the second, asked for after the upload, lacks nothing.
  platform.on("POST", "/v1/plan", Reply::json(200, plan_of({}, {digest})));
  platform.on("POST", "/v1/plan", Reply::json(200, plan_of({})));
  platform.on("POST", "/v1/nixconfs/big/uploads", ticket_to(platform, "nixconf big", "/store/big"));
  platform.on("PUT", "/store/big", Reply{200});

  const auto start = Clock::now();
  RunResult result = run({"plan"});
  const auto took = Clock::now() - start;
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, fmt::format("uploaded source {}\n", digest.substr(0, 12)));
  EXPECT_EQ(result.out, "Nothing to change.\n");
  EXPECT_LT(took, 20s);
  // The whole tree is held in memory, its archive too: a hundred thousand
  // headers of 512 bytes, some 50 MiB.
  EXPECT_LT(result.peak_rss_kib, 512 * 1024);

  const auto requests = platform.requests();
  // Plan, ticket, upload, plan. The count is asserted first because the indexing below would run
  // past the end of a shorter list.
  ASSERT_EQ(requests.size(), 4u);
  const auto ticket = json::parse(requests[1].body);
  ASSERT_TRUE(ticket);
  const std::string& archive = requests[2].body;
  // `sha256` and `size` describe the archive as it was sent, while `source` is the digest of the
  // tree's content.
  EXPECT_EQ(*ticket,
            (json::Value(json::Value::Object{
                {"sha256", sha256_hex(archive)}, {"size", archive.size()}, {"source", digest}})));
}

// Builds `segments` below `base` one folder at a time, since the whole path
// may be longer than the system lets one call name, and removes them the
// same way when it goes.
class FolderChain {
 public:
  FolderChain(const std::filesystem::path& base, std::vector<std::string> segments)
      : base_(base), segments_(std::move(segments)) {
    FileDescriptor at(::open(base.c_str(), O_DIRECTORY | O_CLOEXEC));
    // Reads the member, since the parameter has been moved from. Each call resolves one name
    // relative to the folder just opened, so the length of the whole path does not matter.
    for (const auto& segment : segments_) {
      EXPECT_EQ(::mkdirat(at.get(), segment.c_str(), 0755), 0) << segment.size();
      at = FileDescriptor(::openat(at.get(), segment.c_str(), O_DIRECTORY | O_CLOEXEC));
      EXPECT_TRUE(at.valid());
    }
    tip_ = std::move(at);
  }
  ~FolderChain() {
    for (std::size_t depth = segments_.size(); depth-- > 0;) {
      FileDescriptor at(::open(base_.c_str(), O_DIRECTORY | O_CLOEXEC));
      for (std::size_t i = 0; i < depth; ++i)
        at = FileDescriptor(::openat(at.get(), segments_[i].c_str(), O_DIRECTORY | O_CLOEXEC));
      for (const char* file : {"flake.nix", "x"}) ::unlinkat(at.get(), file, 0);
      ::unlinkat(at.get(), segments_[depth].c_str(), AT_REMOVEDIR);
    }
  }
  FolderChain(const FolderChain&) = delete;
  FolderChain& operator=(const FolderChain&) = delete;

  // Writes a file in the deepest folder.
  void write(const char* name, std::string_view text) const {
    FileDescriptor file(::openat(tip_.get(), name, O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644));
    ASSERT_TRUE(file.valid());
    ASSERT_EQ(::write(file.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

 private:
  std::filesystem::path base_;
  std::vector<std::string> segments_;
  // The deepest folder, kept open so that write() can reach it by file name alone.
  FileDescriptor tip_;
};

std::string joined(const std::vector<std::string>& segments) {
  std::string out;
  for (const auto& segment : segments) out += (out.empty() ? "" : "/") + segment;
  return out;
}

// The system reports ENAMETOOLONG for a long name and for a long path alike, so the cases share
// one text.
constexpr char kTooLong[] = "File name too long (os error 36)";

TEST_F(LargeSource, PathsLongerThanTheSystemAllowsFailWithTheirError) {
  const std::string long_name(NAME_MAX + 45, 'n');
  // 22 names of 200 with 21 slashes make 4421 bytes, over a PATH_MAX of 4096, though each name
  // fits NAME_MAX. The letter differs from that of the next chain, as mkdirat would fail on a
  // first folder shared by both.
  const std::vector<std::string> deep_source(22, std::string(200, 'c'));
  FolderChain deep(dir.path(), deep_source);
  deep.write("flake.nix", kFlake);
  ASSERT_GT(joined(deep_source).size(), static_cast<std::size_t>(PATH_MAX));

  // A source that fits, holding a folder whose own path does not.
  std::vector<std::string> fitting(19, std::string(200, 'k'));
  // 19 names of 200 and 18 slashes are 3818 bytes, so this name gets 82; one more slash makes the
  // joined source 3901.
  fitting.push_back(std::string(3900 - joined(fitting).size(), 's'));
  FolderChain source(dir.path(), fitting);
  source.write("flake.nix", kFlake);
  // With their slashes these bring 3901 to 4153 bytes. The split leaves the first folder within
  // the limit, and only the second beyond it, as long as the scratch folder's path has at most 42
  // bytes.
  const std::vector<std::string> inside = {std::string(150, 'e'), std::string(100, 'f')};
  FolderChain below(dir / joined(fitting), inside);
  below.write("x", "");
  const std::string unreachable = (dir / joined(fitting) / joined(inside)).string();
  // Reaching PATH_MAX is enough, because the limit counts the closing NUL.
  ASSERT_GE(unreachable.size(), static_cast<std::size_t>(PATH_MAX));

  struct Case {
    const char* name;
    std::string source;
    std::string err;
  };
  // The first two errors repeat the source as the manifest gives it; the third names the absolute
  // path of the folder inside it.
  const Case cases[] = {
      {"a name longer than NAME_MAX", long_name,
       fmt::format("tarnhold: {}: {}\n", long_name, kTooLong)},
      {"a path longer than PATH_MAX", joined(deep_source),
       fmt::format("tarnhold: {}: {}\n", joined(deep_source), kTooLong)},
      {"a folder in the source beyond PATH_MAX", joined(fitting),
       fmt::format("tarnhold: {}: {}\n", unreachable, kTooLong)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("tarnhold.yaml",
              fmt::format("nixconfs:\n  web:\n    source: {}\n    attr: a\n", c.source));
    RunResult result = run({"plan"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, c.err);
    EXPECT_TRUE(platform.requests().empty());
  }
}

}  // namespace
}  // namespace tarnhold::testing::faults
