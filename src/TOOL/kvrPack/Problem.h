// One problem found in a settings file or a plain description, with the key
// (and, for a plain description, the line) it concerns.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace kvr::pack {

enum class Severity {
  kError,          // the patch cannot do what it says
  kWarning,        // it can, but probably not what the author meant
  kUntilComplete,  // fine for a folder to be completed later; an error with --strict
};

struct Problem {
  std::string key;  // empty when the problem concerns the file as a whole
  std::string text;
  Severity severity = Severity::kError;
  int line = 0;  // line of a plain description, 1 up; 0 when there is none
};

inline bool IsError(const Problem& problem, bool strict) {
  return problem.severity == Severity::kError ||
         (strict && problem.severity == Severity::kUntilComplete);
}

// The problems that are errors, the warnings left out (for --quiet).
inline std::vector<Problem> ErrorsOnly(const std::vector<Problem>& problems, bool strict) {
  std::vector<Problem> errors;
  for (const Problem& problem : problems)
    if (IsError(problem, strict)) errors.push_back(problem);
  return errors;
}

// One line per problem on `err`: "FILE:LINE: KEY: text" (LINE and KEY when
// known), warnings marked as such. True when any of them is an error.
inline bool ReportProblems(std::ostream& err, const std::string& file,
                           const std::vector<Problem>& problems, bool strict = false) {
  bool errors = false;
  for (const Problem& problem : problems) {
    err << file;
    if (problem.line > 0) err << ':' << problem.line;
    err << ": ";
    if (!IsError(problem, strict)) err << "warning: ";
    if (!problem.key.empty()) err << problem.key << ": ";
    err << problem.text << '\n';
    errors = errors || IsError(problem, strict);
  }
  return errors;
}

}  // namespace kvr::pack
