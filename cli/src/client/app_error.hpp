#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>

#include "common/io.hpp"

namespace tarnhold {

// Why packing a source directory failed.
class PackError {
 public:
  enum class Kind { Io, Invalid };

  static PackError io(std::filesystem::path path, IoError error);
  static PackError invalid(std::filesystem::path path, std::string reason);

  Kind kind() const { return kind_; }
  const std::filesystem::path& path() const { return path_; }
  // For Io: the I/O error; for Invalid: empty.
  const IoError& io_error() const { return error_; }
  // For Invalid: the reason; for Io: empty.
  const std::string& reason() const { return reason_; }

  // "{path}: {error or reason}", the path with invalid UTF-8 shown as U+FFFD.
  std::string text() const;

 private:
  PackError(Kind kind, std::filesystem::path path, IoError error, std::string reason);

  Kind kind_;
  std::filesystem::path path_;
  IoError error_;
  std::string reason_;
};

// The one error value of every failing operation; its text is what main prints.
class AppError {
 public:
  enum class Kind { Api, Request, Context, Source, Message };

  struct ApiFailure {
    std::string method;
    std::string path;
    std::uint16_t status = 0;
    std::string code;
    std::string detail;
  };

  static AppError api(std::string method, std::string path, std::uint16_t status, std::string code,
                      std::string detail);
  static AppError request(std::string text);
  static AppError context(std::string text);
  static AppError source(PackError error);
  static AppError message(std::string text);

  Kind kind() const;
  // Only for Api errors.
  const ApiFailure* api_failure() const { return std::get_if<ApiFailure>(&payload_); }
  const PackError* pack_error() const { return std::get_if<PackError>(&payload_); }

  std::string text() const;

 private:
  struct Text {
    Kind kind;
    std::string text;
  };
  using Payload = std::variant<ApiFailure, Text, PackError>;
  explicit AppError(Payload payload) : payload_(std::move(payload)) {}

  Payload payload_;
};

}  // namespace tarnhold
