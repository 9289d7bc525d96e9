#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "yaml/scalar.hpp"

namespace tarnhold {

// Takes a node tree depth first: a mapping's entries as key scalar, value
// node, ...; the sizes given up front so that empty collections can be
// written as "{}" and "[]".
class YamlNodeSink {
 public:
  virtual ~YamlNodeSink() = default;

  virtual void begin_mapping(std::size_t entries) = 0;
  virtual void end_mapping() = 0;
  virtual void begin_sequence(std::size_t items) = 0;
  virtual void end_sequence() = 0;
  virtual void scalar(std::string_view text, YamlRequestedStyle style) = 0;
};

// Lays a node tree out as block-style YAML: two spaces per level, sequences
// under a key at the key's column, no line folding, no document markers,
// "{}" and "[]" for empty collections, keys past 128 bytes or with line
// breaks in the explicit "? " form.
class YamlEmitter final : public YamlNodeSink {
 public:
  void begin_mapping(std::size_t entries) override;
  void end_mapping() override { end_collection(); }
  void begin_sequence(std::size_t items) override;
  void end_sequence() override { end_collection(); }
  void scalar(std::string_view text, YamlRequestedStyle style) override;

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  struct Level {
    bool mapping = false;
    bool empty = false;
    std::size_t indent = 0;
    // The first key or dash goes on the line already begun.
    bool first_inline = false;
    std::size_t written = 0;
    bool expecting_key = true;
    bool explicit_key = false;
  };

  void begin_collection(bool mapping, std::size_t size);
  void end_collection();
  void write_key(std::string_view text, YamlRequestedStyle style);
  // Writes what goes before a value or item: the dash, or nothing after a key.
  void start_node();
  void node_done();
  void end_line();

  std::string out_;
  std::vector<Level> levels_;
};

}  // namespace tarnhold
