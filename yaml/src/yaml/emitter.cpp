/*
 * Writes YAML text as the calls of a depth-first walk come in, keeping one Level for each
 * collection still open and never going back over what is written. A scalar is a key or a value by
 * whether the innermost mapping expects a key: keys go to write_key(), while values and items pass
 * start_node(), their own text and node_done(), which sets the mapping back to expecting a key.
 * Each begin call needs its matching end call, also for an empty collection.
 */
#include "yaml/emitter.hpp"

#include "common/fatal.hpp"

namespace tarnhold {
namespace {

// Keys longer than this many bytes take the explicit "? " form.
constexpr std::size_t kSimpleKeyLimit = 128;

// A request for plain is taken as it is, unanalyzed, so the caller answers for the text being
// readable that way; it is how the number 1 is told from the text '1'.
YamlWrittenStyle written_style(std::string_view text, YamlRequestedStyle requested,
                               bool simple_key) {
  if (requested == YamlRequestedStyle::Plain) return YamlWrittenStyle::Plain;
  return resolve_scalar_style(analyze_scalar(text), requested, simple_key);
}

}  // namespace

void YamlEmitter::begin_mapping(std::size_t entries) {
  begin_collection(true, entries);
}

void YamlEmitter::begin_sequence(std::size_t items) {
  begin_collection(false, items);
}

void YamlEmitter::scalar(std::string_view text, YamlRequestedStyle style) {
  if (!levels_.empty() && levels_.back().mapping && levels_.back().expecting_key) {
    write_key(text, style);
    return;
  }
  start_node();
  std::size_t indent = 0;
  if (!levels_.empty()) {
    out_ += ' ';
    indent = levels_.back().indent + 2;
  }
  append_yaml_scalar(out_, text, written_style(text, style, false), indent);
  end_line();
  node_done();
}

void YamlEmitter::begin_collection(bool mapping, std::size_t size) {
  if (!levels_.empty() && levels_.back().mapping && levels_.back().expecting_key) {
    fatal_internal_error("a manifest serializes");
  }
  start_node();
  Level level;
  level.mapping = mapping;
  if (size == 0) {
    if (!levels_.empty()) out_ += ' ';
    out_ += mapping ? "{}" : "[]";
    end_line();
    level.empty = true;
  } else if (!levels_.empty()) {
    const Level& parent = levels_.back();
    if (parent.mapping && !parent.explicit_key) {
      // After "key:": a mapping two columns in, a sequence at the key's column.
      out_ += '\n';
      level.indent = mapping ? parent.indent + 2 : parent.indent;
    } else {
      // After "- " or an explicit key's ": ", on the same line.
      out_ += ' ';
      level.indent = parent.indent + 2;
      level.first_inline = true;
    }
  }
  // Pushed for "{}" and "[]" too, since end_collection() pops one level for every begin.
  levels_.push_back(level);
}

void YamlEmitter::end_collection() {
  if (levels_.empty()) fatal_internal_error("a manifest serializes");
  levels_.pop_back();
  node_done();
}

void YamlEmitter::write_key(std::string_view text, YamlRequestedStyle style) {
  Level& level = levels_.back();
  // The first key of a mapping in a sequence follows "- " on the same line; the later ones are
  // indented, as in "- p: q" and then "  r:".
  if (level.written > 0 || !level.first_inline) out_.append(level.indent, ' ');
  const YamlScalarAnalysis analysis = analyze_scalar(text);
  const bool simple = !analysis.has_line_break && text.size() <= kSimpleKeyLimit;
  const YamlWrittenStyle style_written = style == YamlRequestedStyle::Plain
                                             ? YamlWrittenStyle::Plain
                                             : resolve_scalar_style(analysis, style, simple);
  if (simple) {
    append_yaml_scalar(out_, text, style_written, level.indent + 2);
  } else {
    out_ += "? ";
    append_yaml_scalar(out_, text, style_written, level.indent + 2);
    end_line();
    out_.append(level.indent, ' ');
  }
  out_ += ':';
  level.explicit_key = !simple;
  level.expecting_key = false;
}

void YamlEmitter::start_node() {
  if (levels_.empty() || levels_.back().mapping) return;
  const Level& level = levels_.back();
  if (level.written > 0 || !level.first_inline) out_.append(level.indent, ' ');
  out_ += '-';
}

void YamlEmitter::node_done() {
  if (levels_.empty()) return;
  Level& level = levels_.back();
  ++level.written;
  level.expecting_key = true;
}

void YamlEmitter::end_line() {
  // A block that keeps its trailing breaks already ends in one; another would add an empty line to
  // the value.
  if (!ends_with_yaml_line_break(out_)) out_ += '\n';
}

}  // namespace tarnhold
