#include "project/load_manifest.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <string>

#include "common/file_descriptor.hpp"
#include "common/io_error.hpp"
#include "common/path_text.hpp"
#include "common/utf8.hpp"
#include "project/manifest_yaml_read.hpp"

namespace tarnhold {
namespace {

std::expected<std::string, IoError> read_whole_file(const std::filesystem::path& path) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return std::unexpected(IoError::from_errno(errno));
  std::string text;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError::from_errno(errno));
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  if (!is_valid_utf8(text))
    return std::unexpected(IoError::other("stream did not contain valid UTF-8"));
  return text;
}

AppError context_error(const std::filesystem::path& path, std::string_view error) {
  return AppError::context(fmt::format("{}: {}", path_text(path), error));
}

}  // namespace

std::expected<Manifest, AppError> load_manifest(const std::filesystem::path& path) {
  std::expected<std::string, IoError> text = read_whole_file(path);
  if (!text) return std::unexpected(context_error(path, text.error().text()));
  std::expected<Manifest, YamlError> manifest = manifest_from_yaml(*text);
  if (!manifest) return std::unexpected(context_error(path, manifest.error().text));
  return std::move(*manifest);
}

}  // namespace tarnhold
