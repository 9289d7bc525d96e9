/*
 * Tests real processes from end to end, in two halves. The first starts the demo platform's
 * program as a child, learns its port from the first line it prints, talks raw HTTP to it over
 * loopback and checks how it logs and stops. The second runs the tarnhold client in a copy of the
 * example project, against a DemoPlatform object that answers inside the test process behind a
 * StandIn server. There the state carries over from one client run to the next, so each run's
 * expected output depends on the runs before it.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <fmt/format.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include "common/file_descriptor.hpp"
#include "json/text_reader.hpp"
#include "support/demo_platform.hpp"
#include "support/run_binary.hpp"
#include "support/scratch_dir.hpp"
#include "support/stand_in.hpp"

namespace tarnhold::testing {
namespace {

using namespace std::chrono_literals;

// The demo platform's program, with its standard input held open on a pipe
// until the test closes it.
class DemoProgram {
 public:
  // A failed pipe or fork leaves pid_ without a child to wait for; the destructor then has nothing
  // to kill.
  explicit DemoProgram(bool ignore_sigint = false) {
    int in[2], out[2], err[2];
    // Close-on-exec keeps the parent's pipe ends out of the program; dup2 clears the flag on 0, 1
    // and 2. Were the write end of its own input inherited, the program would never see that input
    // end.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
      return;
    input_ = FileDescriptor(in[1]);
    output_ = FileDescriptor(out[0]);
    errors_ = FileDescriptor(err[0]);
    // These close in the parent when the constructor returns. If the parent kept the write end of
    // standard error, errors() would never reach the end.
    FileDescriptor child_in(in[0]), child_out(out[1]), child_err(err[1]);
    pid_ = ::fork();
    // An ignored signal stays ignored across exec, which is how a test starts the program deaf to
    // SIGINT. The defaults undo whatever the test runner passed down. Exit status 127 means the
    // program could not be started.
    if (pid_ == 0) {
      ::signal(SIGINT, ignore_sigint ? SIG_IGN : SIG_DFL);
      ::signal(SIGTERM, SIG_DFL);
      ::dup2(child_in.get(), 0);
      ::dup2(child_out.get(), 1);
      ::dup2(child_err.get(), 2);
      ::execl(TARNHOLD_DEMO_PLATFORM, TARNHOLD_DEMO_PLATFORM, nullptr);
      ::_exit(127);
    }
  }
  // Ends a program that a failed test left running. Once the child is reaped its pid may belong to
  // another process, so it must not be signalled again.
  ~DemoProgram() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // The first line of standard output, without its line feed; empty when
  // none came within a few seconds.
  std::string first_line() {
    std::string line;
    char c;
    // Reads single bytes so as to take nothing beyond the line feed. The five seconds start again
    // at each byte, and a line cut off by the end of output is dropped.
    while (readable(output_.get(), 5s) && ::read(output_.get(), &c, 1) == 1) {
      if (c == '\n') return line;
      line += c;
    }
    return {};
  }
  // This is the only write end of the pipe, so the program reads end of file.
  void close_input() { input_.reset(); }
  void signal(int number) { ::kill(pid_, number); }

  // The wait status once the program ended, or nullopt after a few seconds.
  std::optional<int> wait_status() {
    // Polls every 10 ms rather than blocking, so a program that hangs fails the test and not the
    // whole run.
    for (auto deadline = std::chrono::steady_clock::now() + 5s;
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(10ms)) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        return status;
      }
    }
    return std::nullopt;
  }
  // Standard error up to its end; call once the program has ended.
  std::string errors() {
    // read() blocks until the program's end of the pipe is closed, hence the call only after the
    // exit.
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(errors_.get(), buffer, sizeof buffer)) > 0;)
      text.append(buffer, static_cast<std::size_t>(got));
    return text;
  }

 private:
  static bool readable(int fd, std::chrono::milliseconds timeout) {
    pollfd p{fd, POLLIN, 0};
    // A closed pipe counts as ready too; the read that follows then gets 0 bytes and ends the loop
    // in first_line().
    return ::poll(&p, 1, static_cast<int>(timeout.count())) == 1;
  }

  FileDescriptor input_, output_, errors_;
  pid_t pid_ = -1;
  bool reaped_ = false;
};

// One request on its own connection; the whole answer, or empty.
std::string exchange(std::uint16_t port, std::string_view request) {
  FileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    return {};
  ::send(socket.get(), request.data(), request.size(), MSG_NOSIGNAL);
  std::string answer;
  char buffer[4096];
  // Reads until the server closes the connection, so a request has to carry "Connection: close" or
  // this would wait on.
  for (ssize_t got; (got = ::recv(socket.get(), buffer, sizeof buffer, 0)) > 0;)
    answer.append(buffer, static_cast<std::size_t>(got));
  return answer;
}

std::uint16_t port_of(const std::string& url) {
  std::smatch match;
  if (!std::regex_match(url, match, std::regex(R"(http://127\.0\.0\.1:(\d+))"))) return 0;
  return static_cast<std::uint16_t>(std::stoi(match[1]));
}

TEST(DemoPlatformProgram, ServesAndLogsUntilItsInputEnds) {
  DemoProgram program;
  std::uint16_t port = port_of(program.first_line());
  ASSERT_NE(port, 0);
  std::string answer = exchange(port,
                                "GET /v1/manifest HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer "
                                "demo:x\r\nConnection: close\r\n\r\n");
  EXPECT_THAT(answer, ::testing::StartsWith("HTTP/1.1 200 "));
  EXPECT_THAT(answer, ::testing::HasSubstr("\r\n\r\n{\"manifest\":{},"));
  program.close_input();
  auto status = program.wait_status();
  ASSERT_TRUE(status) << "still running after its input ended";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
  // One line per request, with method, path and status. The exact match also shows that stopping
  // writes nothing to standard error.
  EXPECT_EQ(program.errors(), "GET /v1/manifest 200\n");
}

TEST(DemoPlatformProgram, StopsCleanlyOnEitherStopSignal) {
  for (int number : {SIGTERM, SIGINT}) {
    DemoProgram program;
    ASSERT_NE(port_of(program.first_line()), 0);
    program.signal(number);
    auto status = program.wait_status();
    ASSERT_TRUE(status) << strsignal(number);
    // WIFEXITED is false for a process killed by a signal, so this asks that the program catch the
    // signal and leave with 0 by itself.
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << strsignal(number);
  }
}

TEST(DemoPlatformProgram, KeepsASigintThatItWasStartedIgnoring) {
  DemoProgram program(/*ignore_sigint=*/true);
  std::uint16_t port = port_of(program.first_line());
  ASSERT_NE(port, 0);
  program.signal(SIGINT);
  // Gives a wrongly handled SIGINT time to take effect before the next request.
  std::this_thread::sleep_for(100ms);
  // No token is sent: a 401 is proof enough that the server still answers.
  EXPECT_THAT(exchange(port, "GET /v1/manifest HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"),
              ::testing::StartsWith("HTTP/1.1 401 "))
      << "it stopped on the SIGINT";
  program.close_input();
  auto status = program.wait_status();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
}

// The program against the demo platform as scripts/demo runs it, on a copy
// of examples/demo.
class DemoWalkthrough : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test edits its own copy, so the example in the source tree stays as it is.
    std::filesystem::copy(std::filesystem::path(TARNHOLD_SOURCE_DIR) / "examples/demo",
                          project.path(), std::filesystem::copy_options::recursive);
    server.otherwise([this](const RecordedRequest& request) { return demo.handle(request); });
  }

  RunResult run(std::vector<std::string> args) {
    RunOptions options;
    options.args = std::move(args);
    options.env = client_environment(server.url(), "demo:not-a-secret");
    options.cwd = project.path().string();
    return run_tarnhold(options);
  }

  // Counts from the start of the test. A count that is still 1 after a second run therefore means
  // that run uploaded nothing.
  std::size_t requests_for(std::string_view method, std::string_view path_prefix) const {
    std::size_t count = 0;
    for (const auto& request : server.requests())
      count += request.method == method && request.path().starts_with(path_prefix);
    return count;
  }

  // The digest that names the applied nixconf's source, as the platform holds it.
  std::string applied_source(const std::string& nixconf) {
    // Goes straight to the platform object and not through the server, so it does not show in
    // requests_for().
    RecordedRequest request;
    request.method = "GET";
    request.target = "/v1/manifest";
    request.headers = {{"authorization", "Bearer demo:x"}};
    auto answer = json::parse(demo.handle(request).body);
    const json::Value* source =
        answer->find("manifest")->find("nixconfs")->find(nixconf)->find("source");
    return *source->if_string();
  }

  ScratchDir project;
  // Declared before the platform, whose base URL, and so the upload URLs it hands out, comes from
  // this server.
  StandIn server;
  DemoPlatform demo{{.base_url = server.url()}};
};

// Compared whole, column padding included. The nine step lines are the "[1/9]" of the apply; the
// two marked "!" with a bracketed word are those that need an allowance.
constexpr std::string_view kFirstPlan =
    "+ policy/take-jobs             create policy take-jobs\n"
    "! role/web                     create role web  [access-change]\n"
    "+ nixconf/web                  create nixconf web\n"
    ". nixconf/web                  build nixconf web revision 1\n"
    "+ vm/web                       create vm web\n"
    "! domain/www                   create domain www  [endpoint-change]\n"
    "+ disk/data                    create disk data\n"
    "+ queue/jobs                   create queue jobs\n"
    "+ queue/jobs-failed            create queue jobs-failed\n"
    "\n"
    "Applying it needs: --allow endpoint-change:domain/www --allow access-change:role/web\n";

TEST_F(DemoWalkthrough, PlansAppliesExportsAndPullsTheExample) {
  RunResult plan = run({"plan"});
  ASSERT_EQ(plan.status, 0) << plan.err;
  EXPECT_EQ(plan.out, kFirstPlan);
  // Planning already uploads the source, which is why the apply below has nothing to report on
  // standard error.
  EXPECT_THAT(plan.err, ::testing::MatchesRegex("uploaded source [0-9a-f]{12}\n"));
  EXPECT_EQ(requests_for("PUT", "/storage/"), 1u);

  RunResult apply =
      run({"apply", "--allow", "endpoint-change:domain/www", "--allow", "access-change:role/web"});
  ASSERT_EQ(apply.status, 0) << apply.err;
  EXPECT_THAT(apply.out, ::testing::StartsWith("[1/9] + policy/take-jobs "));
  EXPECT_THAT(apply.out, ::testing::EndsWith("create queue jobs-failed\nApplied.\n"));
  EXPECT_EQ(apply.err, "") << "the source was uploaded by the plan already";
  EXPECT_EQ(requests_for("PUT", "/storage/"), 1u);

  RunResult exported = run({"export"});
  ASSERT_EQ(exported.status, 0) << exported.err;
  std::string digest = applied_source("web");
  std::string file = project.read("tarnhold.yaml");
  std::string with_digest = file;
  // The export must equal the project file except for one value: the five characters "./web" give
  // way to the digest of what was uploaded.
  with_digest.replace(with_digest.find("./web"), 5, digest);
  EXPECT_EQ(exported.out, with_digest);

  RunResult pull = run({"pull"});
  ASSERT_EQ(pull.status, 0) << pull.err;
  // Pull sees that the digest and the local path mean the same source, and leaves the file alone.
  EXPECT_EQ(pull.out, "tarnhold.yaml already says what the project is.\n");

  RunResult again = run({"plan"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, "Nothing to change.\n");
}

TEST_F(DemoWalkthrough, AResizedDiskNeedsItsAllowance) {
  ASSERT_EQ(
      run({"apply", "--allow", "endpoint-change:domain/www", "--allow", "access-change:role/web"})
          .status,
      0);
  std::string file = project.read("tarnhold.yaml");
  // Twelve is the length of "size_gib: 20", so only the number changes.
  file.replace(file.find("size_gib: 20"), 12, "size_gib: 40");
  project.write("tarnhold.yaml", file);

  RunResult refused = run({"apply"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "tarnhold: the plan needs --allow data-loss:disk/data\n");
  // Still one step to do, so the refused run applied nothing. The allowances of the first apply
  // are not asked for again, since those resources did not change.
  RunResult applied = run({"apply", "--allow", "data-loss:disk/data"});
  ASSERT_EQ(applied.status, 0) << applied.err;
  EXPECT_EQ(applied.out,
            "[1/1] ! disk/data                    change disk data  [data-loss]\nApplied.\n");
}

}  // namespace
}  // namespace tarnhold::testing
