#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "json/value.hpp"
#include "manifest/manifest.hpp"

namespace tarnhold {

struct ManifestGeneratorLimits {
  std::size_t max_resources_per_section = 4;
  // Levels of nesting inside one policy document, its own outermost array or
  // object counting as the first. 120 stays within what a saved plan accepts.
  std::size_t max_document_depth = 120;
};

// Makes manifests for round-trip tests, the same ones for the same seed on
// every platform. Fields are left at their defaults or set to edge values
// (zero, the width's maximum, the default itself); texts range over empty,
// reserved-looking words, indicator characters, line breaks, control and
// non-printable characters and characters beyond U+FFFF; policy documents
// hold every number kind, extreme floats and, now and then, deep nesting.
class ManifestGenerator {
 public:
  explicit ManifestGenerator(std::uint64_t seed, ManifestGeneratorLimits limits = {});

  Manifest manifest();
  // Any JSON value, null included.
  json::Value document();
  // Valid UTF-8 text, possibly empty.
  std::string text();

 private:
  std::uint64_t next();
  std::uint64_t below(std::uint64_t bound);
  bool chance(std::uint64_t one_in);

  template <class Record>
  void fill_section(Section<Record>& section);
  template <class Record>
  Record record();

  std::string composed_text();
  char32_t code_point();
  double floating();
  std::uint64_t unsigned_edge(std::uint64_t max, std::uint64_t default_value);
  std::optional<std::string> optional_text();
  std::optional<json::Value> optional_policy();
  json::Value document_at(std::size_t depth);
  json::Value deep_chain(std::size_t levels);
  KeyAttr key_attr();

  std::uint64_t state_;
  ManifestGeneratorLimits limits_;
};

}  // namespace tarnhold
