/*
 * Gives kvrPack UTF-8 arguments and console output on both hosts. On Windows, Utf8Console switches
 * the output code page to UTF-8 and restores the earlier one when destroyed, and ConsoleArguments
 * re-reads the wide command line. On Linux both pass through unchanged.
 */
#include "host/Console.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
// <shellapi.h> needs <windows.h> before it.
#include <shellapi.h>
#else
#include <unistd.h>
#endif

namespace kvr::pack {

#ifdef _WIN32

Utf8Console::Utf8Console() {
  const UINT current = GetConsoleOutputCP();  // 0 without a console
  // previous_ is set only after a successful switch, so the destructor restores nothing when there
  // was no console or it was already UTF-8.
  if (current != 0 && current != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) previous_ = current;
}

Utf8Console::~Utf8Console() {
  if (previous_ != 0) SetConsoleOutputCP(previous_);
}

std::vector<std::string> ConsoleArguments(int, char**) {
  std::vector<std::string> arguments;
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return arguments;
  // Starts at 1 to skip the program's own name.
  for (int i = 1; i < count; ++i) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    // The length counts the terminator; at least one byte is kept, so removing it below cannot
    // underflow on a failed conversion.
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 1u, '\0');
    if (length > 0)
      WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, text.data(), length, nullptr, nullptr);
    text.resize(text.size() - 1);  // the terminator
    arguments.push_back(text);
  }
  LocalFree(wide);
  return arguments;
}

#else

// Output is UTF-8 bytes already; there is no code page to switch.
Utf8Console::Utf8Console() = default;
Utf8Console::~Utf8Console() {
  static_cast<void>(previous_);
}

std::vector<std::string> ConsoleArguments(int argc, char** argv) {
  // With argc 0 both ends are argv, giving no arguments.
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

#endif

bool StderrIsTerminal() {
#ifdef _WIN32
  return _isatty(2) != 0;
#else
  return isatty(2) != 0;
#endif
}

}  // namespace kvr::pack
