/*
 * Turns a command's argument list into positional arguments, option values and flags, guided only
 * by the options its CommandSyntax declares. ParseArguments makes one pass, asking Declared
 * whether each argument names an option, then checks the positional count; value and all read the
 * collected values back, and AsksForHelp is meant to run before any parsing.
 */
#include "cli/Arguments.h"

#include <algorithm>

namespace kvr::pack {

// A repeated option keeps all its values in order, so here the last one wins: "--zip a.zip --zip
// b.zip" gives b.zip.
std::optional<std::string> Arguments::value(const std::string& name) const {
  const auto found = values.find(name);
  if (found == values.end() || found->second.empty()) return std::nullopt;
  return found->second.back();
}

std::vector<std::string> Arguments::all(const std::string& name) const {
  const auto found = values.find(name);
  return found == values.end() ? std::vector<std::string>() : found->second;
}

bool IsHelpArgument(const std::string& arg) {
#ifdef _WIN32
  if (arg == "/?") return true;
#endif
  return arg == "-h" || arg == "--help";
}

bool AsksForHelp(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    // A help word after "--" is a positional argument, so the scan stops there.
    if (arg == "--") return false;
    if (IsHelpArgument(arg)) return true;
  }
  return false;
}

namespace {

// The declared option `arg` names (long form, or a declared short form), or
// nullptr.
const Option* Declared(const CommandSyntax& syntax, const std::string& arg) {
  const auto found =
      std::find_if(syntax.options.begin(), syntax.options.end(), [&](const Option& o) {
        // A short form matches only as exactly two characters, so "-pq" or "-px86" is no option
        // and ends up positional.
        return arg == o.name ||
               (o.shortName != 0 && arg.size() == 2 && arg[0] == '-' && arg[1] == o.shortName);
      });
  return found == syntax.options.end() ? nullptr : &*found;
}

}  // namespace

std::optional<Arguments> ParseArguments(const CommandSyntax& syntax,
                                        const std::vector<std::string>& args, std::string& error) {
  Arguments parsed;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const Option* option = optionsEnded ? nullptr : Declared(syntax, arg);
    if (option) {
      if (option->takes == Takes::kNothing) {
        parsed.flags.insert(option->name);
      } else if (i + 1 >= args.size()) {
        error = std::string("option ") + option->name + " needs a value";
        return std::nullopt;
      } else {
        // The next argument is taken as the value whatever it looks like: "--zip --force" stores
        // "--force" as the archive name.
        parsed.values[option->name].push_back(args[++i]);
      }
    } else if (optionsEnded || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
      parsed.positional.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else {
      // Reached by any text starting with "--" that is not exactly a declared name: "--zip=a=b"
      // splits at the first '=' into --zip and "a=b", while "--bogus" (no '=') is an unknown
      // option.
      const std::size_t equals = arg.find('=');
      const std::string name = arg.substr(0, equals);
      const Option* named = Declared(syntax, name);
      if (equals == std::string::npos || !named) {
        error = "unknown option " + name;
        return std::nullopt;
      }
      if (named->takes == Takes::kNothing) {
        error = "option " + name + " takes no value";
        return std::nullopt;
      }
      parsed.values[name].push_back(arg.substr(equals + 1));
    }
  }
  const std::size_t count = parsed.positional.size();
  // An empty rule skips the count check; with a minimum and maximum of 1, two positional arguments
  // fail with the rule's own text as the error.
  if (*syntax.positionalRule && (count < syntax.minPositional || count > syntax.maxPositional)) {
    error = syntax.positionalRule;
    return std::nullopt;
  }
  return parsed;
}

}  // namespace kvr::pack
