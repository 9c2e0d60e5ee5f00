// The command line of kvrPack's commands, parsed by one parser from the
// options each command declares: positional arguments, options that take a
// value ("--name VALUE" or "--name=VALUE", repeatable) and flags ("--name").
// "--" ends the options, so a positional argument may start with "--". A
// declared short form ("-p") stands for its long option; any other text
// starting with one '-' (or a single "-") is positional.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kvr::pack {

enum class Takes { kNothing, kValue };

struct Option {
  const char* name;  // "--platform"
  Takes takes = Takes::kNothing;
  char shortName = 0;  // 'p' for "-p"; 0: none
};

// Options several commands share, each meaning the same everywhere.
inline constexpr Option kQuietOption{"--quiet", Takes::kNothing, 'q'};  // errors only
inline constexpr Option kJsonOption{"--json"};  // one JSON document on stdout

// What one command takes, and its own help text.
struct CommandSyntax {
  const char* name;
  std::vector<Option> options;
  // How many positional arguments it takes, and the usage error otherwise
  // (empty: the command counts them itself).
  std::size_t minPositional = 0;
  std::size_t maxPositional = 0;
  const char* positionalRule = "";
  const char* help = "";  // usage, what it does and an example
};

struct Arguments {
  std::vector<std::string> positional;
  std::map<std::string, std::vector<std::string>> values;
  std::set<std::string> flags;

  bool flag(const std::string& name) const { return flags.count(name) != 0; }
  // The last value given for the option, or nullopt.
  std::optional<std::string> value(const std::string& name) const;
  std::vector<std::string> all(const std::string& name) const;
  bool quiet() const { return flag(kQuietOption.name); }
  bool json() const { return flag(kJsonOption.name); }
};

// True when `args` ask for the command's help: -h or --help (and /? on
// Windows, where it cannot be a file's name) anywhere before "--".
bool AsksForHelp(const std::vector<std::string>& args);
bool IsHelpArgument(const std::string& arg);

// Parses `args` by `syntax`. An option not declared, one without its value, a
// flag given a value, or a count of positional arguments the command does not
// take gives nullopt and the message in `error`.
std::optional<Arguments> ParseArguments(const CommandSyntax& syntax,
                                        const std::vector<std::string>& args, std::string& error);

}  // namespace kvr::pack
