/*
 * Checks how a YAML text becomes a list of indexed events: their marks, styles, tags and links,
 * and where the list ends on a syntax error, on too deep nesting or before a second document. The
 * first cases use the document alone; the last walks a large one through YamlNodeReader, whose
 * moves release the events behind it. Texts built at run time stay in named strings, because the
 * document goes on reading them as it parses.
 */
#include "yaml/event_stream.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>

#include "yaml/node_reader.hpp"

namespace tarnhold {
namespace {

TEST(YamlEventStream, KeepsMarksStylesTagsAndNodeExtents) {
  // Events: 0 opens the root, 1 and 2 are a and its value, 3 to 6 are b and its sequence, 7 and 8
  // are d and the alias, 9 closes the root and 10 is End.
  YamlDocument doc = load_yaml_document("a: !!int '1'\nb: &x [c]\nd: *x\n");
  const auto e = [&](std::size_t index) { return doc.event(index); };
  EXPECT_EQ(doc.node_count(), 10u);  // 10 node events before the End event
  EXPECT_EQ(e(0).kind, YamlEventKind::MappingStart);
  EXPECT_EQ(e(0).link, 10u);
  EXPECT_EQ(e(2).style, YamlScalarStyle::SingleQuoted);
  EXPECT_EQ(doc.tag(2), "tag:yaml.org,2002:int");
  EXPECT_EQ(doc.text(e(2)), "1");
  EXPECT_EQ(doc.tag(1), "");
  EXPECT_EQ(e(4).kind, YamlEventKind::SequenceStart);
  EXPECT_EQ(e(4).start.line, 1u);
  // The node starts at its anchor; the bracket itself is at column 6.
  EXPECT_EQ(e(4).start.column, 3u);
  EXPECT_EQ(e(4).link, 7u);
  EXPECT_EQ(e(8).kind, YamlEventKind::Alias);
  EXPECT_EQ(e(8).link, 4u);
  EXPECT_EQ(doc.after(8), 9u);
  EXPECT_EQ(e(10).kind, YamlEventKind::End);
  EXPECT_FALSE(doc.stop_error());
  EXPECT_FALSE(doc.has_more_documents());
}

TEST(YamlEventStream, NodesLeftOpenByAnErrorReachTheEnd) {
  YamlDocument doc = load_yaml_document("a: [b, {c: d\n");
  const std::size_t end = doc.node_count();
  ASSERT_EQ(doc.event(end).kind, YamlEventKind::End);
  // Neither the root nor the sequence gets an end event, so their links fall back to the End
  // event.
  EXPECT_EQ(doc.event(0).link, end);
  EXPECT_EQ(doc.event(2).link, end);
  EXPECT_EQ(doc.after(2), end);
  ASSERT_TRUE(doc.stop_error());
}

TEST(YamlEventStream, LaterDocumentsAreCheckedButNotKept) {
  YamlDocument two = load_yaml_document("a\n---\nb\n");
  EXPECT_EQ(two.node_count(), 1u);
  EXPECT_TRUE(two.has_more_documents());
  EXPECT_FALSE(two.stop_error());
  // An anchor of the first document is unknown in the next.
  YamlDocument alias = load_yaml_document("&x a\n---\n*x\n");
  EXPECT_EQ(alias.stop_error(), "unknown anchor at line 3 column 1");
  EXPECT_EQ(load_yaml_document("").node_count(), 0u);
}

TEST(YamlEventStream, StopsAtTheFirstCollectionTooDeepToRead) {
  const auto nested = [](std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
  };
  const std::string fits = nested(128);
  EXPECT_FALSE(load_yaml_document(fits).stop_error());
  const std::string deep_text = "# deep\n" + nested(200);
  YamlDocument deep = load_yaml_document(deep_text);
  EXPECT_EQ(deep.stop_error(), "recursion limit exceeded at line 2 column 129");
  EXPECT_EQ(deep.node_count(), 128u);
  EXPECT_EQ(deep.event(0).link, deep.node_count());
  // A later document that deep is refused for being there at all.
  const std::string later_text = "{}\n---\n" + nested(200);
  YamlDocument later = load_yaml_document(later_text);
  EXPECT_TRUE(later.has_more_documents());
  EXPECT_FALSE(later.stop_error());
  EXPECT_EQ(later.node_count(), 2u);
}

// Reading a long document holds a window of its events, not all of them:
// what stays is the nodes around the reading and the anchored ones, which a
// later alias replays.
TEST(YamlEventStream, ReadingHoldsAWindowAndTheAnchoredNodes) {
  std::string yaml = "first: &a {x: [1, 2]}\nitems:\n";
  for (int i = 0; i < 50'000; ++i) yaml += fmt::format("  k{}: [v, {}]\n", i, i);
  yaml += "last: *a\n";
  YamlDocument doc = load_yaml_document(yaml);
  YamlNodeReader reader(doc);
  std::size_t most_held = 0;
  std::size_t items = 0;
  std::size_t replayed = 0;
  auto read = reader.for_each_entry(0, [&](std::size_t key, std::size_t value) {
    const std::string name(reader.text(key));
    if (name == "items") {
      return reader.for_each_entry(value, [&](std::size_t, std::size_t) {
        ++items;
        // Sampled at each item, so that a peak in the middle of the reading is seen and not just
        // what is left afterwards.
        most_held = std::max(most_held, doc.held_events());
        return std::expected<void, YamlError>();
      });
    }
    if (name == "last") {
      auto node = reader.resolve(value);
      if (!node) return std::expected<void, YamlError>(std::unexpected(node.error()));
      replayed = *node;
      EXPECT_EQ(reader.event(replayed).kind, YamlEventKind::MappingStart);
      EXPECT_EQ(reader.text(replayed + 1), "x");
      // From the anchored mapping on, the events are its start, x, the sequence start, 1 and 2,
      // which puts the 2 four past the node.
      EXPECT_EQ(reader.text(replayed + 4), "2");
    }
    return std::expected<void, YamlError>();
  });
  ASSERT_TRUE(read) << read.error().text;
  EXPECT_EQ(items, 50'000u);
  EXPECT_EQ(replayed, 2u);
  // Eleven events up to the start of the mapping under items, five for each item (key, sequence
  // start, two scalars, sequence end), then four: that mapping's end, last, the alias and the
  // root's end.
  EXPECT_EQ(doc.node_count(), 15u + 50'000 * 5);
  EXPECT_LT(most_held, 20'000u);
  // The root, which encloses every entry, is still there to be named.
  EXPECT_EQ(reader.event(0).link, doc.node_count());
  EXPECT_FALSE(doc.stop_error());
}

}  // namespace
}  // namespace tarnhold
