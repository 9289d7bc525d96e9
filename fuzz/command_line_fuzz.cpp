// The command line: the first byte says which of the two variables are set,
// the rest is the argument vector, one argument per NUL-separated piece.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/utf8.hpp"
#include "fuzz/support/fuzz_check.hpp"
#include "fuzz/support/fuzz_input.hpp"
#include "main/parse_arguments.hpp"

namespace tarnhold {
namespace {

// Builds an argument vector and an environment from the fuzz input, parses them, and checks
// whichever result comes back: the options of a run, or an early exit with its status and output
// stream. This helper accepts a value that stood as an argument of its own or behind "--allow=".
bool typed_as_given(const std::vector<std::string>& argv, const std::string& value) {
  return std::ranges::any_of(
      argv, [&](const std::string& arg) { return arg == value || arg == "--allow=" + value; });
}

void check_args(const Args& args, const std::vector<std::string>& argv) {
  fuzz_require(is_valid_utf8(args.endpoint) && is_valid_utf8(args.token),
               "the endpoint or token is not UTF-8");
  if (const auto* apply = std::get_if<ApplyOptions>(&args.command)) {
    // Parsing may drop or reject values, but one it reports must be found in the arguments,
    // unaltered.
    for (const std::string& value : apply->allow) {
      fuzz_require(is_valid_utf8(value), "an --allow value is not UTF-8");
      fuzz_require(typed_as_given(argv, value), "an --allow value is not one given");
    }
  }
}

}  // namespace
}  // namespace tarnhold

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnhold;
  if (size == 0) return 0;
  const std::uint8_t variables = data[0];
  std::vector<std::string> argv{"tarnhold"};
  // With only the first byte present no argument follows the program name; splitting an empty text
  // would add one empty argument.
  if (size > 1)
    for (std::string_view piece : split_at_nul(fuzz_text(data + 1, size - 1)))
      argv.emplace_back(piece);
  // Bit 0 sets the token and bit 1 the endpoint, so a first byte of 2 gives an endpoint without a
  // token. The other bits have no effect.
  EnvLookup env = [variables](const std::string& name) -> std::optional<std::string> {
    if (name == "TARNHOLD_TOKEN" && (variables & 1) != 0) return "key:secret";
    if (name == "TARNHOLD_ENDPOINT" && (variables & 2) != 0) return "http://127.0.0.1:1";
    return std::nullopt;
  };
  auto result = parse_command_line(argv, env);
  if (const auto* args = std::get_if<Args>(&result)) {
    check_args(*args, argv);
  } else {
    const auto& exit = std::get<ParseExit>(result);
    fuzz_require(exit.status == 0 || exit.status == 2,
                 "parsing ends with a status other than 0 or 2");
    // Ties the stream to the status: 0 must go with to_stdout set, and 2 with it unset.
    fuzz_require((exit.status == 0) == exit.to_stdout, "help goes to standard output, errors not");
  }
  return 0;
}
