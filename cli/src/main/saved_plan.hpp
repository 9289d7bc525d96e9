#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "json/error.hpp"
#include "manifest/manifest.hpp"
#include "plan/plan.hpp"

namespace tarnhold {

// The saved plan file: the manifest exactly as sent for the plan (every
// source named by digest) and the plan that was shown.
struct Saved {
  Manifest manifest{};
  Plan plan{};
};

// The file's text: pretty JSON with the records' members in declaration
// order, `kind` first in every action, and no line feed at the end.
std::string saved_plan_json(const Saved& saved);

// Reads the file's whole text: unknown members are skipped at the top and in
// the plan but refused in the manifest; only whitespace may follow. Every
// error carries its position.
std::expected<Saved, json::Error> read_saved_plan(std::string_view text);

}  // namespace tarnhold
