#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tarnhold::testing {

// A fresh directory under the system's temporary folder, removed with
// everything in it when the owner goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // Absolute and canonical, so that it matches the paths the program shows.
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& relative) const {
    return path_ / relative;
  }

  // Writes `text` as the whole file at `relative`, making its folders.
  void write(const std::filesystem::path& relative, std::string_view text) const;
  // The whole file at `relative`; empty when it cannot be read.
  std::string read(const std::filesystem::path& relative) const;

 private:
  std::filesystem::path path_;
};

}  // namespace tarnhold::testing
