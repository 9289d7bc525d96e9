/*
 * Checks that the generator repeats itself for a seed and that its output reaches the cases it is
 * meant to cover: fields both set and at their defaults, awkward texts, and documents close to the
 * depth limit but not beyond it. Field coverage is measured through write_members, by noting which
 * keys come out for each record. The seeds are fixed, so a changed order of draws in the generator
 * can fail a coverage check merely by shifting what these seeds yield.
 */
#include "support/manifest_generator.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "common/utf8.hpp"
#include "manifest/record_info.hpp"

namespace tarnhold {
namespace {

constexpr std::uint64_t seeds = 300;

// Notes which keys each record type writes, i.e. which fields left their default.
class CoverageSink {
 public:
  std::set<std::string> written;
  std::set<std::string> omitted;

  template <class Record>
  void record(const Record& record) {
    std::set<std::string_view> keys;
    KeySink sink{keys, *this};
    write_members(record, sink);
    // Over many records a field can land in both sets, which is what the coverage test looks for.
    for (std::string_view field : field_names<Record>) {
      const std::string name = std::string(RecordInfo<Record>::name) + "." + std::string(field);
      (keys.contains(field) ? written : omitted).insert(name);
    }
  }

 private:
  struct KeySink {
    std::set<std::string_view>& keys;
    CoverageSink& coverage;

    template <class Value>
    void member(std::string_view key, const Value& value) {
      keys.insert(key);
      // A record held as a member is also counted under its own type; this is how SourceRef,
      // Redrive and KeyAttr, which have no section, get covered.
      if constexpr (ManifestRecord<Value>) coverage.record(value);
    }
  };
};

// Counts as max_document_depth does: a scalar is 0, an empty array 1, [[1]] is 2.
std::size_t depth_of(const json::Value& value) {
  std::size_t inner = 0;
  if (const auto* array = value.if_array()) {
    for (const auto& element : *array) inner = std::max(inner, depth_of(element));
    return inner + 1;
  }
  if (const auto* object = value.if_object()) {
    for (const auto& [key, member] : *object) inner = std::max(inner, depth_of(member));
    return inner + 1;
  }
  return 0;
}

TEST(ManifestGenerator, SameSeedGivesSameManifest) {
  for (std::uint64_t seed = 0; seed < 20; ++seed) {
    EXPECT_EQ(ManifestGenerator(seed).manifest(), ManifestGenerator(seed).manifest());
  }
  // Without this, a generator that ignored its seed would pass.
  EXPECT_NE(ManifestGenerator(1).manifest(), ManifestGenerator(2).manifest());
}

TEST(ManifestGenerator, EveryFieldIsBothSetAndLeftAtItsDefault) {
  CoverageSink coverage;
  std::set<std::string> nonempty_sections;
  for (std::uint64_t seed = 0; seed < seeds; ++seed) {
    const Manifest manifest = ManifestGenerator(seed).manifest();
    for_each_section(manifest, [&](std::string_view name, const auto& section) {
      if (!section.empty()) nonempty_sections.insert(std::string(name));
      for (const auto& [resource, record] : section) coverage.record(record);
    });
  }
  EXPECT_EQ(nonempty_sections.size(), field_names<Manifest>.size());
  std::set<std::string> never_written;
  std::set<std::string> never_omitted;
  // The pointer only carries the record type for deduction and is never read, so null will do.
  // `always` names the fields that are written whatever their value; these are not expected among
  // the omitted ones.
  auto check = [&]<class Record>(const Record*, std::set<std::string_view> always) {
    for (std::string_view field : field_names<Record>) {
      const std::string name = std::string(RecordInfo<Record>::name) + "." + std::string(field);
      if (!coverage.written.contains(name)) never_written.insert(name);
      if (!always.contains(field) && !coverage.omitted.contains(name)) never_omitted.insert(name);
    }
  };
  check(static_cast<const Policy*>(nullptr), {"document"});
  check(static_cast<const Guardrail*>(nullptr), {"document"});
  check(static_cast<const Role*>(nullptr), {});
  check(static_cast<const NixConf*>(nullptr), {"source", "attr"});
  check(static_cast<const Vm*>(nullptr), {"nixconf", "role"});
  check(static_cast<const Domain*>(nullptr), {"vm", "port"});
  check(static_cast<const Secret*>(nullptr), {});
  check(static_cast<const Function*>(nullptr), {"role", "handler"});
  check(static_cast<const SourceRef*>(nullptr), {"source", "attr"});
  check(static_cast<const Disk*>(nullptr), {"size_gib"});
  check(static_cast<const Bucket*>(nullptr), {});
  check(static_cast<const Queue*>(nullptr), {});
  check(static_cast<const Redrive*>(nullptr), {"dead_letter_queue", "max_receive_count"});
  check(static_cast<const Table*>(nullptr), {"partition_key"});
  check(static_cast<const KeyAttr*>(nullptr), {"name", "type"});
  // The message is evaluated only when the check fails, so begin() is not read from an empty set.
  EXPECT_TRUE(never_written.empty()) << *never_written.begin();
  EXPECT_TRUE(never_omitted.empty()) << *never_omitted.begin();
}

TEST(ManifestGenerator, TextsAreValidAndVaried) {
  ManifestGenerator generator(7);
  bool empty = false, line_feed = false, control = false, astral = false, long_text = false;
  for (int i = 0; i < 2000; ++i) {
    const std::string text = generator.text();
    ASSERT_TRUE(is_valid_utf8(text));
    empty |= text.empty();
    line_feed |= text.find('\n') != std::string::npos;
    // Where char is signed, bytes from 0x80 up are negative; c > 0 keeps them out, and NUL with
    // them.
    control |= std::any_of(text.begin(), text.end(),
                           [](char c) { return c > 0 && c < 0x20 && c != '\n'; });
    // 0xf0 starts the four-byte forms of U+10000 to U+3FFFF and never occurs inside another
    // character.
    astral |= text.find('\xf0') != std::string::npos;
    long_text |= text.size() > 128;
  }
  EXPECT_TRUE(empty && line_feed && control && astral && long_text);
}

TEST(ManifestGenerator, DocumentsReachButNeverPassTheDepthLimit) {
  for (const std::size_t limit : {std::size_t{0}, std::size_t{3}, std::size_t{120}}) {
    ManifestGenerator generator(11, ManifestGeneratorLimits{.max_document_depth = limit});
    std::size_t deepest = 0;
    bool unsigned_max = false, signed_min = false, floating = false;
    for (int i = 0; i < 3000; ++i) {
      const json::Value document = generator.document();
      deepest = std::max(deepest, depth_of(document));
      unsigned_max |= document.if_u64() && *document.if_u64() == UINT64_MAX;
      signed_min |= document.if_i64() && *document.if_i64() == INT64_MIN;
      floating |= document.if_double() != nullptr;
    }
    EXPECT_LE(deepest, limit);
    // The deepest level is left to chance, so a tenth is allowed for: a limit of 120 asks for 108,
    // 3 asks for 2 after integer division, and 0 asks for 0. At limit 0 the check above lets only
    // scalars through.
    EXPECT_GE(deepest, limit * 9 / 10) << "limit " << limit;
    EXPECT_TRUE(unsigned_max && signed_min && floating);
  }
}

}  // namespace
}  // namespace tarnhold
