/*
 * Builds the CLI11 description of the command line: the root options, the six subcommands and the
 * storage the options write to. Options added through value_option or flag pass through once, so
 * repeating one is an error; --allow is added directly and may repeat. An EnvironmentFormatter
 * shared by root and subcommands puts the fallback variables into the help. After the root has
 * parsed its words, chosen tells which subcommand was selected.
 */
#include "main/parse_arguments_definition.hpp"

#include <memory>
#include <utility>

namespace tarnhold {
namespace {

// The parser reads the environment itself when it knows an option's variable,
// which would make parsing depend on the process; the fallback is applied
// after parsing instead, and this formatter still names the variable in help
// (never its value), where the parser's own formatter would.
class EnvironmentFormatter : public CLI::Formatter {
 public:
  void add(const CLI::Option* option, std::string variable, bool required) {
    fallbacks_.push_back({option, std::move(variable), required});
  }

  // Appends to CLI11's own text, matching options by address. For the token, 'TOKEN' becomes
  // 'TOKEN REQUIRED (Env:TARNHOLD_TOKEN)'; an option without an entry keeps the text it had.
  std::string make_option_opts(const CLI::Option* option) const override {
    std::string text = CLI::Formatter::make_option_opts(option);
    for (const auto& fallback : fallbacks_) {
      if (fallback.option != option) continue;
      // The option is not marked required in CLI11, which would reject a command line that leaves
      // the token to its variable, so the label is added here.
      if (fallback.required) text += " " + get_label("REQUIRED");
      text += " (" + get_label("Env") + ":" + fallback.variable + ")";
    }
    return text;
  }

 private:
  struct Fallback {
    const CLI::Option* option;
    std::string variable;
    bool required;
  };
  std::vector<Fallback> fallbacks_;
};

CLI::Option* once(CLI::Option* option) {
  return option->multi_option_policy(CLI::MultiOptionPolicy::Throw);
}

CLI::Option* value_option(CLI::App* app, const std::string& names, std::string& value,
                          const char* value_name, const std::string& help = "") {
  return once(app->add_option(names, value, help)->type_name(value_name));
}

// Without disable_flag_override CLI11 would let '--yes=false' switch the flag off instead of
// failing the parse.
CLI::Option* flag(CLI::App* app, const std::string& name, bool& value,
                  const std::string& help = "") {
  return once(app->add_flag(name, value, help)->disable_flag_override());
}

}  // namespace

CommandDefinition::CommandDefinition()
    : root("A Tarnhold project's configuration, from a file", "tarnhold") {
  // Subcommands take the formatter and the help flag from the root when they
  // are added, so both are set first.
  auto formatter = std::make_shared<EnvironmentFormatter>();
  root.formatter(formatter);
  root.require_subcommand(1);

  endpoint = value_option(&root, "--endpoint", values.endpoint, "ENDPOINT", "The manage API")
                 ->capture_default_str();
  token = value_option(&root, "--token", values.token, "TOKEN",
                       "An API token, `<access key id>:<secret>`; it names the project");
  // The root holds the same formatter through its shared pointer, so entries added after
  // root.formatter still show in the help.
  formatter->add(endpoint, kEndpointVariable, false);
  formatter->add(token, kTokenVariable, true);

  plan = root.add_subcommand("plan",
                             "Uploads the file's sources and shows what applying it would change");
  value_option(plan, "-f,--file", values.plan_file, "FILE")->capture_default_str();
  plan_out = value_option(plan, "--out", values.plan_out, "OUT",
                          "Saves the plan, to apply exactly it later");

  apply = root.add_subcommand(
      "apply", "Makes the project what the file says. Every dangerous step needs its allowance");
  apply_file = value_option(apply, "-f,--file", values.apply_file, "FILE")->capture_default_str();
  apply_plan = value_option(
      apply, "--plan", values.apply_plan, "PLAN",
      "A saved plan: applies its manifest, and only if the project still plans the same");
  // Counted per occurrence, so the default of --file does not conflict.
  apply_plan->excludes(apply_file);
  // Each occurrence takes exactly one value, so in '--allow a b' the b is a stray argument, and
  // TakeAll gathers repeats in order, duplicates included. value_option would not do here, as its
  // Throw policy refuses a second occurrence.
  apply
      ->add_option("--allow", values.allow,
                   "`<effect>:<kind>/<name>`, for each effect of each dangerous step")
      ->type_name("ALLOW")
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);

  export_ =
      root.add_subcommand("export", "Writes the project as a manifest, naming sources by digest");
  export_out = value_option(export_, "-o,--out", values.export_out, "OUT",
                            "Where to write it; standard output if left out");

  pull = root.add_subcommand(
      "pull", "Shows how the file would change to say what the project is; --write changes it");
  value_option(pull, "-f,--file", values.pull_file, "FILE")->capture_default_str();
  flag(pull, "--write", values.write);

  unlock = root.add_subcommand(
      "unlock", "Releases the project from the apply holding it, whoever started it; asks first");
  flag(unlock, "--yes", values.yes, "Releases without asking");

  help = root.add_subcommand("help", "Print this message or the help of the given subcommand");
  help->add_option("subcommand", values.help_target, "The subcommand whose help to print")
      ->type_name("SUBCOMMAND");

  // help_subcommand searches this array, so a subcommand left out of it could not be named after
  // help.
  subcommands = {plan, apply, export_, pull, unlock, help};
}

// require_subcommand(1) allows one subcommand, so the front of the list is the whole choice; the
// list is empty when none was parsed.
CLI::App* CommandDefinition::chosen() const {
  auto selected = root.get_subcommands();
  return selected.empty() ? nullptr : selected.front();
}

}  // namespace tarnhold
