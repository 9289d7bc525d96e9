/*
 * Checks the manifest's YAML text in three ways, over manifests that a generator makes from
 * numbered seeds. The first test writes, reads and writes again with the project's own code; the
 * second sends one walk of the node tree to both the project's emitter and libyaml's, and compares
 * their layouts. The third has Python parse the text and hand the data back as JSON, so that a
 * mistake shared by writer and reader still shows. The tests share no state, and a failure prints
 * its seed, from which the manifest can be made again.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "project/manifest_yaml_read.hpp"
#include "project/manifest_yaml_write.hpp"
#include "support/libyaml_emitter_sink.hpp"
#include "support/manifest_generator.hpp"
#include "support/scratch_dir.hpp"
#include "yaml/emitter.hpp"

namespace tarnhold {
namespace {

// Used by the two tests that stay inside the process; the Python test has its own, smaller number.
constexpr std::uint64_t kSeeds = 300;

TEST(ManifestYamlRoundTrip, WriteReadWriteGivesTheSameManifestAndBytes) {
  for (std::uint64_t seed = 1; seed <= kSeeds; ++seed) {
    const Manifest manifest = ManifestGenerator(seed).manifest();
    const std::string text = write_manifest_yaml(manifest);
    std::expected<Manifest, YamlError> read = manifest_from_yaml(text);
    // The message calls error(), which is only allowed when there is no value; gtest evaluates the
    // streamed part only after the check has failed.
    ASSERT_TRUE(read.has_value()) << "seed " << seed << ": " << read.error().text << "\n" << text;
    ASSERT_EQ(*read, manifest) << "seed " << seed << "\n" << text;
    // Equal manifests do not prove equal text, so the second writing is compared byte for byte as
    // well.
    ASSERT_EQ(write_manifest_yaml(*read), text) << "seed " << seed;
  }
}

// Passes a node tree on to two sinks with every text changed where
// libyaml's emitter departs from the writer: characters past U+FFFF (which it
// escapes) become U+FFFD, and a text ending in a line break gets a "." (no
// "+" block, after which it ends the stream with "...").
class LibyamlComparableTee final : public YamlNodeSink {
 public:
  // Keeps references only, so both sinks must outlive the tee.
  LibyamlComparableTee(YamlNodeSink& first, YamlNodeSink& second)
      : first_(first), second_(second) {}

  // The comma operator runs the two calls in order, so both sinks get the same sequence of events.
  void begin_mapping(std::size_t n) override { first_.begin_mapping(n), second_.begin_mapping(n); }
  void end_mapping() override { first_.end_mapping(), second_.end_mapping(); }
  void begin_sequence(std::size_t n) override {
    first_.begin_sequence(n), second_.begin_sequence(n);
  }
  void end_sequence() override { first_.end_sequence(), second_.end_sequence(); }
  // A scalar requested as plain passes through unchanged. Other text is altered first, and then
  // both sinks get the same altered text.
  void scalar(std::string_view text, YamlRequestedStyle style) override {
    if (style == YamlRequestedStyle::Plain) {
      first_.scalar(text, style);
      second_.scalar(text, style);
      return;
    }
    std::string changed;
    // The header has no increment because the step depends on the character: four bytes for a
    // replaced one, otherwise one byte at a time.
    for (std::size_t i = 0; i < text.size();) {
      const auto lead = static_cast<unsigned char>(text[i]);
      // In UTF-8 only the lead byte of a four-byte character is 0xF0 or more. For example, F0 9F
      // 98 80 becomes EF BF BD and i moves on by 4, while the three bytes of a shorter character
      // are copied one by one.
      if (lead >= 0xF0) {
        changed += "\xEF\xBF\xBD";
        i += 4;
      } else {
        changed += text[i++];
      }
    }
    // The two three-byte sequences are U+2028 and U+2029, which YAML 1.1 counts as line breaks
    // along with the line feed.
    if (changed.ends_with('\n') || changed.ends_with("\xE2\x80\xA8") ||
        changed.ends_with("\xE2\x80\xA9")) {
      changed += '.';
    }
    // The style is worked out again, since the one passed in was chosen for the text before its
    // change.
    first_.scalar(changed, requested_text_style(changed));
    second_.scalar(changed, requested_text_style(changed));
  }

 private:
  YamlNodeSink& first_;
  YamlNodeSink& second_;
};

TEST(ManifestYamlRoundTrip, LibyamlEmitterLaysOutTheSameNodeTree) {
  for (std::uint64_t seed = 1; seed <= kSeeds; ++seed) {
    YamlEmitter ours;
    LibyamlEmitterSink libyaml;
    // One walk feeds both emitters, so a difference in the result comes from the emitters and not
    // from two separate walks.
    LibyamlComparableTee tee(ours, libyaml);
    emit_manifest_nodes(ManifestGenerator(seed).manifest(), tee);
    ASSERT_EQ(libyaml.finish(), ours.text()) << "seed " << seed;
  }
}

// Reads each *.yaml of a folder with Python's own (pure Python) YAML parser,
// resolving plain scalars by the core schema the manifest uses, and writes
// the data as JSON beside it; JSON is YAML, so the manifest reader reads it.
constexpr std::string_view kPythonReader = R"PY(
import json, math, pathlib, re, sys, yaml

class Loader(yaml.SafeLoader):
    pass

Loader.yaml_implicit_resolvers = {}
Loader.add_implicit_resolver('tag:yaml.org,2002:null', re.compile(r'^(?:~|null|Null|NULL|)$'),
                             ['~', 'n', 'N', ''])
Loader.add_implicit_resolver('tag:yaml.org,2002:bool',
                             re.compile(r'^(?:true|True|TRUE|false|False|FALSE)$'), list('tTfF'))
Loader.add_implicit_resolver('tag:yaml.org,2002:int',
                             re.compile(r'^[-+]?(?:0x[0-9a-fA-F]+|0o[0-7]+|0b[01]+|0|[1-9][0-9]*)$'),
                             list('-+0123456789'))
Loader.add_implicit_resolver('tag:yaml.org,2002:float', re.compile(
    r'^(?![-+]?0[0-9]+$)(?:[-+]?(?:\.[0-9]+|[0-9]+(?:\.[0-9]*)?)(?:[eE][-+]?[0-9]+)?'
    r'|[-+]?\.(?:inf|Inf|INF)|\.(?:nan|NaN|NAN))$'), list('-+.0123456789'))

def integer(loader, node):
    return int(loader.construct_scalar(node), 0)

def floating(loader, node):
    text = loader.construct_scalar(node)
    if text.lstrip('+-').startswith('.') and text.lstrip('+-')[1:].isalpha():
        return None
    value = float(text)
    return value if math.isfinite(value) else text

Loader.add_constructor('tag:yaml.org,2002:int', integer)
Loader.add_constructor('tag:yaml.org,2002:float', floating)

unsafe = re.compile('[\x7f-\x9f\u2028\u2029\ufeff\ufffe\uffff]')
for path in sorted(pathlib.Path(sys.argv[1]).glob('*.yaml')):
    data = yaml.load(path.read_text(encoding='utf-8'), Loader=Loader)
    text = json.dumps(data, ensure_ascii=False, allow_nan=False)
    text = unsafe.sub(lambda m: '\\u%04x' % ord(m.group()), text)
    path.with_suffix('.json').write_text(text, encoding='utf-8')
)PY";

// The system's interpreter, whose yaml module the test dependencies install;
// another python3 earlier on PATH may lack it.
std::string python() {
  return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

// The shell gives a non-zero status both when the interpreter is missing and when the import
// fails, so one check covers the two cases.
bool python_yaml_available() {
  return std::system((python() + " -c 'import yaml' >/dev/null 2>&1").c_str()) == 0;
}

TEST(ManifestYamlRoundTrip, PythonReadsTheSameData) {
  if (!python_yaml_available()) GTEST_SKIP() << "python3 with its yaml module is not installed";
  const testing::ScratchDir dir;
  constexpr std::uint64_t seeds = 80;
  for (std::uint64_t seed = 1; seed <= seeds; ++seed) {
    // The YAML files are all written before the interpreter starts, so that it is started once and
    // not once per seed.
    dir.write(std::to_string(seed) + ".yaml",
              write_manifest_yaml(ManifestGenerator(seed).manifest()));
  }
  dir.write("reader.py", kPythonReader);
  const std::string command =
      python() + " '" + (dir / "reader.py").string() + "' '" + dir.path().string() + "'";
  // An uncaught Python exception ends the script with a non-zero status, so a file that Python
  // cannot parse stops the test here, before any JSON is read. The same holds for a NaN or
  // infinity in the data, which allow_nan=False refuses.
  ASSERT_EQ(std::system(command.c_str()), 0);
  for (std::uint64_t seed = 1; seed <= seeds; ++seed) {
    const std::string json = dir.read(std::to_string(seed) + ".json");
    std::expected<Manifest, YamlError> read = manifest_from_yaml(json);
    ASSERT_TRUE(read.has_value()) << "seed " << seed << ": " << read.error().text << "\n" << json;
    // The manifest is generated a second time, which relies on a seed giving the same manifest
    // each time. EXPECT lets the loop go on, so one run shows each seed that differs.
    EXPECT_EQ(*read, ManifestGenerator(seed).manifest()) << "seed " << seed << "\n" << json;
  }
}

}  // namespace
}  // namespace tarnhold
