#include "client/http_transport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/url_parts.hpp"
#include "support/http_message.hpp"
#include "support/stand_in.hpp"

namespace tarnhold {
namespace {

using testing::Reply;
using testing::StandIn;

// curl reads "Name:" followed only by blanks as "drop this header"; a value
// of blanks must still be sent, as the empty value it reads as.
TEST(HttpTransportHeaders, EveryHeaderGoesOutEvenWithABlankValue) {
  auto loop = EventLoop::create();
  ASSERT_TRUE(loop) << loop.error();
  auto transport = HttpTransport::create(**loop, ProxySettings{});
  ASSERT_TRUE(transport);
  StandIn store;
  store.on("PUT", "/store", Reply{200, ""});
  auto url = parse_absolute_url(store.url() + "/store");
  ASSERT_TRUE(url) << url.error();

  const std::vector<HttpHeader> headers{
      {"x-empty", ""}, {"x-blanks", "   "}, {"x-tab", "\t"}, {"x-padded", " v "}, {"x-plain", "v"}};
  auto outcome = transport->perform({"PUT", url->get(), headers, std::string_view("body")},
                                    InterruptReceiver());
  ASSERT_TRUE(outcome);
  ASSERT_EQ(outcome->code, CURLE_OK) << outcome->failure;

  auto requests = store.requests();
  ASSERT_EQ(requests.size(), 1u);
  const struct {
    const char* name;
    const char* read_as;
  } expected[] = {{"x-empty", ""}, {"x-blanks", ""}, {"x-tab", ""}, {"x-padded", "v"},
                  {"x-plain", "v"}};
  for (const auto& header : expected) {
    SCOPED_TRACE(header.name);
    EXPECT_EQ(requests[0].header_count(header.name), 1u);
    EXPECT_EQ(requests[0].header(header.name), header.read_as);
  }
}

}  // namespace
}  // namespace tarnhold
