// One problem found in a settings file or a plain description, with the key
// (and, for a plain description, the line) it concerns.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "files/FileBytes.h"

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
  // The file the problem concerns when it is not the one reported on (a
  // patch folder's kvrPatch.exe): its name in the folder, which the command
  // makes a path; empty: the file reported on.
  std::string file = {};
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
// known; FILE the problem's own file when it names one), warnings marked as
// such. True when any of them is an error.
inline bool ReportProblems(std::ostream& err, const std::string& file,
                           const std::vector<Problem>& problems, bool strict = false) {
  bool errors = false;
  for (const Problem& problem : problems) {
    err << (problem.file.empty() ? file : problem.file);
    if (problem.line > 0) err << ':' << problem.line;
    err << ": ";
    if (!IsError(problem, strict)) err << "warning: ";
    if (!problem.key.empty()) err << problem.key << ": ";
    err << problem.text << '\n';
    errors = errors || IsError(problem, strict);
  }
  return errors;
}

// Each problem's own file (a name in `folder`) made a path of `folder`.
inline void NameFilesIn(std::vector<Problem>& problems, const std::filesystem::path& folder) {
  for (Problem& problem : problems)
    if (!problem.file.empty()) problem.file = Utf8Of(folder / HostPath(problem.file));
}

}  // namespace kvr::pack
