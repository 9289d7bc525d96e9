#pragma once

#include <cstddef>
#include <string_view>

#include "yaml/scalar_style.hpp"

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

}  // namespace tarnhold
