/*
 * Turns files and directories into a tar stream and compresses it on the way out. ArchiveWriter
 * builds 512-byte header blocks for each entry and sends them, the contents and zero padding to an
 * ArchiveSink. ArchiveCompressor is such a sink: it feeds the bytes to zstd, collects the output
 * and hashes it as it arrives. Call end() on the writer after the last entry, and only then
 * finish() on the compressor, once.
 */
#include "project/archive.hpp"

#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "common/expected.hpp"

namespace tarnhold {
namespace {

constexpr std::size_t kNameField = 100;
constexpr std::size_t kPrefixField = 155;
// Eleven octal digits hold 33 bits, so 8589934591 is the last size that fits the size field with
// its NUL.
constexpr std::uint64_t kLargestOctalSize = (std::uint64_t{1} << 33) - 1;

struct Field {
  std::size_t offset;
  std::size_t length;
};
constexpr Field kName{0, 100}, kMode{100, 8}, kUid{108, 8}, kGid{116, 8}, kSize{124, 12},
    kMtime{136, 12}, kChecksum{148, 8}, kTypeflag{156, 1}, kMagic{257, 6}, kVersion{263, 2},
    kPrefix{345, 155};

// Longer input is cut at the field's end without an error, and shorter input leaves the rest of
// the field as it was, so the block must start out zeroed. A name of exactly 100 bytes has no NUL
// after it.
void put_bytes(ArchiveBlock& block, Field field, std::string_view bytes) {
  if (bytes.empty()) return;  // an empty view may have no data pointer
  std::memcpy(block.data() + field.offset, bytes.data(), std::min(bytes.size(), field.length));
}

// `field.length - 1` octal digits, padded with "0", then a NUL.
void put_octal(ArchiveBlock& block, Field field, std::uint64_t value) {
  std::size_t digits = field.length - 1;
  // Fills from the last digit to the first: 1234 in the size field becomes 00000002322. Bits
  // beyond the available digits are dropped, which is why put_size checks the range first.
  for (std::size_t i = digits; i-- > 0;) {
    block[field.offset + i] = static_cast<char>('0' + (value & 7));
    value >>= 3;
  }
  block[field.offset + digits] = '\0';
}

void put_size(ArchiveBlock& block, std::uint64_t size) {
  if (size <= kLargestOctalSize) return put_octal(block, kSize, size);
  // Base-256: a marker byte, three zero bytes, the size as 64-bit big-endian.
  block[kSize.offset] = static_cast<char>(0x80);
  for (std::size_t i = 0; i < 8; ++i)
    block[kSize.offset + 4 + i] = static_cast<char>((size >> (8 * (7 - i))) & 0xFF);
}

// Must run after every other field is set. The sum counts the checksum field itself as eight
// blanks, and bytes as unsigned, since a signed char would make bytes from 0x80 up count as
// negative.
void put_checksum(ArchiveBlock& block) {
  std::fill_n(block.begin() + kChecksum.offset, kChecksum.length, ' ');
  std::uint64_t sum = 0;
  for (char byte : block) sum += static_cast<unsigned char>(byte);
  put_octal(block, kChecksum, sum);
}

// Both parts are views into the caller's path. The "/" between them is stored in neither.
struct SplitPath {
  std::string_view prefix;
  std::string_view name;
};

// The longest ancestor of at most 155 bytes goes into prefix; nullopt when no
// "/" leaves a name of at most 100 bytes.
std::optional<SplitPath> split_path(std::string_view path) {
  if (path.size() <= kNameField) return SplitPath{{}, path};
  // The search includes index 155, so a prefix can fill its field. With slashes at 150 and 161 it
  // picks 150. This choice gives the shortest name possible, so if that name is still too long, no
  // earlier slash can help.
  std::size_t slash = path.rfind('/', kPrefixField);
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view name = path.substr(slash + 1);
  if (name.size() > kNameField) return std::nullopt;
  return SplitPath{path.substr(0, slash), name};
}

// The uid and gid fields stay all NUL here, unlike in the long-name header, where they hold octal
// zeros.
ArchiveBlock ustar_header(const ArchiveEntryHeader& entry, SplitPath path) {
  ArchiveBlock block{};
  bool directory = entry.kind == ArchiveEntryKind::Directory;
  put_bytes(block, kName, path.name);
  put_octal(block, kMode, directory || entry.executable ? 0755 : 0644);
  put_size(block, directory ? 0 : entry.size);
  put_octal(block, kMtime, 0);
  put_bytes(block, kTypeflag, directory ? "5" : "0");
  put_bytes(block, kMagic, std::string_view("ustar\0", 6));
  put_bytes(block, kVersion, "00");
  put_bytes(block, kPrefix, path.prefix);
  put_checksum(block);
  return block;
}

void append_long_name(std::vector<ArchiveBlock>& blocks, std::string_view path) {
  ArchiveBlock header{};
  put_bytes(header, kName, "././@LongLink");
  put_octal(header, kMode, 0644);
  put_octal(header, kUid, 0);
  put_octal(header, kGid, 0);
  // The size counts the terminating NUL, matching the data blocks written below.
  put_size(header, path.size() + 1);
  put_octal(header, kMtime, 0);
  put_bytes(header, kTypeflag, "L");
  put_bytes(header, kMagic, "ustar ");
  put_bytes(header, kVersion, std::string_view(" \0", 2));
  put_checksum(header);
  blocks.push_back(header);
  // The name and its NUL, padded with zero bytes to whole blocks.
  for (std::size_t offset = 0; offset <= path.size(); offset += kArchiveBlock) {
    // A 512-byte path brings the loop here again at offset 512, where substr gives an empty view
    // and the zeroed block supplies the NUL.
    ArchiveBlock data{};
    std::string_view part = path.substr(offset, kArchiveBlock);
    std::copy(part.begin(), part.end(), data.begin());
    blocks.push_back(data);
  }
}

constexpr ArchiveBlock kZeroBlock{};

std::expected<void, IoError> write_headers(ArchiveSink& sink, const ArchiveEntryHeader& entry) {
  for (const ArchiveBlock& block : archive_header_blocks(entry))
    TRY(sink.write({block.data(), block.size()}));
  return {};
}

constexpr int kLevel = 9;

IoError zstd_error(std::size_t code) {
  return IoError::other(ZSTD_getErrorName(code));
}

}  // namespace

// Gives one block when the path fits, otherwise at least three: long-name header, name data, own
// header.
std::vector<ArchiveBlock> archive_header_blocks(const ArchiveEntryHeader& entry) {
  std::vector<ArchiveBlock> blocks;
  if (auto split = split_path(entry.path)) {
    blocks.push_back(ustar_header(entry, *split));
    return blocks;
  }
  append_long_name(blocks, entry.path);
  // Readers take the path from the long-name entry; the own header keeps its
  // first 100 bytes.
  blocks.push_back(ustar_header(entry, SplitPath{{}, entry.path.substr(0, kNameField)}));
  return blocks;
}

std::expected<void, IoError> ArchiveWriter::append_directory(std::string_view path) {
  return write_headers(sink_, {path, ArchiveEntryKind::Directory, 0, false});
}

std::expected<void, IoError> ArchiveWriter::append_file(std::string_view path,
                                                        std::string_view contents,
                                                        bool executable) {
  TRY(write_headers(sink_, {path, ArchiveEntryKind::File, contents.size(), executable}));
  TRY(sink_.write(contents));
  // 700 bytes leave a tail of 188 and get 324 zeros; a multiple of 512, zero included, gets none.
  std::size_t tail = contents.size() % kArchiveBlock;
  if (tail == 0) return {};
  return sink_.write({kZeroBlock.data(), kArchiveBlock - tail});
}

std::expected<void, IoError> ArchiveWriter::end() {
  for (int i = 0; i < 2; ++i) TRY(sink_.write({kZeroBlock.data(), kZeroBlock.size()}));
  return {};
}

// Defined here because the header only forward-declares the context type.
void ArchiveCompressor::Free::operator()(ZSTD_CCtx_s* context) const {
  ZSTD_freeCCtx(context);
}

std::expected<std::unique_ptr<ArchiveCompressor>, IoError> ArchiveCompressor::create(
    std::size_t expected_input) {
  // The constructor is private, so std::make_unique could not call it.
  std::unique_ptr<ArchiveCompressor> compressor(new ArchiveCompressor());
  compressor->context_.reset(ZSTD_createCCtx());
  if (!compressor->context_) return std::unexpected(IoError::other("out of memory for zstd"));
  ZSTD_CCtx* context = compressor->context_.get();
  std::size_t result = ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, kLevel);
  if (!ZSTD_isError(result)) result = ZSTD_CCtx_loadDictionary(context, nullptr, 0);
  if (ZSTD_isError(result)) return std::unexpected(zstd_error(result));
  // Address space only: pages are touched as output arrives, and the result
  // never has to be moved while it grows.
  compressor->compressed_.reserve(ZSTD_compressBound(expected_input));
  return compressor;
}

// Appends and hashes the same bytes, so the digest covers exactly what is returned, and the buffer
// can then be reused.
void ArchiveCompressor::take_output(std::size_t length) {
  std::string_view chunk(buffer_.get(), length);
  compressed_ += chunk;
  digest_.update(chunk);
}

std::expected<void, IoError> ArchiveCompressor::write(std::string_view bytes) {
  ZSTD_inBuffer input{bytes.data(), bytes.size(), 0};
  // One call may take only part of the input or produce no output, because zstd holds data back.
  // The loop therefore ends on consumed input, not on output.
  while (input.pos < input.size) {
    ZSTD_outBuffer output{buffer_.get(), kOutputBuffer, 0};
    std::size_t result = ZSTD_compressStream2(context_.get(), &output, &input, ZSTD_e_continue);
    if (ZSTD_isError(result)) return std::unexpected(zstd_error(result));
    take_output(output.pos);
  }
  return {};
}

std::expected<CompressedArchive, IoError> ArchiveCompressor::finish() {
  ZSTD_inBuffer input{nullptr, 0, 0};
  for (;;) {
    ZSTD_outBuffer output{buffer_.get(), kOutputBuffer, 0};
    // The result is the number of bytes still to be flushed; zero means that the frame is
    // complete.
    std::size_t remaining = ZSTD_compressStream2(context_.get(), &output, &input, ZSTD_e_end);
    if (ZSTD_isError(remaining)) {
      context_.reset();
      return std::unexpected(zstd_error(remaining));
    }
    take_output(output.pos);
    if (remaining == 0) break;
    // Bytes remain but none came out, so another round could repeat forever.
    if (output.pos == 0) {
      context_.reset();
      return std::unexpected(IoError::other("incomplete frame"));
    }
  }
  // The context is gone after this and the result is moved out, so neither write() nor finish()
  // may follow.
  context_.reset();
  return CompressedArchive{std::move(compressed_), digest_.finish_hex()};
}

}  // namespace tarnhold
