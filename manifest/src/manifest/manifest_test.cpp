/*
 * Covers the basics that the readers and writers of a manifest lean on: enumeration names that map
 * both ways, sections with a fixed iteration order, and a clone that shares nothing with its
 * source.
 */
#include "manifest/manifest.hpp"

#include <gtest/gtest.h>

#include "manifest/record_info.hpp"
#include "support/manifest_generator.hpp"

namespace tarnhold {
namespace {

TEST(ManifestEnumerations, NamesReadBackAsTheirValuesAndNothingElseMatches) {
  for (VmState state : {VmState::Running, VmState::Stopped}) {
    EXPECT_EQ(vm_state_from_name(vm_state_name(state)), state);
  }
  for (KeyType type : {KeyType::S, KeyType::N, KeyType::B}) {
    EXPECT_EQ(key_type_from_name(key_type_name(type)), type);
  }
  EXPECT_EQ(vm_state_name(VmState::Stopped), "stopped");
  EXPECT_EQ(key_type_name(KeyType::B), "B");
  // Matching is exact: a capital, a trailing space or a lower-case key type is refused. Both
  // lookups get every text, so none may be a name of either enumeration.
  for (std::string_view other : {"", "Stopped", "running ", "s", "n"}) {
    EXPECT_FALSE(vm_state_from_name(other).has_value()) << other;
    EXPECT_FALSE(key_type_from_name(other).has_value()) << other;
  }
}

TEST(Manifest, SectionsIterateInByteOrderOfNames) {
  Manifest manifest;
  // Bytes past 0x7F sort after every ASCII byte.
  for (const char* name : {"b", "\xc3\xa9", "B", "a", "", "ab", "z"}) {
    manifest.buckets.emplace(name, Bucket{});
  }
  std::vector<std::string> names;
  for (const auto& [name, bucket] : manifest.buckets) names.push_back(name);
  // The empty name comes first, "B" (0x42) precedes "a" (0x61), and "a" precedes "ab" as its
  // prefix.
  EXPECT_EQ(names, (std::vector<std::string>{"", "B", "a", "ab", "b", "z", "\xc3\xa9"}));

  std::vector<std::string_view> sections;
  for_each_section(manifest,
                   [&](std::string_view section, const auto&) { sections.push_back(section); });
  // Guards the visiting order against the field list, with both ends pinned by name so that
  // reordering the list itself is noticed.
  EXPECT_EQ(sections, (std::vector<std::string_view>(field_names<Manifest>.begin(),
                                                     field_names<Manifest>.end())));
  EXPECT_EQ(sections.front(), "policies");
  EXPECT_EQ(sections.back(), "tables");
}

TEST(Manifest, CloneIsEqualAndIndependent) {
  Manifest manifest = ManifestGenerator(3).manifest();
  manifest.nixconfs["c"] = NixConf{.source = "./app", .attr = "a"};
  manifest.functions["f"] = Function{.role = "r", .handler = {"./fn", "h"}};
  Manifest copy = clone_manifest(manifest);
  // Equality is checked before the edits, since afterwards the two must differ.
  ASSERT_EQ(copy, manifest);
  copy.nixconfs["c"].source = std::string(64, 'a');
  copy.functions["f"].handler.source = std::string(64, 'b');
  // The edits reach a direct member and one inside a nested record; neither may show in the
  // source.
  EXPECT_EQ(manifest.nixconfs["c"].source, "./app");
  EXPECT_EQ(manifest.functions["f"].handler.source, "./fn");
  EXPECT_NE(copy, manifest);
}

}  // namespace
}  // namespace tarnhold
