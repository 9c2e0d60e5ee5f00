// kvrPack.exe (built beside the test program) run as an administrator runs
// it, with its exit code and what it printed.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace kvr::e2e {

struct PackResult {
  DWORD code = 0xFFFFFFFF;
  std::string out, err;
};

// Runs kvrPack.exe with these arguments (UTF-8, each quoted), its output
// collected in files made in `scratch`; waits up to a minute for its end.
PackResult RunKvrPack(const std::vector<std::string>& args, const std::string& scratch);

}  // namespace kvr::e2e
