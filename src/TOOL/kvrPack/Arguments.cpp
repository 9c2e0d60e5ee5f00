#include "Arguments.h"

namespace kvr::pack {

std::optional<std::string> Arguments::value(const std::string& name) const {
  const auto found = values.find(name);
  if (found == values.end() || found->second.empty()) return std::nullopt;
  return found->second.back();
}

std::vector<std::string> Arguments::all(const std::string& name) const {
  const auto found = values.find(name);
  return found == values.end() ? std::vector<std::string>() : found->second;
}

namespace {

// The long option a short one stands for in a command that knows these
// options; the text itself when it stands for none.
std::string LongForm(const std::string& arg, const std::set<std::string>& valueOptions,
                     const std::set<std::string>& flagOptions) {
  static const std::pair<const char*, const char*> kShort[] = {
      {"-p", "--patch"}, {"-p", "--platform"}, {"-q", "--quiet"},
      {"-o", "--out"},   {"-f", "--force"},
  };
  for (const auto& [shortForm, longForm] : kShort)
    if (arg == shortForm && (valueOptions.count(longForm) || flagOptions.count(longForm)))
      return longForm;
  return arg;
}

}  // namespace

std::optional<Arguments> ParseArguments(const std::vector<std::string>& args,
                                        const std::set<std::string>& valueOptions,
                                        const std::set<std::string>& flagOptions,
                                        std::string& error) {
  Arguments parsed;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string arg = optionsEnded ? args[i] : LongForm(args[i], valueOptions, flagOptions);
    const std::size_t equals = arg.find('=');
    if (optionsEnded || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
      parsed.positional.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (equals != std::string::npos) {
      const std::string name = arg.substr(0, equals);
      if (!valueOptions.count(name)) {
        error = flagOptions.count(name) ? "option " + name + " takes no value"
                                        : "unknown option " + name;
        return std::nullopt;
      }
      parsed.values[name].push_back(arg.substr(equals + 1));
    } else if (valueOptions.count(arg)) {
      if (i + 1 >= args.size()) {
        error = "option " + arg + " needs a value";
        return std::nullopt;
      }
      parsed.values[arg].push_back(args[++i]);
    } else if (flagOptions.count(arg)) {
      parsed.flags.insert(arg);
    } else {
      error = "unknown option " + arg;
      return std::nullopt;
    }
  }
  return parsed;
}

}  // namespace kvr::pack
