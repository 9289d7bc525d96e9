/*
 * Turns allowance texts into pairs of effect and resource, and compares the pairs given with those
 * a plan's steps need. parse_allowance says why one text is bad, while collect_allowances gathers
 * the good ones into a set for check_allowances, which derives the needed set and subtracts each
 * set from the other. Both sets share Allowance's own ordering, which the subtraction relies on
 * and which fixes the order of entries in the error text.
 */
#include "plan/allowance.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>

#include "common/debug_quote.hpp"

namespace tarnhold {
namespace {

std::string malformed(std::string_view text) {
  return fmt::format("{} is not <effect>:<kind>/<name>", debug_quote(text));
}

std::string join_displayed(const std::vector<Allowance>& allowances, std::string_view separator) {
  std::string out;
  for (const Allowance& allowance : allowances) {
    if (!out.empty()) out += separator;
    // A needed allowance names a resource of the platform's plan.
    out += escape_controls(display_allowance(allowance));
  }
  return out;
}

}  // namespace

std::expected<Allowance, std::string> parse_allowance(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::unexpected(malformed(text));
  const std::string_view name = text.substr(0, colon);
  const std::optional<Effect> effect = effect_by_name(name);
  if (!effect) {
    return std::unexpected(fmt::format(
        "{} is not an effect: data-loss, interruption, endpoint-change or access-change",
        debug_quote(name)));
  }
  const std::string_view resource = text.substr(colon + 1);
  const std::size_t slash = resource.find('/');
  // Positions count within the resource: "disk/" has its slash at 4 and size 5, so it is refused,
  // while "disk/a/" passes because only the first slash is looked at.
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == resource.size()) {
    return std::unexpected(malformed(text));
  }
  return Allowance{*effect, std::string(resource)};
}

Allowances needed_allowances(const std::vector<Step>& steps) {
  Allowances needed;
  for (const Step& step : steps) {
    for (Effect effect : step.effects) needed.insert(Allowance{effect, step.resource});
  }
  return needed;
}

std::expected<void, std::string> check_allowances(const std::vector<Step>& steps,
                                                  const Allowances& given) {
  const Allowances needed = needed_allowances(steps);
  std::vector<Allowance> missing;
  // set_difference needs both ranges sorted the same way, which std::set keeps; an unsorted
  // container would give wrong lists here.
  std::ranges::set_difference(needed, given, std::back_inserter(missing));
  std::vector<Allowance> unmatched;
  std::ranges::set_difference(given, needed, std::back_inserter(unmatched));
  std::string message;
  if (!missing.empty()) {
    // The format string writes the first --allow and the separator writes the rest, so two missing
    // entries read as "--allow a --allow b".
    message = fmt::format("the plan needs --allow {}", join_displayed(missing, " --allow "));
  }
  if (!unmatched.empty()) {
    if (!message.empty()) message += "; ";
    message += fmt::format("nothing in the plan matches {}", join_displayed(unmatched, ", "));
  }
  if (message.empty()) return {};
  return std::unexpected(std::move(message));
}

Allowances collect_allowances(std::span<const std::string> texts) {
  Allowances collected;
  for (const std::string& text : texts) {
    if (auto allowance = parse_allowance(text)) collected.insert(std::move(*allowance));
  }
  return collected;
}

std::string display_allowance(const Allowance& allowance) {
  return fmt::format("{}:{}", effect_name(allowance.effect), allowance.resource);
}

std::string display_effect(Effect effect) {
  return std::string(effect_name(effect));
}

}  // namespace tarnhold
