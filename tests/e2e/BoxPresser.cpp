// Runs a Windows program and answers its message boxes as a user who presses
// OK would: each box's caption and text are printed (in UTF-8), then OK is
// pressed. Ends with the program's exit code. Used by scripts/demo.sh for the
// interactive run of the tool, and by scripts/screenshots.sh, which photographs
// each box while the presser holds it.
//
//   box_presser.exe [--hold FOLDER] PROGRAM [ARGUMENTS...]
//
// With --hold, before pressing OK on the n-th box (from 1) the presser writes
// FOLDER\box<n>.rect ("left top right bottom" on the screen) and waits until
// FOLDER\box<n>.taken exists, two minutes at most.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "Robot.h"

namespace {

// ANSI code-page text (the boxes' own) as UTF-8 for the console.
std::string Utf8(const std::string& ansi) {
  if (ansi.empty()) return ansi;
  const int wideLength =
      MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
  MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), wide.data(),
                      wideLength);
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, out.data(), length, nullptr, nullptr);
  return out;
}

// Each line of a box's text indented under its caption.
void PrintBox(const kvr::e2e::BoxView& box) {
  std::string text = Utf8(box.text);
  for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 6)
    text.replace(at, 1, "\n      ");
  std::printf("  box [%s]\n      %s\n  -> OK\n", Utf8(box.caption).c_str(), text.c_str());
  std::fflush(stdout);
}

// Tells where box `number` is on the screen and waits until it was taken.
bool HoldBox(const std::string& folder, int number, HWND box) {
  RECT rect = {};
  if (!GetWindowRect(box, &rect)) return false;
  const std::string base = folder + "\\box" + std::to_string(number);
  const std::string taken = base + ".taken";
  // Written beside, then renamed: the watcher never reads half a line.
  const std::string partial = base + ".part";
  std::FILE* file = std::fopen(partial.c_str(), "wb");
  if (file == nullptr) return false;
  std::fprintf(file, "%ld %ld %ld %ld\n", rect.left, rect.top, rect.right, rect.bottom);
  std::fclose(file);
  if (!MoveFileExA(partial.c_str(), (base + ".rect").c_str(), MOVEFILE_REPLACE_EXISTING))
    return false;
  return kvr::e2e::WaitUntil(
      [&] { return GetFileAttributesA(taken.c_str()) != INVALID_FILE_ATTRIBUTES; }, 120000);
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  std::string holdFolder;
  if (argc > 2 && std::strcmp(argv[1], "--hold") == 0) {
    holdFolder = argv[2];
    first = 3;
  }
  if (argc <= first) {
    std::fprintf(stderr, "usage: box_presser.exe [--hold FOLDER] PROGRAM [ARGUMENTS...]\n");
    return 2;
  }
  std::string commandLine = std::string("\"") + argv[first] + "\"";
  for (int i = first + 1; i < argc; ++i) commandLine += std::string(" ") + argv[i];
  auto program = kvr::e2e::RunningProgram::Start(commandLine);
  if (!program) {
    std::fprintf(stderr, "box_presser: cannot start %s\n", argv[first]);
    return 2;
  }
  // Every box the program shows, until it ends.
  for (int number = 1; auto box = program->WaitForBox(120000); ++number) {
    PrintBox(*box);
    if (!holdFolder.empty() && !HoldBox(holdFolder, number, box->window)) {
      std::fprintf(stderr, "box_presser: box %d was not taken\n", number);
      program->Kill();
      return 2;
    }
    if (!kvr::e2e::PressOk(box->window)) {
      std::fprintf(stderr, "box_presser: the box did not close\n");
      program->Kill();
      return 2;
    }
  }
  const auto code = program->WaitForExit(120000);
  if (!code) {
    program->Kill();
    return 2;
  }
  return static_cast<int>(*code);
}
