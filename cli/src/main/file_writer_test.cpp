/*
 * Runs write_file against real files, links, devices and pipes, and checks what is left on disk
 * afterwards. The plain tests compare content, mode bits and the names in the folder, where a
 * forgotten temporary file shows up. Tests that need a file-size limit or a deadly signal fork
 * first, since both would hit the test runner itself. Such a child reports through its exit status
 * or the signal that ended it, and where the write is held half way, through a pipe as well.
 */
#include "main/file_writer.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/scratch_dir.hpp"

namespace tarnhold {
namespace {

namespace fs = std::filesystem;

class FileWriterTest : public ::testing::Test {
 protected:
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void put(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  static mode_t mode_of(const fs::path& path) {
    // lstat looks at a link itself, not at what it names. The result holds the file type too, so
    // callers mask it with 07777 for the permission bits.
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0);
    return status.st_mode;
  }
  // Every name in the folder: a temporary file left behind shows up here.
  std::set<std::string> names() const {
    std::set<std::string> result;
    for (const auto& entry : fs::directory_iterator(dir_)) result.insert(entry.path().filename());
    return result;
  }

  // Declared before dir_, which is initialised from it: members are built in declaration order.
  testing::ScratchDir scratch_;
  const fs::path dir_ = scratch_.path();
};

TEST_F(FileWriterTest, CreatesANewFileWithTheDefaultModeLessTheUmask) {
  // With umask 027 a file asked for with 0666 gets 0640. The old mask is put back before the first
  // assertion, because the umask belongs to the whole process and a failed ASSERT leaves the test
  // at once.
  const mode_t previous = ::umask(027);
  const auto written = write_file(dir_ / "m.yaml", "vms: {}\n");
  ::umask(previous);
  ASSERT_TRUE(written) << written.error().text();
  EXPECT_EQ(read(dir_ / "m.yaml"), "vms: {}\n");
  EXPECT_EQ(mode_of(dir_ / "m.yaml") & 07777, 0640u);
  EXPECT_EQ(names(), std::set<std::string>{"m.yaml"});
}

TEST_F(FileWriterTest, ReplacesAFileWholeAndKeepsItsPermissionBits) {
  // The old text is far longer than the new, so a write over it without truncation would leave a
  // tail of x.
  put(dir_ / "m.yaml", std::string(10000, 'x'));
  ASSERT_EQ(::chmod((dir_ / "m.yaml").c_str(), 0604), 0);
  const auto written = write_file(dir_ / "m.yaml", "short\n");
  ASSERT_TRUE(written) << written.error().text();
  EXPECT_EQ(read(dir_ / "m.yaml"), "short\n");
  EXPECT_EQ(mode_of(dir_ / "m.yaml") & 07777, 0604u);
  EXPECT_EQ(names(), std::set<std::string>{"m.yaml"});
}

TEST_F(FileWriterTest, ReplacesAFileWhoseNameIsNearTheLengthLimit) {
  // Common file systems allow 255 bytes in a name. At 250, a temporary name made by adding more
  // than five characters to the target's would fail with ENAMETOOLONG.
  const fs::path target = dir_ / std::string(250, 'm');
  put(target, "old\n");
  const auto written = write_file(target, "new\n");
  ASSERT_TRUE(written) << written.error().text();
  EXPECT_EQ(read(target), "new\n");
  EXPECT_EQ(names().size(), 1u);
}

TEST_F(FileWriterTest, WritesThroughSymbolicLinksAndKeepsThem) {
  fs::create_directory(dir_ / "real");
  put(dir_ / "real" / "m.yaml", "old\n");
  // A relative link to a relative link: each is resolved from its own folder.
  fs::create_symlink("real/m.yaml", dir_ / "inner");
  fs::create_symlink("inner", dir_ / "outer");
  fs::create_symlink("real/absent.yaml", dir_ / "dangling");

  ASSERT_TRUE(write_file(dir_ / "outer", "new\n"));
  ASSERT_TRUE(write_file(dir_ / "dangling", "created\n"));

  EXPECT_TRUE(fs::is_symlink(dir_ / "outer"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "inner"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "dangling"));
  EXPECT_EQ(read(dir_ / "real" / "m.yaml"), "new\n");
  EXPECT_EQ(read(dir_ / "real" / "absent.yaml"), "created\n");
  EXPECT_EQ(names(), (std::set<std::string>{"dangling", "inner", "outer", "real"}));
}

TEST_F(FileWriterTest, ReportsTheErrorOfTheFailingStep) {
  put(dir_ / "plain", "x");
  fs::create_directory(dir_ / "folder");
  fs::create_symlink("loop_b", dir_ / "loop_a");
  fs::create_symlink("loop_a", dir_ / "loop_b");
  // The steps that fail differ: creating a file in an absent folder, lstat through a plain file,
  // opening a folder for writing, and following two links that name each other until the limit of
  // 40 is reached.
  const std::pair<fs::path, int> cases[] = {
      {dir_ / "missing" / "m.yaml", ENOENT},
      {dir_ / "plain" / "m.yaml", ENOTDIR},
      {dir_ / "folder", EISDIR},
      {dir_ / "loop_a", ELOOP},
  };
  for (const auto& [path, code] : cases) {
    const auto written = write_file(path, "x");
    ASSERT_FALSE(written) << path;
    EXPECT_EQ(written.error().os_code, code) << path << ": " << written.error().text();
  }
  EXPECT_EQ(read(dir_ / "plain"), "x");
}

TEST_F(FileWriterTest, WritesADeviceInPlace) {
  ASSERT_TRUE(write_file("/dev/null", "discarded"));
  EXPECT_TRUE(S_ISCHR(mode_of("/dev/null")));
  // A link to the device is written through, and stays a link.
  fs::create_symlink("/dev/null", dir_ / "to_null");
  ASSERT_TRUE(write_file(dir_ / "to_null", "discarded"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "to_null"));
  EXPECT_TRUE(S_ISCHR(mode_of("/dev/null")));
}

TEST_F(FileWriterTest, WritesAPipeInPlace) {
  const fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  // Opening a pipe for writing waits until someone opens it for reading, so the reader runs on its
  // own thread. It reads until the writer closes its end.
  std::thread reader([&] { received = read(fifo); });
  const auto written = write_file(fifo, "through the pipe\n");
  // Joined before the assertion: leaving the test with the thread still joinable would end the
  // process.
  reader.join();
  ASSERT_TRUE(written) << written.error().text();
  EXPECT_EQ(received, "through the pipe\n");
  EXPECT_TRUE(S_ISFIFO(mode_of(fifo)));
}

// Where /dev/stdout leads: a descriptor link whose text, "pipe:[...]", is no path.
TEST_F(FileWriterTest, WritesAPipeReachedThroughADescriptorLinkInPlace) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const auto written = write_file("/proc/self/fd/" + std::to_string(fds[1]), "through fd\n");
  ::close(fds[1]);
  ASSERT_TRUE(written) << written.error().text();
  char buffer[64];
  // The write end is closed by now, so an empty pipe gives end of file here instead of blocking.
  const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
  ::close(fds[0]);
  // A failed read gives -1, which would be huge as a size; it is taken as nothing read.
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(std::max<ssize_t>(n, 0))), "through fd\n");
}

TEST_F(FileWriterTest, AFailedWriteKeepsTheOldFileAndLeavesNoTemporaryFile) {
  const fs::path target = dir_ / "m.yaml";
  put(target, "old content\n");
  // An ordinary process cannot raise a hard limit again once it is lowered, so the limit is set in
  // a child.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A file-size limit stops the write part way with EFBIG.
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // 100000 bytes do not fit in 4096, so the write must fail. The child leaves through _exit,
    // which runs none of the runner's exit handlers.
    const auto written = write_file(target, std::string(100000, 'n'));
    ::_exit(written ? 0 : written.error().os_code == EFBIG ? 1 : 2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << "0: the write succeeded; 2: another error";
  EXPECT_EQ(read(target), "old content\n");
  EXPECT_EQ(names(), std::set<std::string>{"m.yaml"});
}

// The write is held where a file-size limit stops it, the temporary file
// half written: the test's own SIGXFSZ handler (no default disposition, so the
// writer leaves it alone) tells the parent and waits for the parent's signal.
int limit_events_fd = -1;
// Never returns, so the interrupted write stays unfinished; pause itself returns after a handled
// signal, hence the loop. The descriptor comes through a global because a handler is given just
// the signal number.
void hold_at_limit(int) {
  (void)!::write(limit_events_fd, "L", 1);
  for (;;) ::pause();
}

struct Ending {
  int signal = 0;   // the signal that ended the child
  int status = -1;  // else its exit status
  bool held = false;
  std::set<std::string> names_while_held;
};

class FileWriterSignalTest : public FileWriterTest {
 protected:
  // Writes 1 MiB over `target` in a child limited to 64 KiB per file; with
  // `signals`, the write is held at the limit and they are sent in turn.
  Ending write_in_child(const fs::path& target, const std::function<void()>& prepare,
                        const std::vector<int>& signals) {
    int events[2];
    EXPECT_EQ(::pipe(events), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(events[0]);
      limit_events_fd = events[1];
      const rlimit no_core{0, 0};
      ::setrlimit(RLIMIT_CORE, &no_core);
      // Set before write_file runs, which takes over only signals whose disposition is still the
      // default.
      if (!signals.empty()) ::signal(SIGXFSZ, hold_at_limit);
      prepare();
      const rlimit limit{65536, 65536};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      // 1048576 bytes against a limit of 65536: the write that would start past the limit raises
      // SIGXFSZ. Status 3 means that write_file returned an error instead.
      const auto written = write_file(target, std::string(1 << 20, 'n'));
      ::_exit(written ? 0 : 3);
    }
    ::close(events[1]);
    Ending ending;
    if (!signals.empty()) {
      pollfd ready{events[0], POLLIN, 0};
      char byte = 0;
      // If the child ends without reaching the limit, its end of the pipe closes and read gives 0,
      // so held stays false without the full wait.
      ending.held = ::poll(&ready, 1, 5000) == 1 && ::read(events[0], &byte, 1) == 1;
      ending.names_while_held = names();
      for (int signo : signals) ::kill(child, signo);
    }
    ::close(events[0]);
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    if (WIFSIGNALED(status)) ending.signal = WTERMSIG(status);
    if (WIFEXITED(status)) ending.status = WEXITSTATUS(status);
    return ending;
  }
};

TEST_F(FileWriterSignalTest, AnEndingSignalMidWriteRemovesTheTemporaryFileAndEndsTheProcess) {
  const fs::path target = dir_ / "m.yaml";
  for (int signo : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signo));
    put(target, "old content\n");
    const Ending ending = write_in_child(target, [] {}, {signo});
    ASSERT_TRUE(ending.held);
    EXPECT_EQ(ending.names_while_held.size(), 2u) << "the temporary file is there mid-write";
    EXPECT_EQ(ending.signal, signo);
    EXPECT_EQ(read(target), "old content\n");
    EXPECT_EQ(names(), std::set<std::string>{"m.yaml"});
  }
}

TEST_F(FileWriterSignalTest, TheFileSizeLimitsOwnSignalRemovesTheTemporaryFileToo) {
  const fs::path target = dir_ / "m.yaml";
  put(target, "old content\n");
  // With no signals given, SIGXFSZ keeps its default disposition, so the writer's own handler
  // takes it.
  const Ending ending = write_in_child(target, [] {}, {});
  EXPECT_EQ(ending.signal, SIGXFSZ);
  EXPECT_EQ(read(target), "old content\n");
  EXPECT_EQ(names(), std::set<std::string>{"m.yaml"});
  // A new file goes the same way: nothing is left at all.
  const Ending fresh = write_in_child(dir_ / "new.yaml", [] {}, {});
  EXPECT_EQ(fresh.signal, SIGXFSZ);
  EXPECT_EQ(names(), std::set<std::string>{"m.yaml"});
}

TEST_F(FileWriterSignalTest, AnIgnoredSignalStaysIgnored) {
  const fs::path target = dir_ / "m.yaml";
  put(target, "old content\n");
  // SIGINT comes first; were it taken over, it would end the child.
  const Ending ending =
      write_in_child(target, [] { ::signal(SIGINT, SIG_IGN); }, {SIGINT, SIGTERM});
  ASSERT_TRUE(ending.held);
  EXPECT_EQ(ending.signal, SIGTERM);
  EXPECT_EQ(names(), std::set<std::string>{"m.yaml"});
}

int handled_signal = 0;
void record_signal(int signo) {
  handled_signal = signo;
}

TEST_F(FileWriterSignalTest, PutsThePreviousDispositionsBackAfterTheWrite) {
  const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGXFSZ};
  // This test changes the runner's own dispositions, so all four are saved here and put back at
  // the end.
  struct sigaction before[4];
  for (int i = 0; i < 4; ++i) ASSERT_EQ(::sigaction(signals[i], nullptr, &before[i]), 0);
  struct sigaction own {};
  own.sa_handler = record_signal;
  sigemptyset(&own.sa_mask);
  // One signal for each case: SIGHUP has a handler, SIGINT the default, and SIGTERM is ignored. Of
  // these three SIGINT alone is taken over and must be given back.
  ASSERT_EQ(::sigaction(SIGHUP, &own, nullptr), 0);
  ::signal(SIGINT, SIG_DFL);
  ::signal(SIGTERM, SIG_IGN);

  ASSERT_TRUE(write_file(dir_ / "m.yaml", "vms: {}\n"));
  ASSERT_TRUE(write_file(dir_ / "m.yaml", "vms: {}\n"));  // over an existing file too

  struct sigaction after {};
  ::sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, SIG_DFL);
  ::sigaction(SIGTERM, nullptr, &after);
  EXPECT_EQ(after.sa_handler, SIG_IGN);
  ::sigaction(SIGHUP, nullptr, &after);
  EXPECT_EQ(after.sa_handler, record_signal);
  ::raise(SIGHUP);
  // raise returns after the handler has run, so the value can be read at once; a signal still
  // blocked would leave 0 here.
  EXPECT_EQ(handled_signal, SIGHUP);
  // The signals are let through again after the file was created.
  sigset_t blocked;
  ::pthread_sigmask(SIG_SETMASK, nullptr, &blocked);
  for (int signo : signals) EXPECT_FALSE(sigismember(&blocked, signo)) << signo;
  for (int i = 0; i < 4; ++i) ::sigaction(signals[i], &before[i], nullptr);
}

}  // namespace
}  // namespace tarnhold
