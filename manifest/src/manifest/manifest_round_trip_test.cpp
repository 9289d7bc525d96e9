/*
 * Checks that a generated manifest survives being written and read back, by three routes: indented
 * text, a JSON value, and compact text parsed into a value. saved_text and read_saved_text are the
 * two halves of the first route; the others use the library calls directly. The last test ties the
 * routes together by comparing the parsed indented text with the value form. Each test walks the
 * same seeds and stops at the first that fails, naming it in the message.
 */
#include <gtest/gtest.h>

#include "json/text_reader.hpp"
#include "json/write.hpp"
#include "manifest/manifest_from_json_text.hpp"
#include "manifest/manifest_from_value.hpp"
#include "manifest/manifest_to_value.hpp"
#include "manifest/write_manifest_json.hpp"
#include "support/manifest_generator.hpp"

namespace tarnhold {
namespace {

constexpr std::uint64_t seeds = 400;

// The saved plan's layout: the manifest as the value of the outer object's member.
std::string saved_text(const Manifest& manifest) {
  json::PrettyWriter writer;
  writer.begin_object();
  // write_manifest_json writes a bare value, so the key must already be in place and the outer
  // object is opened and closed here.
  writer.key("manifest");
  write_manifest_json(manifest, writer);
  writer.end_object();
  return writer.take();
}

// Reads the manifest straight from the text, with no JSON value in between. The key is not
// compared with "manifest": whatever member comes is read as a manifest, and a later one replaces
// an earlier one.
std::expected<Manifest, json::Error> read_saved_text(std::string_view text) {
  json::TextReader reader(text);
  std::optional<Manifest> manifest;
  if (auto start = reader.peek_value(); !start) return std::unexpected(start.error());
  auto read = reader.read_object([&](json::Members& members) -> std::expected<void, json::Error> {
    for (auto key = members.next_key(); key && *key; key = members.next_key()) {
      if (auto colon = members.colon(); !colon) return colon;
      auto read_manifest = manifest_from_json_text(reader);
      if (!read_manifest) return std::unexpected(read_manifest.error());
      manifest = std::move(*read_manifest);
    }
    return {};
  });
  if (!read) return std::unexpected(read.error());
  if (auto end = reader.finish(); !end) return std::unexpected(end.error());
  // An outer object without members gives a default manifest, not an error.
  return std::move(manifest).value_or(Manifest{});
}

TEST(ManifestRoundTrip, PrettyTextReadsBackEqualAndWritesAgainTheSame) {
  for (std::uint64_t seed = 0; seed < seeds; ++seed) {
    const Manifest manifest = ManifestGenerator(seed).manifest();
    const std::string text = saved_text(manifest);
    auto read = read_saved_text(text);
    // A failure leaves the test here, so the dereference below has a value; the error text is
    // evaluated only on failure.
    ASSERT_TRUE(read.has_value()) << "seed " << seed << ": " << read.error().text();
    ASSERT_EQ(*read, manifest) << "seed " << seed;
    // Comparing the texts as well catches a difference that the equality of manifests would
    // overlook but the writer would show.
    ASSERT_EQ(saved_text(*read), text) << "seed " << seed;
  }
}

TEST(ManifestRoundTrip, ValueReadsBackEqual) {
  for (std::uint64_t seed = 0; seed < seeds; ++seed) {
    const Manifest manifest = ManifestGenerator(seed).manifest();
    auto read = manifest_from_value(manifest_to_value(manifest));
    ASSERT_TRUE(read.has_value()) << "seed " << seed << ": " << read.error().text();
    ASSERT_EQ(*read, manifest) << "seed " << seed;
  }
}

// The request body path: the value written compactly, parsed as an answer would be.
TEST(ManifestRoundTrip, CompactTextOfTheValueReadsBackEqual) {
  for (std::uint64_t seed = 0; seed < seeds; ++seed) {
    const Manifest manifest = ManifestGenerator(seed).manifest();
    const std::string body = json::to_compact_text(manifest_to_value(manifest));
    auto value = json::parse(body);
    ASSERT_TRUE(value.has_value()) << "seed " << seed << ": " << value.error().text();
    auto read = manifest_from_value(std::move(*value));
    ASSERT_TRUE(read.has_value()) << "seed " << seed << ": " << read.error().text();
    ASSERT_EQ(*read, manifest) << "seed " << seed;
  }
}

TEST(ManifestRoundTrip, BothFormsCarryTheSameMembers) {
  for (std::uint64_t seed = 0; seed < seeds; ++seed) {
    const Manifest manifest = ManifestGenerator(seed).manifest();
    auto pretty = json::parse(saved_text(manifest));
    ASSERT_TRUE(pretty.has_value()) << "seed " << seed << ": " << pretty.error().text();
    // The texts differ in order, declaration order against key order, but a value's objects order
    // by key, so the comparison sees members and values alone.
    ASSERT_EQ(*pretty->find("manifest"), manifest_to_value(manifest)) << "seed " << seed;
  }
}

}  // namespace
}  // namespace tarnhold
