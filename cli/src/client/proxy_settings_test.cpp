/*
 * Tests how ProxySettings is filled from a made-up environment and how it picks a proxy by scheme,
 * leaving the process's real variables untouched.
 */
#include "client/proxy_settings.hpp"

#include <gtest/gtest.h>

#include <map>

namespace tarnhold {
namespace {

// The returned function owns the map. A missing name gives nullopt while a name mapped to "" gives
// an empty string, a difference that the REQUEST_METHOD row depends on.
EnvironmentLookup lookup_in(std::map<std::string, std::string> variables) {
  return [variables = std::move(variables)](const char* name) -> std::optional<std::string> {
    auto found = variables.find(name);
    if (found == variables.end()) return std::nullopt;
    return found->second;
  };
}

TEST(ProxySettings, ReadsEitherCaseWithAllProxyAsFallback) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> environment;
    ProxySettings expected;
  };
  // The fallback works for each scheme separately: with all_proxy at "all:3" and HTTPS_PROXY at
  // "s:2", only http takes "all:3".
  const Case cases[] = {
      {"nothing set", {}, {}},
      {"upper case",
       {{"HTTP_PROXY", "h:1"}, {"HTTPS_PROXY", "s:2"}, {"NO_PROXY", "a,b"}},
       {"h:1", "s:2", "a,b"}},
      {"lower case",
       {{"http_proxy", "h:1"}, {"https_proxy", "s:2"}, {"no_proxy", "a"}},
       {"h:1", "s:2", "a"}},
      {"upper before lower", {{"HTTP_PROXY", "up:1"}, {"http_proxy", "low:1"}}, {"up:1", "", ""}},
      {"empty counts as unset", {{"HTTP_PROXY", ""}, {"http_proxy", "low:1"}}, {"low:1", "", ""}},
      {"all proxy fills both",
       {{"all_proxy", "all:3"}, {"HTTPS_PROXY", "s:2"}},
       {"all:3", "s:2", ""}},
      {"a CGI request uses none",
       {{"REQUEST_METHOD", "GET"}, {"HTTP_PROXY", "h:1"}, {"ALL_PROXY", "all:3"}},
       {}},
      {"an empty REQUEST_METHOD is still set", {{"REQUEST_METHOD", ""}, {"http_proxy", "h:1"}}, {}},
  };
  for (const auto& c : cases) {
    auto settings = ProxySettings::from_environment(lookup_in(c.environment));
    EXPECT_EQ(settings.http, c.expected.http) << c.what;
    EXPECT_EQ(settings.https, c.expected.https) << c.what;
    EXPECT_EQ(settings.no_proxy, c.expected.no_proxy) << c.what;
  }
}

TEST(ProxySettings, ChoosesByScheme) {
  // Values are given in field order: http, https, no_proxy.
  ProxySettings settings{"h:1", "s:2", ""};
  EXPECT_EQ(settings.for_scheme("http"), "h:1");
  EXPECT_EQ(settings.for_scheme("https"), "s:2");
}

}  // namespace
}  // namespace tarnhold
