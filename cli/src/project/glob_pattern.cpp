/*
 * Compiles a glob into a nondeterministic automaton and runs it over a path. GlobPattern::compile
 * decodes the pattern into code points and hands them to GlobCompiler, which parses them into
 * token sequences and then emits nodes straight into the resulting pattern. Parsing has to finish
 * before building starts, because tokens refer to groups and classes by index. When matching, the
 * set of live states moves forward one character at a time, with add_state following the Split
 * nodes, which consume nothing.
 */
#include "project/glob_pattern.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "common/utf8.hpp"

namespace tarnhold {
namespace {

constexpr std::string_view kNestedGroups = "nested alternate groups are not allowed";
constexpr std::string_view kUnopenedGroup =
    "unopened alternate group; missing '{' (maybe escape '}' with '[}]'?)";
constexpr std::string_view kUnclosedGroup =
    "unclosed alternate group; missing '}' (maybe escape '{' with '[{]'?)";
constexpr std::string_view kDanglingEscape = "dangling '\\'";

enum class TokenKind {
  Literal,
  Any,
  ZeroOrMore,
  RecursivePrefix,      // "**/" at the start: no directories or any number of them
  RecursiveZeroOrMore,  // "/**/" inside: one "/" or "/" + anything + "/"
  RecursiveSuffix,      // "/**" at the end: "/" and anything
  Class,
  Alternates,
};

struct Token {
  TokenKind kind;
  char32_t ch = 0;
  std::uint32_t index = 0;  // Class: the class; Alternates: the group
};

using Sequence = std::vector<Token>;

std::string utf8_char(char32_t c) {
  std::string out;
  append_utf8(out, c);
  return out;
}

// One element per code point, so that "?" and class ranges work on characters and not on bytes. A
// stretch that does not decode becomes one U+FFFD, and invalid_utf8_length says how far to skip.
std::u32string decode_pattern(std::string_view pattern) {
  std::u32string chars;
  chars.reserve(pattern.size());
  while (!pattern.empty()) {
    auto decoded = decode_utf8(pattern);
    std::size_t length = decoded ? decoded->length : invalid_utf8_length(pattern);
    chars.push_back(decoded ? decoded->value : U'\uFFFD');
    pattern.remove_prefix(length);
  }
  return chars;
}

}  // namespace

// Parses the pattern into tokens, then lays the tokens out as automaton nodes,
// from the last token backwards so that every node knows its successor.
class GlobCompiler {
 public:
  explicit GlobCompiler(std::u32string_view pattern) : pattern_(pattern) {}

  std::expected<GlobPattern, std::string> compile() {
    if (auto error = parse()) return std::unexpected(std::move(*error));
    GlobPattern glob;
    glob.classes_ = std::move(classes_);
    // Points into the local result, so emit and everything built on it may run only from here
    // until compile returns.
    nodes_ = &glob.nodes_;
    // The end state comes first because each node needs the index of its successor when it is
    // emitted.
    std::uint32_t match = emit({GlobPattern::Op::Match});
    // "**" alone is everything; "**/" alone asks for a name after the
    // directories and, having none, is left to the general form, which no
    // relative path (never empty, never ending in "/") can match.
    bool matches_everything = pattern_ == U"**";
    // "**" parses to a lone RecursivePrefix, which would accept only empty text or text ending in
    // "/", hence the plain loop over every character.
    glob.start_ = matches_everything ? loop(GlobPattern::Op::AnyChar, match) : build(main_, match);
    return glob;
  }

 private:
  using Node = GlobPattern::Node;
  using Op = GlobPattern::Op;

  std::optional<std::string> parse() {
    while (pos_ < pattern_.size()) {
      // The character is consumed before the switch, so the helpers start with pos_ just after the
      // special character.
      char32_t c = pattern_[pos_++];
      std::optional<std::string> error;
      switch (c) {
        case U'?':
          current().push_back({TokenKind::Any});
          break;
        case U'*':
          parse_star();
          break;
        case U'[':
          error = parse_class();
          break;
        case U'{':
          error = open_group();
          break;
        case U'}':
          error = close_group();
          break;
        case U',':
          // A comma starts a new branch only inside a group. In "x{,y}" the first branch simply
          // stays empty.
          if (in_group_)
            groups_.back().emplace_back();
          else
            current().push_back({TokenKind::Literal, c});
          break;
        case U'\\':
          if (pos_ == pattern_.size()) return std::string(kDanglingEscape);
          current().push_back({TokenKind::Literal, pattern_[pos_++]});
          break;
        default:
          current().push_back({TokenKind::Literal, c});
          break;
      }
      if (error) return error;
    }
    if (in_group_) return std::string(kUnclosedGroup);
    return std::nullopt;
  }

  // The sequence that receives the next token: the last branch of the open group, or the main one.
  // Fetch it again after a "," or "{", as growing the vectors can move the sequences.
  Sequence& current() { return in_group_ ? groups_.back().back() : main_; }

  std::optional<std::string> open_group() {
    if (in_group_) return std::string(kNestedGroups);
    // A group starts with one empty branch, so current() and the later build step can rely on
    // back() being there.
    groups_.push_back({Sequence{}});
    in_group_ = true;
    return std::nullopt;
  }

  std::optional<std::string> close_group() {
    if (!in_group_) return std::string(kUnopenedGroup);
    in_group_ = false;
    main_.push_back({TokenKind::Alternates, 0, static_cast<std::uint32_t>(groups_.size() - 1)});
    return std::nullopt;
  }

  // Neighbouring stars collapse into one token, since a second one accepts nothing more: "a***b"
  // compiles like "a*b".
  void push_zero_or_more(Sequence& seq) {
    if (seq.empty() || seq.back().kind != TokenKind::ZeroOrMore)
      seq.push_back({TokenKind::ZeroOrMore});
  }

  // Called after one "*". A "**" that is not a whole segment is just a "*".
  void parse_star() {
    std::size_t star = pos_ - 1;
    Sequence& seq = current();
    if (pos_ == pattern_.size() || pattern_[pos_] != U'*') return push_zero_or_more(seq);
    ++pos_;
    bool at_end = pos_ == pattern_.size();
    bool slash_follows = !at_end && pattern_[pos_] == U'/';
    bool branch_ends = in_group_ && !at_end && (pattern_[pos_] == U',' || pattern_[pos_] == U'}');
    if (seq.empty()) {
      if (slash_follows) ++pos_;
      if (slash_follows || at_end)
        seq.push_back({TokenKind::RecursivePrefix});
      else
        push_zero_or_more(seq);
      return;
    }
    bool slash_precedes = star > 0 && pattern_[star - 1] == U'/';
    if (!slash_precedes || !(slash_follows || at_end || branch_ends)) return push_zero_or_more(seq);
    if (slash_follows) ++pos_;
    // The "/" before the stars becomes part of the recursive token, unless a
    // recursive token already ends there.
    TokenKind last = seq.back().kind;
    if (last == TokenKind::RecursivePrefix || last == TokenKind::RecursiveSuffix) return;
    seq.back() = {slash_follows ? TokenKind::RecursiveZeroOrMore : TokenKind::RecursiveSuffix};
  }

  struct ClassItem {
    char32_t c;
    bool dash;  // an unescaped "-", which can join two items into a range
  };

  // Called after "[". An unclosed class leaves the "[" as an ordinary character.
  std::optional<std::string> parse_class() {
    // Scans with its own position, so an unclosed class leaves pos_ just after the "[" and the
    // rest is parsed as normal pattern text. That is how "[a*" matches "[abc".
    std::size_t p = pos_;
    GlobPattern::CharClass klass;
    if (p < pattern_.size() && (pattern_[p] == U'!' || pattern_[p] == U'^')) {
      klass.negated = true;
      ++p;
    }
    std::vector<ClassItem> items;
    bool closed = false;
    while (p < pattern_.size()) {
      char32_t c = pattern_[p++];
      // A "]" in first place, also after the negation sign, is a member: "[]a]" holds "]" and "a".
      if (c == U']' && !items.empty()) {
        closed = true;
        break;
      }
      if (c == U'\\') {
        // The class counts as unclosed here, and parse then meets the same backslash again and
        // reports it as dangling.
        if (p == pattern_.size()) break;
        items.push_back({pattern_[p++], false});
      } else {
        items.push_back({c, c == U'-'});
      }
    }
    if (!closed) {
      current().push_back({TokenKind::Literal, U'['});
      return std::nullopt;
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
      // "[a-b-d]" gives the range a to b, then "-" and "d" singly, because the second dash has
      // only one item after it. An escaped dash never joins a range.
      if (i + 2 < items.size() && items[i + 1].dash) {
        char32_t low = items[i].c, high = items[i + 2].c;
        if (high < low)
          return fmt::format("invalid range; '{}' > '{}'", utf8_char(low), utf8_char(high));
        klass.ranges.emplace_back(low, high);
        i += 2;
      } else {
        klass.ranges.emplace_back(items[i].c, items[i].c);
      }
    }
    pos_ = p;
    classes_.push_back(std::move(klass));
    current().push_back({TokenKind::Class, 0, static_cast<std::uint32_t>(classes_.size() - 1)});
    return std::nullopt;
  }

  std::uint32_t emit(Node node) {
    nodes_->push_back(node);
    return static_cast<std::uint32_t>(nodes_->size() - 1);
  }

  std::uint32_t split(std::uint32_t first, std::uint32_t second) {
    return emit({Op::Split, 0, 0, first, second});
  }

  // Any number of characters accepted by `op`, then `next`.
  std::uint32_t loop(Op op, std::uint32_t next) {
    // The two nodes point at each other, so the entry is emitted with a placeholder and patched
    // once the step has an index. The patch goes through the index because emit may reallocate the
    // vector. Leaving by the second branch at once gives zero repetitions.
    std::uint32_t entry = split(0, next);
    std::uint32_t step = emit({op, 0, 0, entry});
    (*nodes_)[entry].next = step;
    return entry;
  }

  // Returns the first node of the sequence, or `next` itself when the sequence is empty, so an
  // empty branch consumes nothing.
  std::uint32_t build(const Sequence& seq, std::uint32_t next) {
    for (auto it = seq.rbegin(); it != seq.rend(); ++it) next = build_token(*it, next);
    return next;
  }

  std::uint32_t build_token(const Token& token, std::uint32_t next) {
    switch (token.kind) {
      case TokenKind::Literal:
        return emit({Op::Char, token.ch, 0, next});
      case TokenKind::Any:
        return emit({Op::AnyButSlash, 0, 0, next});
      case TokenKind::ZeroOrMore:
        return loop(Op::AnyButSlash, next);
      case TokenKind::Class:
        return emit({Op::Class, 0, token.index, next});
      case TokenKind::RecursivePrefix:
        return split(next, loop(Op::AnyChar, emit({Op::Char, U'/', 0, next})));
      case TokenKind::RecursiveZeroOrMore: {
        // One slash is required; what follows comes right after it, as in "a/b", or after more
        // text and a second slash, as in "a/x/y/b".
        std::uint32_t deeper = loop(Op::AnyChar, emit({Op::Char, U'/', 0, next}));
        return emit({Op::Char, U'/', 0, split(next, deeper)});
      }
      case TokenKind::RecursiveSuffix:
        return emit({Op::Char, U'/', 0, loop(Op::AnyChar, next)});
      case TokenKind::Alternates: {
        const auto& branches = groups_[token.index];
        // All branches lead on to the same successor. Working from the back, "{a,b,c}" becomes
        // split(a, split(b, c)), and a single branch needs no Split.
        std::uint32_t entry = build(branches.back(), next);
        for (std::size_t i = branches.size() - 1; i-- > 0;)
          entry = split(build(branches[i], next), entry);
        return entry;
      }
    }
    return next;
  }

  std::u32string_view pattern_;
  std::size_t pos_ = 0;
  Sequence main_;
  std::vector<std::vector<Sequence>> groups_;
  bool in_group_ = false;
  std::vector<GlobPattern::CharClass> classes_;
  std::vector<Node>* nodes_ = nullptr;
};

std::expected<GlobPattern, std::string> GlobPattern::compile(std::string_view pattern) {
  std::u32string chars = decode_pattern(pattern);
  // The compiler holds only a view, so `chars` has to outlive the call.
  return GlobCompiler(chars).compile();
}

bool GlobPattern::CharClass::contains(char32_t c) const {
  bool in = std::any_of(ranges.begin(), ranges.end(),
                        [c](const auto& range) { return range.first <= c && c <= range.second; });
  return in != negated;
}

bool GlobPattern::accepts(const Node& node, char32_t c) const {
  switch (node.op) {
    case Op::Char:
      return node.ch == c;
    case Op::AnyButSlash:
      return c != U'/';
    case Op::AnyChar:
      return true;
    // "/" gets no special treatment in a class: "[!a]" accepts it.
    case Op::Class:
      return classes_[node.klass].contains(c);
    // Split nodes are expanded by add_state and never reach a state list. Match takes no
    // character, so it dies out if the text goes on.
    case Op::Split:
    case Op::Match:
      return false;
  }
  return false;
}

// Adds `state` and everything reachable from it without consuming a character.
void GlobPattern::add_state(std::vector<std::uint64_t>& set, std::vector<std::uint32_t>& states,
                            std::vector<std::uint32_t>& pending, std::uint32_t state) const {
  pending.push_back(state);
  while (!pending.empty()) {
    std::uint32_t s = pending.back();
    pending.pop_back();
    std::uint64_t bit = std::uint64_t{1} << (s % 64);
    // Each state enters the list once per character, which bounds the work for a character by the
    // number of nodes. State 70 is bit 6 of word 1.
    if (set[s / 64] & bit) continue;
    set[s / 64] |= bit;
    const Node& node = nodes_[s];
    if (node.op == Op::Split) {
      pending.push_back(node.other);
      pending.push_back(node.next);
    } else {
      states.push_back(s);
    }
  }
}

bool GlobPattern::matches(std::u32string_view text) const {
  if (nodes_.empty()) return false;  // default-constructed: never compiled
  // Rounded up to whole 64-bit words: 65 nodes need two.
  std::vector<std::uint64_t> seen((nodes_.size() + 63) / 64);
  std::vector<std::uint32_t> current, next, pending;
  add_state(seen, current, pending, start_);
  for (char32_t c : text) {
    if (current.empty()) return false;
    // The marks hold for one character only; without clearing them, a state that stays live, such
    // as a star's loop, would be lost on the next one.
    std::fill(seen.begin(), seen.end(), 0);
    next.clear();
    for (std::uint32_t s : current) {
      const Node& node = nodes_[s];
      if (accepts(node, c)) add_state(seen, next, pending, node.next);
    }
    current.swap(next);
  }
  // Match counts only after the last character, so the whole text has to match and not just a
  // prefix of it.
  return std::any_of(current.begin(), current.end(),
                     [this](std::uint32_t s) { return nodes_[s].op == Op::Match; });
}

}  // namespace tarnhold
