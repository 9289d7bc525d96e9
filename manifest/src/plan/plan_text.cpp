#include "plan/plan_text.hpp"

#include <fmt/format.h>

#include "common/debug_quote.hpp"
#include "common/utf8.hpp"
#include "plan/allowance.hpp"

namespace tarnhold {
namespace {

constexpr std::size_t resource_width = 28;
constexpr std::size_t short_digest_bytes = 12;

char step_marker(const Step& step) {
  if (!step.effects.empty()) return '!';
  if (!std::holds_alternative<CallAction>(step.action)) return '.';
  const std::string_view summary = step.summary;
  if (summary.starts_with("create")) return '+';
  if (summary.starts_with("delete")) return '-';
  return '~';
}

void append_effects_suffix(std::string& out, const std::vector<Effect>& effects) {
  if (effects.empty()) return;
  out += "  [";
  for (std::size_t i = 0; i < effects.size(); ++i) {
    if (i > 0) out += ", ";
    out += effect_name(effects[i]);
  }
  out += ']';
}

void append_needed_allowances(std::string& out, const std::vector<Step>& steps) {
  const Allowances needed = needed_allowances(steps);
  if (needed.empty()) return;
  out += "\nApplying it needs:";
  for (const Allowance& allowance : needed) {
    out += " --allow ";
    out += escape_controls(display_allowance(allowance));
  }
  out += '\n';
}

}  // namespace

std::string render_step_line(const Step& step) {
  std::string line;
  line += step_marker(step);
  line += ' ';
  // The platform's texts are shown with their controls escaped: a carriage
  // return in the summary would otherwise overwrite the marker and the suffix.
  const std::string resource = escape_controls(step.resource);
  line += resource;
  // Counted in scalar values, so a resource with multi-byte characters lines
  // up with an ASCII one of the same length.
  const std::size_t chars = count_chars(resource);
  if (chars < resource_width) line.append(resource_width - chars, ' ');
  line += ' ';
  line += escape_controls(step.summary);
  append_effects_suffix(line, step.effects);
  return line;
}

std::string render_plan(const Plan& plan) {
  std::string out;
  for (const Step& step : plan.steps) {
    out += render_step_line(step);
    out += '\n';
  }
  if (plan.steps.empty()) out += "Nothing to change.\n";
  for (const std::string& digest : plan.missing_sources) {
    out += fmt::format("source {} is not uploaded yet\n", escape_controls(short_digest(digest)));
  }
  append_needed_allowances(out, plan.steps);
  return out;
}

std::string_view short_digest(std::string_view digest) {
  if (digest.size() <= short_digest_bytes) return digest;
  // Cutting inside a multi-byte character would show broken text; such a
  // digest is no hex digest anyway, so step back to a character boundary.
  std::size_t end = short_digest_bytes;
  while (end > 0 && (static_cast<unsigned char>(digest[end]) & 0xC0) == 0x80) --end;
  return digest.substr(0, end);
}

}  // namespace tarnhold
