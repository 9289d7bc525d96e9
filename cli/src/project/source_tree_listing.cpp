/*
 * Builds the sorted listing of a source tree, one text line per directory or file. Both public
 * functions format their lines and store them through one helper, which replaces the line of a
 * path already present.
 */
#include "project/source_tree_listing.hpp"

#include <fmt/format.h>

namespace tarnhold {
namespace {

void put(SourceListing& listing, std::string_view path, std::string line) {
  auto at = listing.lower_bound(path);
  if (at != listing.end() && at->first == path)
    at->second = std::move(line);
  else
    listing.emplace_hint(at, std::string(path), std::move(line));
}

}  // namespace

void add_directory_lines(SourceListing& listing, std::string_view path) {
  // For "a/b/c" the slashes at 1 and 3 yield "a" and "a/b"; the full path follows after the loop.
  for (std::size_t end = path.find('/'); end != std::string_view::npos;
       end = path.find('/', end + 1)) {
    std::string_view ancestor = path.substr(0, end);
    put(listing, ancestor, fmt::format("d {}\n", ancestor));
  }
  put(listing, path, fmt::format("d {}\n", path));
}

void add_file_line(SourceListing& listing, std::string_view path, bool executable,
                   std::string_view contents_digest) {
  put(listing, path, fmt::format("{} {} {}\n", executable ? 'x' : 'f', path, contents_digest));
}

}  // namespace tarnhold
