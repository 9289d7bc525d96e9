/*
 * Builds the program's error values and turns them into the text shown to the user. AppError holds
 * one of three payloads, from which both its kind and its text follow; a packing failure keeps its
 * PackError and delegates to that text. Escaping happens when the text is made, so the stored
 * fields keep their raw bytes.
 */
#include "client/app_error.hpp"

#include <fmt/format.h>

#include "common/debug_quote.hpp"
#include "common/utf8.hpp"

namespace tarnhold {

PackError::PackError(Kind kind, std::filesystem::path path, IoError error, std::string reason)
    : kind_(kind), path_(std::move(path)), error_(std::move(error)), reason_(std::move(reason)) {}

PackError PackError::io(std::filesystem::path path, IoError error) {
  return PackError(Kind::Io, std::move(path), std::move(error), {});
}

PackError PackError::invalid(std::filesystem::path path, std::string reason) {
  return PackError(Kind::Invalid, std::move(path), {}, std::move(reason));
}

std::string PackError::text() const {
  // An entry's name is the file system's to choose, controls included.
  std::string shown = escape_controls(lossy_utf8(path_.native()));
  return fmt::format("{}: {}", shown, kind_ == Kind::Io ? error_.text() : reason_);
}

AppError AppError::api(std::string method, std::string path, std::uint16_t status, std::string code,
                       std::string detail) {
  return AppError(
      ApiFailure{std::move(method), std::move(path), status, std::move(code), std::move(detail)});
}

AppError AppError::request(std::string text) {
  return AppError(Text{Kind::Request, std::move(text)});
}
AppError AppError::context(std::string text) {
  return AppError(Text{Kind::Context, std::move(text)});
}
AppError AppError::message(std::string text) {
  return AppError(Text{Kind::Message, std::move(text)});
}
AppError AppError::source(PackError error) {
  return AppError(std::move(error));
}

// Request, Context and Message share the Text payload, which is why it carries its own kind.
AppError::Kind AppError::kind() const {
  if (std::holds_alternative<ApiFailure>(payload_)) return Kind::Api;
  if (std::holds_alternative<PackError>(payload_)) return Kind::Source;
  return std::get<Text>(payload_).kind;
}

std::string AppError::text() const {
  // The fields keep the bytes the platform sent; only their text is escaped,
  // the path too, since a step's call path is the platform's.
  if (const auto* api = std::get_if<ApiFailure>(&payload_))
    return fmt::format("{} {}: {} {}: {}", escape_controls(api->method), escape_controls(api->path),
                       api->status, escape_controls(api->code), escape_controls(api->detail));
  if (const auto* pack = std::get_if<PackError>(&payload_)) return pack->text();
  // These texts come back unescaped, so whoever builds one from platform data must escape it
  // beforehand, as the record decoders do.
  return std::get<Text>(payload_).text;
}

}  // namespace tarnhold
