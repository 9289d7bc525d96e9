/*
 * Pins down what load_yaml_document turns a text into: a flat list of events, closed by an End
 * event, in which collection starts and aliases carry a link to another index. The cases go from a
 * well-formed document to ones the parser gives up on, where the events read so far stay usable
 * and stop_error tells why reading ended. Only the first document's events are kept.
 */
#include "project/yaml_event_stream.hpp"

#include <gtest/gtest.h>

namespace tarnhold {
namespace {

TEST(YamlEventStream, KeepsMarksStylesTagsAndNodeExtents) {
  const YamlDocument doc = load_yaml_document("a: !!int '1'\nb: &x [c]\nd: *x\n");
  const auto& e = doc.events();
  ASSERT_EQ(e.size(), 11u);  // 10 node events and the End event
  EXPECT_EQ(doc.node_count(), 10u);
  EXPECT_EQ(e[0].kind, YamlEventKind::MappingStart);
  // A collection's link is the index just past its end event: the mapping ends at event 9, so 10,
  // and the sequence at 4 ends at 6, so 7.
  EXPECT_EQ(e[0].link, 10u);
  EXPECT_EQ(e[2].style, YamlScalarStyle::SingleQuoted);
  EXPECT_EQ(doc.tag(e[2]), "tag:yaml.org,2002:int");
  EXPECT_EQ(doc.text(e[2]), "1");
  EXPECT_EQ(e[4].kind, YamlEventKind::SequenceStart);
  EXPECT_EQ(e[4].start.line, 1u);
  EXPECT_EQ(e[4].start.column, 3u);
  EXPECT_EQ(e[4].link, 7u);
  EXPECT_EQ(e[8].kind, YamlEventKind::Alias);
  // An alias links to the event that carries the anchor, here the sequence start at 4.
  EXPECT_EQ(e[8].link, 4u);
  EXPECT_EQ(doc.after(8), 9u);
  EXPECT_EQ(e[10].kind, YamlEventKind::End);
  EXPECT_FALSE(doc.stop_error());
  EXPECT_FALSE(doc.has_more_documents());
}

TEST(YamlEventStream, NodesLeftOpenByAnErrorReachTheEnd) {
  const YamlDocument doc = load_yaml_document("a: [b, {c: d\n");
  const auto& e = doc.events();
  ASSERT_EQ(e.back().kind, YamlEventKind::End);
  // Neither collection has an end event, so both links give the index of the End event.
  EXPECT_EQ(e[0].link, e.size() - 1);
  EXPECT_EQ(e[2].link, e.size() - 1);
  ASSERT_TRUE(doc.stop_error());
}

TEST(YamlEventStream, LaterDocumentsAreCheckedButNotKept) {
  const YamlDocument two = load_yaml_document("a\n---\nb\n");
  EXPECT_EQ(two.node_count(), 1u);
  EXPECT_TRUE(two.has_more_documents());
  EXPECT_FALSE(two.stop_error());
  // An anchor of the first document is unknown in the next.
  const YamlDocument alias = load_yaml_document("&x a\n---\n*x\n");
  EXPECT_EQ(alias.stop_error(), "unknown anchor at line 3 column 1");
  EXPECT_EQ(load_yaml_document("").node_count(), 0u);
}

TEST(YamlEventStream, StopsAtTheFirstCollectionTooDeepToRead) {
  const auto nested = [](std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
  };
  EXPECT_FALSE(load_yaml_document(nested(128)).stop_error());
  const YamlDocument deep = load_yaml_document("# deep\n" + nested(200));
  EXPECT_EQ(deep.stop_error(), "recursion limit exceeded at line 2 column 129");
  // The 129th bracket is refused and leaves no event, so 128 sequence starts remain.
  EXPECT_EQ(deep.node_count(), 128u);
  EXPECT_EQ(deep.events().front().link, deep.events().size() - 1);
  // A later document that deep is refused for being there at all.
  const YamlDocument later = load_yaml_document("{}\n---\n" + nested(200));
  EXPECT_TRUE(later.has_more_documents());
  EXPECT_FALSE(later.stop_error());
  // The start and the end of the empty mapping each count as a node.
  EXPECT_EQ(later.node_count(), 2u);
}

}  // namespace
}  // namespace tarnhold
