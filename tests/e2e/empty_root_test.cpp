#include <elf.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/run_binary.hpp"
#include "support/scratch_dir.hpp"
#include "support/stand_in.hpp"

namespace tarnhold::testing {
namespace {

using namespace std::chrono_literals;

// The types of the ELF program headers of the file at `path`; empty when it
// is not a 64-bit ELF file.
std::vector<Elf64_Word> program_header_types(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  Elf64_Ehdr header{};
  // The first four bytes must be the ELF magic; the class check matters because a 32-bit header
  // has another layout.
  if (!file.read(reinterpret_cast<char*>(&header), sizeof header) ||
      std::string_view(reinterpret_cast<const char*>(header.e_ident), SELFMAG) != ELFMAG ||
      header.e_ident[EI_CLASS] != ELFCLASS64) {
    return {};
  }
  std::vector<Elf64_Word> types;
  for (Elf64_Half i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr program{};
    // Steps by the entry size that the file states: with a table at 64 and entries of 56 bytes,
    // the reads start at 64, 120 and 176.
    file.seekg(static_cast<std::streamoff>(header.e_phoff + i * header.e_phentsize));
    // A table cut short gives the same empty result as a file that is not ELF, so SetUp stops on
    // it.
    if (!file.read(reinterpret_cast<char*>(&program), sizeof program)) return {};
    types.push_back(program.p_type);
  }
  return types;
}

// Only the inner manifest is expected on standard output, as YAML; the empty `omitted` and `notes`
// are there to cause no message.
const char kExport[] = R"({"omitted": {}, "manifest": {"buckets": {"assets": {}}}, "notes": []})";

// The program copied alone into a fresh root that holds nothing but
// /etc/hosts and /etc/resolv.conf, and run there with chroot: no shared
// object, NSS module, certificate or configuration of this machine is in
// reach. The resolver points at a loopback port where no one answers.
class EmptyRoot : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef TARNHOLD_STATIC_PROGRAM
    GTEST_SKIP() << "this build links the program dynamically: it cannot run in an empty root";
#endif
    if (::geteuid() != 0) {
      GTEST_SKIP()
          << "chroot needs root: run the suite as root to run the program in an empty root";
    }
    // Checked up front because a binary whose loader is absent fails inside the root with a bare
    // "No such file or directory", which hides the cause.
    auto types = program_header_types(TARNHOLD_BINARY);
    ASSERT_FALSE(types.empty()) << TARNHOLD_BINARY << " is not a 64-bit ELF file";
    for (Elf64_Word type : types) {
      ASSERT_NE(type, static_cast<Elf64_Word>(PT_INTERP))
          << TARNHOLD_BINARY << " asks for an interpreter";
      ASSERT_NE(type, static_cast<Elf64_Word>(PT_DYNAMIC))
          << TARNHOLD_BINARY << " has a dynamic section";
    }
    root.write("etc/hosts", "127.0.0.1 localhost\n::1 localhost\n127.0.0.1 stand-in.test\n");
    // One try of one second keeps a lookup that must fail well within the run's 30 seconds.
    root.write("etc/resolv.conf", "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n");
    std::filesystem::copy_file(TARNHOLD_BINARY, root / "tarnhold");
    std::filesystem::permissions(root / "tarnhold", std::filesystem::perms::owner_all);
  }

  RunResult run_export(const std::string& host, const StandIn& platform) const {
    RunOptions options;
    // The first argument is the new root for chroot; the rest is the command, with its path as
    // seen from inside that root.
    options.args = {root.path().string(), "/tarnhold", "export"};
    std::string scheme = platform.url().substr(0, platform.url().find(':'));
    options.env = client_environment(scheme + "://" + host + ":" + std::to_string(platform.port()));
    options.timeout = 30s;
    return run_program("/usr/sbin/chroot", options);
  }

  ScratchDir root;
};

TEST_F(EmptyRoot, ExportsByNameThroughTheHostsFile) {
  // curl answers "localhost" itself; the other name has to come from /etc/hosts.
  for (const char* host : {"localhost", "stand-in.test"}) {
    SCOPED_TRACE(host);
    // A new server for each name, so that exactly one request is expected each time.
    StandIn platform;
    platform.on("GET", "/v1/manifest", Reply{200, kExport, {{"content-type", "application/json"}}});
    RunResult result = run_export(host, platform);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "buckets:\n  assets: {}\n");
    EXPECT_EQ(result.err, "");
    ASSERT_EQ(platform.requests().size(), 1u);
    EXPECT_EQ(platform.requests()[0].header("host"),
              host + std::string(":") + std::to_string(platform.port()));
  }
}

TEST_F(EmptyRoot, NameOutsideTheHostsFileFailsAsAnError) {
  StandIn platform;
  RunResult result = run_export("absent.invalid", platform);
  EXPECT_EQ(result.status, 1) << result.err;
  // The failure has to come from the program itself and not from the time limit of the run.
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.err.rfind("tarnhold: ", 0), 0u) << result.err;
  EXPECT_NE(result.err.find("absent.invalid"), std::string::npos) << result.err;
  // The name was never resolved, so not even a connection may arrive.
  EXPECT_EQ(platform.connections(), 0u);
}

TEST_F(EmptyRoot, RefusesACertificateTheEmbeddedRootsDoNotSign) {
  StandIn platform(StandIn::Options{.tls = true});
  // A good answer stands ready, so only the certificate can make the export fail.
  platform.on("GET", "/v1/manifest", Reply{200, kExport, {{"content-type", "application/json"}}});
  RunResult result = run_export("stand-in.test", platform);
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_NE(result.err.find("certificate"), std::string::npos) << result.err;
  EXPECT_EQ(result.out, "");
  // The client connected but broke off during the TLS handshake: no request, and so none of its
  // headers, reached the server.
  EXPECT_GE(platform.connections(), 1u);
  EXPECT_TRUE(platform.requests().empty());
}

}  // namespace
}  // namespace tarnhold::testing
