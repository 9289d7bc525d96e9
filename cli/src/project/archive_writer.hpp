#pragma once

#include <expected>
#include <string_view>

#include "common/io.hpp"

namespace tarnhold {

// Where the uncompressed archive bytes go, in order.
class ArchiveSink {
 public:
  virtual ~ArchiveSink() = default;
  virtual std::expected<void, IoError> write(std::string_view bytes) = 0;
};

// Writes a ustar archive with no owners and no times into a sink, entry by
// entry, so that the whole uncompressed archive never has to be held.
class ArchiveWriter {
 public:
  explicit ArchiveWriter(ArchiveSink& sink) : sink_(sink) {}

  std::expected<void, IoError> append_directory(std::string_view path);
  std::expected<void, IoError> append_file(std::string_view path, std::string_view contents,
                                           bool executable);
  // Two zero blocks and nothing after them.
  std::expected<void, IoError> end();

 private:
  ArchiveSink& sink_;
};

}  // namespace tarnhold
