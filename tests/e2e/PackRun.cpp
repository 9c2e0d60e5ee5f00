#include "PackRun.h"

#include <gtest/gtest.h>

#include "Scenario.h"

namespace kvr::e2e {
namespace {

std::wstring Wide(const std::string& utf8) {
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, wide.data(), length);
  wide.resize(wide.size() - 1);
  return wide;
}

}  // namespace

// Runs kvrPack.exe with these arguments (UTF-8, each quoted) and collects its
// exit code and output.
PackResult RunKvrPack(const std::vector<std::string>& args, const std::string& scratch) {
  std::string line = "\"" + ProgramFolder() + "\\kvrPack.exe\"";
  for (const std::string& arg : args) line += " \"" + arg + "\"";
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  // Fresh files for every call: a helper process of the previous call (its
  // console host) may still hold the last ones open for a moment.
  char unique[MAX_PATH] = {};
  GetTempFileNameA(scratch.c_str(), "pk", 0, unique);
  const std::string stem = unique;
  const std::string outPath = stem + ".out", errPath = stem + ".err";
  HANDLE out = CreateFileA(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                           0, nullptr);
  HANDLE err = CreateFileA(errPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                           0, nullptr);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PackResult result;
  if (out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE) {
    ADD_FAILURE() << "cannot create " << stem << ".out/.err";
    for (HANDLE h : {out, err})
      if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    return result;
  }
  PROCESS_INFORMATION info = {};
  std::wstring wide = Wide(line);
  // A start Wine refuses once for a moment is tried again; a refusal that
  // stays is a failure with its code, never a silent exit code.
  bool started = false;
  DWORD refused = 0;
  for (int attempt = 0; attempt < 3 && !started; ++attempt) {
    started = CreateProcessW(nullptr, wide.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                             nullptr, nullptr, &startup, &info);
    if (!started) refused = GetLastError();
  }
  if (!started) ADD_FAILURE() << "cannot start " << line << ": error " << refused;
  if (started) {
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 60000), WAIT_OBJECT_0) << line;
    GetExitCodeProcess(info.hProcess, &result.code);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
  }
  CloseHandle(out);
  CloseHandle(err);
  result.out = ReadFileBytes(outPath).value_or("");
  result.err = ReadFileBytes(errPath).value_or("");
  return result;
}

}  // namespace kvr::e2e
