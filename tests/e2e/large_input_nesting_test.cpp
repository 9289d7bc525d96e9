#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <optional>
#include <string>

#include "fault_scenario.hpp"

namespace tarnhold::testing::faults {
namespace {

using Clock = std::chrono::steady_clock;

// `levels` collections in flow style, sequences and mappings by turns, around
// the number 1; and the same value as compact JSON.
std::pair<std::string, std::string> alternating(std::size_t levels) {
  // Three levels give `[{a: [1]}]` as YAML and `[{"a":[1]}]` as JSON.
  std::string yaml, json;
  for (std::size_t i = 0; i < levels; ++i) {
    yaml += i % 2 == 0 ? "[" : "{a: ";
    json += i % 2 == 0 ? "[" : "{\"a\":";
  }
  yaml += "1";
  json += "1";
  // Closes in reverse order, so that each bracket meets its partner. The comparison comes before
  // the decrement, so the unsigned index does not wrap, even for zero levels.
  for (std::size_t i = levels; i-- > 0;) {
    yaml += i % 2 == 0 ? "]" : "}";
    json += i % 2 == 0 ? "]" : "}";
  }
  return {yaml, json};
}

// The innermost array is empty: 3 gives `[[[]]]`, which reads the same in YAML and JSON.
std::string arrays(std::size_t levels) {
  return std::string(levels, '[') + std::string(levels, ']');
}

// Each alias level repeats the one before nine times: 9^9 scalars in all.
std::string alias_bomb() {
  // `a` expands to 9 scalars, `b` to 81 and `c` to 729, while the text itself stays below a
  // kilobyte. An anchor has to be defined before an alias names it, so the levels are written in
  // rising order.
  std::string yaml = "policies:\n  p:\n    document:\n      a: &a [x, x, x, x, x, x, x, x, x]\n";
  for (char level = 'b'; level <= 'j'; ++level) {
    const char before = static_cast<char>(level - 1);
    fmt::format_to(std::back_inserter(yaml),
                   "      {0}: &{0} [*{1}, *{1}, *{1}, *{1}, *{1}, *{1}, "
                   "*{1}, *{1}, *{1}]\n",
                   level, before);
  }
  return yaml;
}

// One anchored sequence of 1,000 scalars and 1,000 aliases to it: 5 KB that
// would replay a million scalars. (The limit still lets 100 times the
// document's nodes through, which is what takes the time here.)
std::string wide_aliases() {
  std::string yaml = "policies:\n  p:\n    document:\n      a: &a [1";
  for (int i = 1; i < 1000; ++i) yaml += ",1";
  yaml += "]\n      b: [*a";
  for (int i = 1; i < 1000; ++i) yaml += ",*a";
  return yaml + "]\n";
}

struct Row {
  const char* name;
  std::string file;  // the manifest, or with `saved` the saved plan
  bool saved;
  std::string err;                  // empty when the command goes through
  // Without a value, the platform must not receive any request.
  std::optional<std::string> body;  // the first plan request's body
};

class DeepInput : public FaultScenario {
 protected:
  void check(const Row& row) {
    SCOPED_TRACE(row.name);
    StandIn own;
    own.on("POST", "/v1/plan", Reply::json(200, plan_of({})));
    own.on("POST", "/v1/applies", locked(plan_of({})));
    own.on("POST", "/v1/applies/a1/finish", Reply{204});
    // The expected errors name these files, so a row's `saved` and its error text have to agree.
    dir.write(row.saved ? "saved.json" : "tarnhold.yaml", row.file);
    const auto start = Clock::now();
    RunResult result =
        run_on(own, row.saved ? Strings{"apply", "--plan", "saved.json"} : Strings{"plan"});
    EXPECT_LT(Clock::now() - start, 5s);
    EXPECT_EQ(result.err, row.err);
    EXPECT_EQ(result.status, row.err.empty() ? 0 : 1);
    const auto requests = own.requests();
    // A refused row ends here, since there is no request to index below.
    if (!row.body) {
      EXPECT_TRUE(requests.empty());
      return;
    }
    EXPECT_EQ(result.out, "Nothing to change.\n");
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].body, *row.body);
  }
};

TEST_F(DeepInput, APolicyDocumentNestsToTheManifestsLimitAndNoFurther) {
  const std::string prefix = "policies:\n  deep:\n    document: ";
  const auto [deepest, deepest_json] = alternating(125);
  // The root, the section and the record hold the first three levels; the
  // bracket that opens the 129th is at this column of line 3.
  const std::size_t too_deep_column = std::string("    document: ").size() + 126;
  const std::string too_deep = fmt::format(
      "tarnhold: tarnhold.yaml: recursion limit exceeded at line 3 column {}\n", too_deep_column);
  const Row rows[] = {
      {"125 levels load", prefix + deepest + "\n", false, "",
       R"({"policies":{"deep":{"document":)" + deepest_json + "}}}"},
      {"126 levels fail", prefix + arrays(126) + "\n", false, too_deep, std::nullopt},
      {"a million levels fail the same, at once", prefix + arrays(1'000'000) + "\n", false,
       too_deep, std::nullopt},
      {"a second document a million levels deep is refused for being there",
       "{}\n---\n" + arrays(1'000'000) + "\n", false,
       "tarnhold: tarnhold.yaml: deserializing from YAML containing more than one document is "
       "not supported\n",
       std::nullopt},
      {"aliases that repeat without end", alias_bomb(), false,
       "tarnhold: tarnhold.yaml: repetition limit exceeded\n", std::nullopt},
      {"few aliases of a wide node", wide_aliases(), false,
       "tarnhold: tarnhold.yaml: repetition limit exceeded\n", std::nullopt},
  };
  for (const Row& row : rows) check(row);
}

TEST_F(DeepInput, ASavedPlanNestsToItsAllowanceAndSkipsWhatItDoesNotRead) {
  const std::string manifest_head = R"({"manifest":{"secrets":{"s":{"policy":)";
  auto saved = [&](std::size_t levels) {
    return manifest_head + arrays(levels) + R"(}}},"plan":{"steps":[]}})";
  };
  const Row rows[] = {
      // The manifest nests as deep as when loaded from YAML: the levels of
      // the outer object are not taken from it.
      {"a secret's policy of 125 arrays is read", saved(125), true, "",
       R"({"secrets":{"s":{"policy":)" + arrays(125) + "}}}"},
      {"one more is refused at its opening bracket", saved(126), true,
       fmt::format("tarnhold: saved.json: recursion limit exceeded at line 1 column {}\n",
                   manifest_head.size() + 126),
       std::nullopt},
      {"an unknown member a million levels deep is passed over",
       R"({"junk":)" + arrays(1'000'000) + R"(,"manifest":{},"plan":{"steps":[]}})", true, "",
       "{}"},
  };
  for (const Row& row : rows) check(row);
}

TEST_F(DeepInput, WhatPlanSavesApplyReadsBack) {
  // A policy as deep as a manifest may nest: the saved file wraps it in one
  // more level, which must not be taken from it.
  const std::string policy = arrays(125);
  StandIn own;
  own.on("POST", "/v1/plan", Reply::json(200, plan_of({})));
  own.on("POST", "/v1/applies", locked(plan_of({})));
  own.on("POST", "/v1/applies/a1/finish", Reply{204});
  dir.write("tarnhold.yaml", "secrets:\n  s:\n    policy: " + policy + "\n");

  RunResult planned = run_on(own, {"plan", "--out", "saved.json"});
  ASSERT_EQ(planned.status, 0) << planned.err;
  EXPECT_EQ(planned.err, "saved the plan to saved.json\n");
  RunResult applied = run_on(own, {"apply", "--plan", "saved.json"});
  ASSERT_EQ(applied.status, 0) << applied.err;
  EXPECT_EQ(applied.out, "Nothing to change.\n");

  const std::string manifest = R"({"secrets":{"s":{"policy":)" + policy + "}}}";
  const auto requests = own.requests();
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[2].body, manifest);  // the plan of the saved manifest
  EXPECT_EQ(requests[3].body, R"({"allow":[],"manifest":)" + manifest + "}");
}

}  // namespace
}  // namespace tarnhold::testing::faults
