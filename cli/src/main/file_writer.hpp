#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

#include "common/io.hpp"

namespace tarnhold {

// Writes `bytes` as the whole content of the file at `path`. A regular file
// (or an absent one) is replaced atomically: written to a temporary file in
// the same folder, flushed and renamed over it, so that a failed write leaves
// the old content whole, and a signal that ends the process meanwhile removes
// the temporary file first. An existing file keeps its permission bits, and a
// symbolic link keeps pointing at the file it names, which is the one
// replaced. Anything else (a device, a pipe) is written in place.
std::expected<void, IoError> write_file(const std::filesystem::path& path, std::string_view bytes);

// Removes the temporary file of a write under way, if any: for an exit that
// skips the signal handlers (the interrupt watcher's at the second signal).
// Async-signal-safe.
void remove_armed_temporary_file();

}  // namespace tarnhold
