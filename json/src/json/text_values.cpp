/*
 * Turns the JSON text at the reader's offset into an owned tree, or steps over it without building
 * anything. read_value and read_content share one recursive template and differ only in the tree
 * they fill, while skip_value walks nested values in a loop. Both ways choose a case by the first
 * byte of the value and move offset_ past that byte themselves wherever they read the rest
 * directly. The first error ends the work, so a caller gets a whole tree or none.
 */
#include <vector>

#include "json/text_reader.hpp"

namespace json {
namespace {

// A repeated key replaces the earlier member in a Value, while the other tree keeps each pair in
// document order. For {"a":1,"a":2} the map ends with a as 2, and the list holds both members.
template <class Tree>
void add_member(typename Tree::Object& members, std::string key, Tree member) {
  if constexpr (std::is_same_v<Tree, Value>) {
    members.insert_or_assign(std::move(key), std::move(member));
  } else {
    members.emplace_back(std::move(key), std::move(member));
  }
}

}  // namespace

// Each nested array or object calls this function again through the callback given to read_array
// or read_object, so machine stack grows with depth.
template <class Tree>
std::expected<Tree, Error> TextReader::read_tree() {
  auto next = peek_value();
  if (!next) return std::unexpected(std::move(next.error()));
  switch (*next) {
    case 'n':
    case 't':
    case 'f': {
      ++offset_;
      // The first letter has chosen the case and been passed, so only the remaining letters are
      // compared: after the t of true, "rue" must follow.
      std::string_view rest = *next == 'n' ? "ull" : *next == 't' ? "rue" : "alse";
      if (auto ident = parse_ident(rest); !ident) return std::unexpected(ident.error());
      if (*next == 'n') return Tree();
      return Tree(*next == 't');
    }
    case '"': {
      ++offset_;
      auto text = parse_string_body();
      if (!text) return std::unexpected(std::move(text.error()));
      return Tree(std::string(*text));
    }
    case '[': {
      typename Tree::Array elements;
      auto read = read_array([&](Elements& more) -> std::expected<void, Error> {
        while (true) {
          auto present = more.next();
          if (!present) return std::unexpected(std::move(present.error()));
          if (!*present) return {};
          auto element = read_tree<Tree>();
          if (!element) return std::unexpected(std::move(element.error()));
          elements.push_back(std::move(*element));
        }
      });
      if (!read) return std::unexpected(std::move(read.error()));
      return Tree(std::move(elements));
    }
    case '{': {
      typename Tree::Object members;
      auto read = read_object([&](Members& more) -> std::expected<void, Error> {
        while (true) {
          auto key = more.next_key();
          if (!key) return std::unexpected(std::move(key.error()));
          if (!*key) return {};
          // The key becomes an owned string before the nested read, so that it can be moved into
          // the tree together with its member.
          std::string name(**key);
          if (auto colon = more.colon(); !colon) return colon;
          auto member = read_tree<Tree>();
          if (!member) return std::unexpected(std::move(member.error()));
          add_member<Tree>(members, std::move(name), std::move(*member));
        }
      });
      if (!read) return std::unexpected(std::move(read.error()));
      return Tree(std::move(members));
    }
    default: {
      if (*next != '-' && (*next < '0' || *next > '9')) {
        return std::unexpected(error_at_next("expected value"));
      }
      // offset_ stays on the first byte here, because the sign or digit belongs to the number.
      auto number = parse_number();
      if (!number) return std::unexpected(std::move(number.error()));
      return std::visit([](auto n) { return Tree(n); }, *number);
    }
  }
}

std::expected<Value, Error> TextReader::read_value() {
  return read_tree<Value>();
}

std::expected<Content, Error> TextReader::read_content() {
  return read_tree<Content>();
}

// Keys are checked but not kept, so a repeated key is no error here. For [1,{"a":2}] the stack
// holds [ while 1 is skipped, then [ and { while 2 is skipped; the } and ] empty it again, which
// ends the skip.
std::expected<void, Error> TextReader::skip_value() {
  // One byte per open bracket: the skipper keeps its own stack, so depth
  // costs memory, not machine stack.
  std::vector<char> open;
  // Expects offset_ on the opening quote of a key and leaves it just after the colon, where the
  // outer loop looks for the member's value.
  auto key_and_colon = [&]() -> std::expected<void, Error> {
    ++offset_;
    if (auto key = skip_string_body(); !key) return key;
    std::optional<char> next = peek_token();
    if (!next) return std::unexpected(error_at_next("EOF while parsing an object"));
    if (*next != ':') return std::unexpected(error_at_next("expected `:`"));
    ++offset_;
    return {};
  };
  while (true) {
    auto next = peek_value();
    if (!next) return std::unexpected(std::move(next.error()));
    // Stays true for an empty array or object as well: its closing bracket is passed at once, so
    // it is a finished value and never enters the stack.
    bool scalar = true;
    switch (*next) {
      case 'n':
      case 't':
      case 'f': {
        ++offset_;
        std::string_view rest = *next == 'n' ? "ull" : *next == 't' ? "rue" : "alse";
        if (auto ident = parse_ident(rest); !ident) return ident;
        break;
      }
      case '"':
        ++offset_;
        if (auto text = skip_string_body(); !text) return text;
        break;
      case '[': {
        ++offset_;
        std::optional<char> inner = peek_token();
        if (!inner) return std::unexpected(error_at_next("EOF while parsing a list"));
        if (*inner == ']') {
          ++offset_;
        } else {
          open.push_back('[');
          scalar = false;
        }
        break;
      }
      case '{': {
        ++offset_;
        std::optional<char> inner = peek_token();
        if (!inner) return std::unexpected(error_at_next("EOF while parsing an object"));
        if (*inner == '}') {
          ++offset_;
        } else if (*inner == '"') {
          if (auto key = key_and_colon(); !key) return key;
          open.push_back('{');
          scalar = false;
        } else {
          return std::unexpected(error_at_next("key must be a string"));
        }
        break;
      }
      default:
        if (*next != '-' && (*next < '0' || *next > '9')) {
          return std::unexpected(error_at_next("expected value"));
        }
        if (auto number = skip_number(); !number) return number;
    }
    // A bracket was just opened, so its first value has to be skipped before a comma or closing
    // bracket can follow.
    if (!scalar) continue;
    // Close every bracket that ends here, up to the next comma.
    while (true) {
      if (open.empty()) return {};
      const char bracket = open.back();
      const char closing = bracket == '[' ? ']' : '}';
      std::optional<char> after = peek_token();
      if (!after) {
        return std::unexpected(error_at_next(bracket == '[' ? "EOF while parsing a list"
                                                            : "EOF while parsing an object"));
      }
      if (*after == closing) {
        ++offset_;
        // The closed container is itself a finished value of the one around it, so the check
        // repeats: after the 1 in [[1]] both brackets close here in turn.
        open.pop_back();
        continue;
      }
      if (*after != ',') {
        return std::unexpected(
            error_at_next(bracket == '[' ? "expected `,` or `]`" : "expected `,` or `}`"));
      }
      ++offset_;
      std::optional<char> following = peek_token();
      if (!following) return std::unexpected(error_at_next("EOF while parsing a value"));
      if (*following == closing) return std::unexpected(error_at_next("trailing comma"));
      // In an object a comma leads to a key, so the key and colon are consumed here and the outer
      // loop again starts at a value.
      if (bracket == '{') {
        if (*following != '"') return std::unexpected(error_at_next("key must be a string"));
        if (auto key = key_and_colon(); !key) return key;
      }
      break;
    }
  }
}

}  // namespace json
