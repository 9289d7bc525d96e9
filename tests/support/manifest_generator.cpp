/*
 * Derives whole manifests from one 64-bit state. Every choice, from the fate of a section down to
 * a single character, is a draw through next, so adding, removing or moving a draw changes what a
 * seed yields from that point on. manifest visits the sections, fill_section draws names and
 * records, and the record specialisations build their fields from the shared helpers for texts,
 * numbers and policy documents. Those helpers mix fixed edge values with random ones, so that
 * awkward cases turn up often.
 */
#include "support/manifest_generator.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <string_view>

#include "common/utf8.hpp"
#include "manifest/record_info.hpp"

namespace tarnhold {
namespace {

// Texts that a writer must quote, escape or lay out specially to keep them
// texts on the way back.
constexpr auto edge_texts = std::to_array<std::string_view>({
    "",
    "web",
    "B",
    "a",
    "ab",
    "~",
    "null",
    "Null",
    "NULL",
    "true",
    "False",
    "yes",
    "on",
    "123",
    "-12",
    "+1",
    "0x1F",
    "0o17",
    "0b101",
    "007",
    "1e3",
    "1.5",
    ".5",
    "5.",
    ".inf",
    "-.Inf",
    ".nan",
    "2012-10-17",
    "*",
    "&anchor",
    "!tag",
    "- item",
    "-",
    "? key",
    ": value",
    "a: b",
    "ends with colon:",
    "a:b",
    "logs:Get*",
    "x # comment",
    "#hash",
    "---",
    "...",
    " leading",
    "trailing ",
    "it's",
    "'quoted'",
    "\"double\"",
    "back\\slash",
    "tab\there",
    "line\nfeed",
    "ends with line feed\n",
    "two line feeds\n\n",
    "\n",
    "\nleading line feed",
    " \nspace before line feed",
    "line feed\n before space",
    "carriage\rreturn",
    std::string_view("nul\0inside", 10),
    "\x01\x1f\x7f",
    "esc\x1b",
    "next line \xc2\x85",
    "line separator \xe2\x80\xa8 paragraph \xe2\x80\xa9",
    "bom \xef\xbb\xbf",
    "nonchars \xef\xbf\xbe\xef\xbf\xbf",
    "caf\xc3\xa9 \xc3\xbc\xc3\x9f",
    "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e",
    "emoji \xf0\x9f\x98\x80",
    "\xf4\x8f\xbf\xbf",
    "<<",
    "{}",
    "[a, b]",
    "%percent",
    "@at",
    "`tick",
    "|",
    ">",
    "comma, inside",
    "a/b/*",
    "a-very-long-name-that-goes-on-and-on-beyond-the-one-hundred-and-twenty-eight-byte-limit-"
    "of-short-keys-so-that-it-must-be-written-in-the-explicit-form",
});

// 18446744073709551616.0 is 2^64, one above the largest std::uint64_t. 9007199254740993.0 is 2^53
// + 1, which no double can hold, so it is stored as 9007199254740992.
constexpr auto edge_floats = std::to_array<double>({
    0.0,
    -0.0,
    1.0,
    -1.0,
    0.5,
    12.5,
    0.001,
    0.00001,
    0.000001,
    1.5e-7,
    1e15,
    1e16,
    1e17,
    1000000000000000.0,
    18446744073709551616.0,
    123.456,
    0.1,
    1.0 / 3.0,
    std::numeric_limits<double>::max(),
    -std::numeric_limits<double>::max(),
    std::numeric_limits<double>::min(),
    std::numeric_limits<double>::denorm_min(),
    9007199254740993.0,
});

}  // namespace

ManifestGenerator::ManifestGenerator(std::uint64_t seed, ManifestGeneratorLimits limits)
    : state_(seed), limits_(limits) {}

// splitmix64: the same sequence everywhere, unlike the standard distributions.
std::uint64_t ManifestGenerator::next() {
  // The state itself only moves by a fixed step and wraps; the mixing works on the copy in z. So
  // any seed will do, zero included.
  std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// Gives 0 to bound - 1. The bound must not be 0, which would divide by zero; callers with a
// variable bound guard against it or add 1.
std::uint64_t ManifestGenerator::below(std::uint64_t bound) {
  return next() % bound;
}

// True in one draw out of one_in on average: chance(3) holds when below(3) gives 0, not 1 or 2.
bool ManifestGenerator::chance(std::uint64_t one_in) {
  return below(one_in) == 0;
}

std::string ManifestGenerator::text() {
  if (chance(3)) return composed_text();
  return std::string(edge_texts[below(edge_texts.size())]);
}

std::string ManifestGenerator::composed_text() {
  std::string out;
  // At most 11 code points of up to four bytes, 44 bytes in all, so a text beyond 128 bytes can
  // only come from edge_texts.
  const std::uint64_t length = below(12);
  for (std::uint64_t i = 0; i < length; ++i) {
    append_utf8(out, code_point());
  }
  return out;
}

char32_t ManifestGenerator::code_point() {
  // The ranges join without a gap: 0 to 0x1f, 0x20 to 0x7e, 0x7f to 0xff, 0x100 to 0xffff, and
  // 0x10000 to 0x10000 + 0xfffff = 0x10ffff, the last code point. Printable ASCII has two of the
  // six cases, so composed texts are not mostly exotic.
  switch (below(6)) {
    case 0:
      return static_cast<char32_t>(below(0x20));  // control characters
    case 1:
    case 2:
      return static_cast<char32_t>(0x20 + below(0x5f));  // printable ASCII
    case 3:
      return static_cast<char32_t>(0x7f + below(0x81));  // DEL, C1, Latin-1
    case 4: {
      const char32_t c = static_cast<char32_t>(0x100 + below(0x10000 - 0x100));
      // Surrogates have no valid UTF-8 form, so one let through here would break the promise that
      // text is valid.
      return (c >= 0xd800 && c <= 0xdfff) ? U'\uFFFD' : c;  // no surrogates
    }
    default:
      return static_cast<char32_t>(0x10000 + below(0x100000));
  }
}

double ManifestGenerator::floating() {
  if (chance(2)) return edge_floats[below(edge_floats.size())];
  // Random bits rather than a random number in a range: this spreads values over all exponents,
  // subnormals included. Infinities and NaN come up too and are drawn again, since JSON cannot
  // write them.
  double value = std::bit_cast<double>(next());
  while (!std::isfinite(value)) value = std::bit_cast<double>(next());
  return value;
}

// Two draws in six give the default, one each gives 0, max and 1, and the last gives anything from
// 0 to max. Callers pass the largest value of the field's type and a default that fits it, so
// their narrowing casts lose nothing.
std::uint64_t ManifestGenerator::unsigned_edge(std::uint64_t max, std::uint64_t default_value) {
  switch (below(6)) {
    case 0:
    case 1:
      return default_value;
    case 2:
      return 0;
    case 3:
      return max;
    case 4:
      return 1;
    default:
      // For the 64-bit maximum, max + 1 would wrap to 0 and below would divide by zero; there a
      // raw draw already covers the range. For 65535 it is below(65536), which can give 65535
      // itself.
      return max == std::numeric_limits<std::uint64_t>::max() ? next() : below(max + 1);
  }
}

std::optional<std::string> ManifestGenerator::optional_text() {
  if (chance(2)) return std::nullopt;
  return text();
}

std::optional<json::Value> ManifestGenerator::optional_policy() {
  if (chance(2)) return std::nullopt;
  json::Value policy = document();
  // A present policy never holds null: null reads back as absent.
  if (policy.is_null()) return json::Value(json::Value::Object{});
  return policy;
}

json::Value ManifestGenerator::document() {
  // The test for a limit above 0 comes first because below(0) must not be called. With a limit of
  // 120 the chain has 1 to 120 levels, far more than document_at reaches by itself.
  if (limits_.max_document_depth > 0 && chance(12)) {
    return deep_chain(1 + below(limits_.max_document_depth));
  }
  return document_at(0);
}

// Arrays and objects nested `levels` deep, one inside the other.
json::Value ManifestGenerator::deep_chain(std::size_t levels) {
  // Built from the inside out, in a loop: the scalar has depth 0 and each turn wraps it once, so
  // the depth is exactly `levels`. Three turns may give [{"web": [0.5]}].
  json::Value value = chance(2) ? json::Value(floating()) : json::Value(text());
  for (std::size_t i = 0; i < levels; ++i) {
    if (chance(2)) {
      value = json::Value(json::Value::Array{std::move(value)});
    } else {
      json::Value::Object object;
      object.emplace(text(), std::move(value));
      value = json::Value(std::move(object));
    }
  }
  return value;
}

json::Value ManifestGenerator::document_at(std::size_t depth) {
  // A container here would be level depth + 1, which must stay within the limit. The second
  // condition stops ordinary documents at four levels, as each container holds up to three
  // elements and the tree would otherwise grow fast. When nesting is off, below(7) cannot reach
  // the two container cases.
  const bool may_nest = depth + 1 <= limits_.max_document_depth && depth < 4;
  switch (below(may_nest ? 10 : 7)) {
    case 0:
      return json::Value(nullptr);
    case 1:
      return json::Value(chance(2));
    case 2:
      return json::Value(chance(2) ? std::numeric_limits<std::uint64_t>::max() : below(1000));
    case 3:
      // Negative in both branches, INT64_MIN or -1 down to -1000, so this never gives a number
      // that the unsigned case could give.
      return json::Value(chance(2) ? std::numeric_limits<std::int64_t>::min()
                                   : -1 - static_cast<std::int64_t>(below(1000)));
    case 4:
      return json::Value(floating());
    case 5:
    case 6:
      return json::Value(text());
    case 7: {
      json::Value::Array array;
      const std::uint64_t size = below(4);
      for (std::uint64_t i = 0; i < size; ++i) array.push_back(document_at(depth + 1));
      return json::Value(std::move(array));
    }
    default: {
      json::Value::Object object;
      const std::uint64_t size = below(4);
      // A key drawn twice replaces the earlier member, so the object may end up with fewer than
      // `size` members.
      for (std::uint64_t i = 0; i < size; ++i)
        object.insert_or_assign(text(), document_at(depth + 1));
      return json::Value(std::move(object));
    }
  }
}

KeyAttr ManifestGenerator::key_attr() {
  // The cast relies on KeyType counting up from 0 with one entry in key_type_names for each value.
  return KeyAttr{text(), static_cast<KeyType>(below(key_type_names.size()))};
}

// fill_section picks among these specialisations by the section's record type. They stand before
// it because a specialisation must be declared before the first use that would instantiate the
// template. A description left out half the time is the empty string, which text can also give.
template <>
Policy ManifestGenerator::record<Policy>() {
  return Policy{chance(2) ? std::string() : text(), document()};
}

template <>
Guardrail ManifestGenerator::record<Guardrail>() {
  return Guardrail{chance(2) ? std::string() : text(), document()};
}

template <>
Role ManifestGenerator::record<Role>() {
  Role role{chance(2) ? std::string() : text(), {}};
  const std::uint64_t count = below(4);
  for (std::uint64_t i = 0; i < count; ++i) role.policies.insert(text());
  return role;
}

template <>
NixConf ManifestGenerator::record<NixConf>() {
  return NixConf{chance(2) ? std::string() : text(), text(), text(), optional_policy()};
}

template <>
Vm ManifestGenerator::record<Vm>() {
  Vm vm;
  vm.nixconf = text();
  vm.role = text();
  vm.vcpus = static_cast<std::uint32_t>(unsigned_edge(UINT32_MAX, Vm::default_vcpus));
  vm.memory_mib = static_cast<std::uint32_t>(unsigned_edge(UINT32_MAX, Vm::default_memory_mib));
  vm.disk = optional_text();
  const std::uint64_t ports = below(4);
  for (std::uint64_t i = 0; i < ports; ++i) {
    // 443 takes the default's place here, as the value favoured in two draws out of six.
    vm.ports.insert(static_cast<std::uint16_t>(unsigned_edge(UINT16_MAX, 443)));
  }
  vm.state = chance(2) ? VmState::Running : VmState::Stopped;
  return vm;
}

template <>
Domain ManifestGenerator::record<Domain>() {
  // With 0 passed as the default, at least half of the draws give zero.
  return Domain{text(), static_cast<std::uint16_t>(unsigned_edge(UINT16_MAX, 0))};
}

template <>
Secret ManifestGenerator::record<Secret>() {
  return Secret{chance(2) ? std::string() : text(), optional_policy()};
}

template <>
Function ManifestGenerator::record<Function>() {
  Function function;
  function.role = text();
  function.nixconf = optional_text();
  function.handler = SourceRef{text(), text()};
  function.memory_mib =
      static_cast<std::uint32_t>(unsigned_edge(UINT32_MAX, Function::default_memory_mib));
  function.vcpus = static_cast<std::uint32_t>(unsigned_edge(UINT32_MAX, Function::default_vcpus));
  function.timeout_s =
      static_cast<std::uint32_t>(unsigned_edge(UINT32_MAX, Function::default_timeout_s));
  function.max_instances =
      static_cast<std::uint32_t>(unsigned_edge(UINT32_MAX, Function::default_max_instances));
  function.idle_timeout_s = unsigned_edge(UINT64_MAX, Function::default_idle_timeout_s);
  function.policy = optional_policy();
  return function;
}

template <>
Disk ManifestGenerator::record<Disk>() {
  return Disk{unsigned_edge(UINT64_MAX, 0)};
}

template <>
Bucket ManifestGenerator::record<Bucket>() {
  return Bucket{optional_policy()};
}

template <>
Queue ManifestGenerator::record<Queue>() {
  Queue queue;
  queue.visibility_timeout_s =
      static_cast<std::uint32_t>(unsigned_edge(UINT32_MAX, Queue::default_visibility_timeout_s));
  queue.retention_s =
      static_cast<std::uint32_t>(unsigned_edge(UINT32_MAX, Queue::default_retention_s));
  queue.max_message_bytes =
      static_cast<std::uint32_t>(unsigned_edge(UINT32_MAX, Queue::default_max_message_bytes));
  queue.delay_s = static_cast<std::uint32_t>(unsigned_edge(UINT32_MAX, Queue::default_delay_s));
  queue.receive_wait_s =
      static_cast<std::uint32_t>(unsigned_edge(UINT32_MAX, Queue::default_receive_wait_s));
  if (chance(2)) {
    queue.redrive = Redrive{text(), static_cast<std::uint32_t>(unsigned_edge(UINT32_MAX, 0))};
  }
  queue.policy = optional_policy();
  return queue;
}

template <>
Table ManifestGenerator::record<Table>() {
  Table table;
  table.partition_key = key_attr();
  if (chance(2)) table.sort_key = key_attr();
  table.ttl_attribute = optional_text();
  table.policy = optional_policy();
  return table;
}

template <class Record>
void ManifestGenerator::fill_section(Section<Record>& section) {
  // Empty sections are frequent: a third stop here, and with the default limit of 4 a fifth of the
  // rest draw a count of 0, together 7 in 15.
  if (chance(3)) return;
  const std::uint64_t count = below(limits_.max_resources_per_section + 1);
  // Edge texts repeat easily, and a name drawn again replaces the earlier record, so `count` is an
  // upper bound.
  for (std::uint64_t i = 0; i < count; ++i) section.insert_or_assign(text(), record<Record>());
}

Manifest ManifestGenerator::manifest() {
  Manifest manifest;
  // The generic lambda lets fill_section deduce each section's record type. The visiting order is
  // also the order of the draws, so reordering sections changes what every seed gives.
  for_each_section(manifest, [&](std::string_view, auto& section) { fill_section(section); });
  return manifest;
}

}  // namespace tarnhold
