/*
 * Pins the exact text of each kind of AppError and checks that its kind and fields can still be
 * inspected. The texts are compared whole, since they are what the user sees. Escaping is tested
 * together with the raw fields, because it must change only what is shown.
 */
#include "client/app_error.hpp"

#include <gtest/gtest.h>

namespace tarnhold {
namespace {

TEST(AppErrorText, EachKindShowsItsText) {
  // An empty code and detail leave their separators in place, hence the trailing "502 : ".
  EXPECT_EQ(AppError::api("GET", "/v1/manifest", 502, "", "").text(), "GET /v1/manifest: 502 : ");
  EXPECT_EQ(AppError::api("POST", "/v1/applies", 409, "project_locked", "held").text(),
            "POST /v1/applies: 409 project_locked: held");
  EXPECT_EQ(AppError::api("GET", "/x", 599, "c", "d").text(), "GET /x: 599 c: d");
  EXPECT_EQ(AppError::request("/v1/plan: connection refused").text(),
            "/v1/plan: connection refused");
  EXPECT_EQ(AppError::context("a.yaml: bad").text(), "a.yaml: bad");
  EXPECT_EQ(AppError::message("plain").text(), "plain");
  EXPECT_EQ(AppError::source(PackError::invalid("src/app", "there is no flake.nix")).text(),
            "src/app: there is no flake.nix");
  // Error number 13 is EACCES on Linux, whose system message is "Permission denied".
  EXPECT_EQ(AppError::source(PackError::io("src/x", IoError::from_errno(13))).text(),
            "src/x: Permission denied (os error 13)");
}

TEST(AppErrorText, InvalidUtf8InPathsBecomesReplacementCharacters) {
  // Neither FF nor FE can occur in UTF-8, so each byte becomes its own U+FFFD, written EF BF BD.
  auto error = PackError::invalid(std::filesystem::path("dir/\xFF\xFEname"), "why");
  EXPECT_EQ(error.text(), "dir/\xEF\xBF\xBD\xEF\xBF\xBDname: why");
}

TEST(AppErrorText, ShowsControlsInThePlatformsFieldsEscapedAndKeepsThemRaw) {
  struct Case {
    const char* name;
    std::string raw;
    std::string shown;
  };
  // The tab passes through unchanged while the line feed is escaped, so a shown text stays on one
  // line.
  const Case cases[] = {
      {"carriage return", "ok\r", "ok\\r"},
      {"title sequence", "\x1B]0;owned\x07", "\\u{1b}]0;owned\\u{7}"},
      {"delete and c1", "\x7F\xC2\x9B", "\\u{7f}\\u{9b}"},
      {"mix with tab and line feed", "a\tb\nc", "a\tb\\nc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto in_code = AppError::api("POST", "/v1/x", 409, c.raw, "held");
    EXPECT_EQ(in_code.text(), "POST /v1/x: 409 " + c.shown + ": held");
    // Decisions on the code see the bytes as sent.
    EXPECT_EQ(in_code.api_failure()->code, c.raw);
    // The same raw text goes through the detail, the request path and a source path in turn, as
    // each is escaped by its own call.
    EXPECT_EQ(AppError::api("POST", "/v1/x", 500, "e", c.raw).text(),
              "POST /v1/x: 500 e: " + c.shown);
    EXPECT_EQ(AppError::api("PUT", "/v1/" + c.raw, 500, "e", "d").text(),
              "PUT /v1/" + c.shown + ": 500 e: d");
    EXPECT_EQ(AppError::source(PackError::invalid("src/" + c.raw, "why")).text(),
              "src/" + c.shown + ": why");
  }
}

TEST(AppErrorInspection, KindsAndApiFields) {
  auto api = AppError::api("DELETE", "/v1/applies/a", 404, "not_found", "");
  EXPECT_EQ(api.kind(), AppError::Kind::Api);
  ASSERT_NE(api.api_failure(), nullptr);
  EXPECT_EQ(api.api_failure()->status, 404);
  EXPECT_EQ(api.api_failure()->code, "not_found");
  EXPECT_EQ(AppError::request("x").kind(), AppError::Kind::Request);
  EXPECT_EQ(AppError::context("x").kind(), AppError::Kind::Context);
  EXPECT_EQ(AppError::message("x").kind(), AppError::Kind::Message);
  EXPECT_EQ(AppError::source(PackError::invalid("p", "r")).kind(), AppError::Kind::Source);
  // Asking for the wrong payload gives null rather than throwing, so callers can test the pointer
  // without checking the kind first.
  EXPECT_EQ(AppError::message("x").api_failure(), nullptr);
}

}  // namespace
}  // namespace tarnhold
