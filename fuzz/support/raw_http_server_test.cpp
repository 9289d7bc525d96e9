#include "fuzz/support/raw_http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <string>

namespace tarnhold {
namespace {

// Sends `request` on a fresh connection and reads until the server's end.
std::string round_trip(std::string_view request) {
  FileDescriptor fd(::socket(AF_INET, SOCK_STREAM, 0));
  EXPECT_TRUE(fd.valid());
  std::string url = RawHttpServer::instance().url();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is the text after the last colon of the URL.
  address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(url.substr(url.rfind(':') + 1))));
  EXPECT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(::send(fd.get(), request.data(), request.size(), 0),
            static_cast<ssize_t>(request.size()));
  std::string answer;
  char buffer[256];
  for (ssize_t got; (got = ::recv(fd.get(), buffer, sizeof buffer, 0)) > 0;)
    answer.append(buffer, static_cast<std::size_t>(got));
  return answer;
}

TEST(RawHttpServer, AnswersWithTheGivenBytesAndRecordsTheHead) {
  RawHttpServer& server = RawHttpServer::instance();
  using namespace std::string_literals;
  // The s suffix keeps the NUL byte; read as a plain C string, the answer would end there.
  const std::string answer = "HTTP/1.1 200 OK\r\nX: \0\x01\r\n\r\nnot even framed"s;
  server.answer_with(answer);
  EXPECT_EQ(round_trip("PUT /s HTTP/1.1\r\nContent-Length: 3\r\nA:  b \t\r\nB:\r\n\r\nabc"),
            answer);
  EXPECT_EQ(round_trip("GET / HTTP/1.1\r\n\r\n"), answer);
  // The server records a head before it sends the answer, so both are there once round_trip has
  // returned.
  auto heads = server.heads();
  ASSERT_EQ(heads.size(), 2u);
  EXPECT_EQ(heads[0], "PUT /s HTTP/1.1\r\nContent-Length: 3\r\nA:  b \t\r\nB:");
  EXPECT_EQ(heads[1], "GET / HTTP/1.1");

  auto fields = head_fields(heads[0]);
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields[0].name, "Content-Length");
  EXPECT_EQ(fields[0].value, "3");
  EXPECT_EQ(fields[1].name, "A");
  EXPECT_EQ(fields[1].value, "b");
  EXPECT_EQ(fields[2].name, "B");
  EXPECT_EQ(fields[2].value, "");

  server.answer_with("x");
  EXPECT_TRUE(server.heads().empty());
}

TEST(RawHttpServer, HeaderNamesCompareWithoutLetterCase) {
  EXPECT_TRUE(same_header_name("Content-Length", "content-length"));
  EXPECT_FALSE(same_header_name("Content-Length", "content-lengt"));
  // '[' and '{' lie 32 apart, as 'A' and 'a' do, so folding without a check for letters would
  // match them.
  EXPECT_FALSE(same_header_name("a[", "A{"));
}

}  // namespace
}  // namespace tarnhold
