/*
 * Turns directories and files into a run of 512-byte blocks that go straight to the sink. An entry
 * is its header blocks, then the contents, then zeros up to the next block boundary. The first
 * failed write is returned at once, leaving the sink with a partial entry. `end()` comes last,
 * after the final entry.
 */
#include "project/archive_writer.hpp"

#include "project/archive_header.hpp"

namespace tarnhold {
namespace {

constexpr ArchiveBlock kZeroBlock{};

std::expected<void, IoError> write_headers(ArchiveSink& sink, const ArchiveEntryHeader& entry) {
  for (const ArchiveBlock& block : archive_header_blocks(entry)) {
    auto written = sink.write({block.data(), block.size()});
    if (!written) return written;
  }
  return {};
}

}  // namespace

std::expected<void, IoError> ArchiveWriter::append_directory(std::string_view path) {
  return write_headers(sink_, {path, ArchiveEntryKind::Directory, 0, false});
}

std::expected<void, IoError> ArchiveWriter::append_file(std::string_view path,
                                                        std::string_view contents,
                                                        bool executable) {
  auto headers = write_headers(sink_, {path, ArchiveEntryKind::File, contents.size(), executable});
  if (!headers) return headers;
  auto data = sink_.write(contents);
  if (!data) return data;
  // 700 bytes leave a tail of 188 and need 324 zeros. Without the check for 0, contents that fill
  // their blocks would gain a whole zero block.
  std::size_t tail = contents.size() % kArchiveBlock;
  if (tail == 0) return {};
  return sink_.write({kZeroBlock.data(), kArchiveBlock - tail});
}

std::expected<void, IoError> ArchiveWriter::end() {
  for (int i = 0; i < 2; ++i) {
    auto written = sink_.write({kZeroBlock.data(), kZeroBlock.size()});
    if (!written) return written;
  }
  return {};
}

}  // namespace tarnhold
