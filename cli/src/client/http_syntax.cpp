/*
 * Checks methods, header names and header values byte by byte; text passes only if each byte does,
 * and nothing is altered or escaped.
 */
#include "client/http_syntax.hpp"

#include <algorithm>
#include <string_view>

namespace tarnhold {
namespace {

bool is_token_char(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

bool is_http_token(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) {
    return is_token_char(static_cast<unsigned char>(c));
  });
}

bool is_header_value(std::string_view text) {
  return std::ranges::none_of(text, [](char ch) {
    // As signed chars, bytes from 0x80 up would be negative and count as below 0x20.
    auto c = static_cast<unsigned char>(ch);
    return (c < 0x20 && c != '\t') || c == 0x7f;
  });
}

}  // namespace tarnhold
