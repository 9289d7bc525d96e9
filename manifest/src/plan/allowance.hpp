#pragma once

#include <expected>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "plan/plan.hpp"

namespace tarnhold {

// Permission for one effect on one resource ("<kind>/<name>"). Ordered by
// effect, then by resource byte-wise.
struct Allowance {
  Effect effect;
  std::string resource;

  auto operator<=>(const Allowance&) const = default;
  bool operator==(const Allowance&) const = default;
};

using Allowances = std::set<Allowance>;

// "<effect>:<kind>/<name>": split at the first colon; the resource needs a
// slash that is neither its first nor its last byte.
std::expected<Allowance, std::string> parse_allowance(std::string_view text);

// Every effect of every step on that step's resource.
Allowances needed_allowances(const std::vector<Step>& steps);

// Fails with one text naming both the effects that are not allowed and the
// allowances that match nothing.
std::expected<void, std::string> check_allowances(const std::vector<Step>& steps,
                                                  const Allowances& given);

// The values that parse; the others are dropped silently, since parsing them
// one by one has already reported the first bad one.
Allowances collect_allowances(std::span<const std::string> texts);

std::string display_allowance(const Allowance& allowance);
std::string display_effect(Effect effect);

}  // namespace tarnhold
