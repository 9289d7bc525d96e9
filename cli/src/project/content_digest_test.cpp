/*
 * Checks which lines a listing holds after overlapping and repeated inserts, and that the digest
 * covers them in key order.
 */
#include "project/content_digest.hpp"

#include <gtest/gtest.h>

namespace tarnhold {
namespace {

TEST(SourceListing, DirectoryLinesCoverEveryAncestorOnce) {
  SourceListing listing;
  add_directory_lines(listing, "a/b/c");
  add_directory_lines(listing, "a/b");
  add_file_line(listing, "a/b/run", true, "d1");
  // "-" (0x2D) sorts before "/" (0x2F), so "a-z" falls between "a" and "a/b" among the keys.
  add_file_line(listing, "a-z", false, "d2");
  const SourceListing expected = {{"a", "d a\n"},
                                  {"a-z", "f a-z d2\n"},
                                  {"a/b", "d a/b\n"},
                                  {"a/b/c", "d a/b/c\n"},
                                  {"a/b/run", "x a/b/run d1\n"}};
  EXPECT_EQ(listing, expected);
}

TEST(SourceListing, InsertingAPathAgainReplacesItsLine) {
  SourceListing listing;
  add_file_line(listing, "f", false, "old");
  add_file_line(listing, "f", true, "new");
  EXPECT_EQ(listing, (SourceListing{{"f", "x f new\n"}}));
}

TEST(ContentDigest, HashesTheLinesInKeyOrder) {
  SourceListing listing;
  add_file_line(listing, "z", false, "1");
  add_directory_lines(listing, "b");
  // "z" was added first, yet the line of "b" is hashed first.
  EXPECT_EQ(content_digest(listing), sha256_hex("d b\nf z 1\n"));
  // An empty listing makes no update call and still finishes to a full digest.
  EXPECT_EQ(content_digest({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

}  // namespace
}  // namespace tarnhold
