#pragma once

#include <map>
#include <string>
#include <string_view>

namespace tarnhold {

// Relative path (compared byte by byte) → its line, each ending in a line feed.
using SourceListing = std::map<std::string, std::string, std::less<>>;

// Inserts "d {path}\n" for `path` and for every ancestor of it. Inserting a
// directory again changes nothing, its line being the same.
void add_directory_lines(SourceListing& listing, std::string_view path);

// Inserts "{x or f} {path} {digest}\n" under `path`.
void add_file_line(SourceListing& listing, std::string_view path, bool executable,
                   std::string_view contents_digest);

}  // namespace tarnhold
