// Stands in for a running product program in end-to-end tests: one top-level
// window found by class "KOVRA" or by one of the product titles, which either
// quits on WM_QUIT, ignores it, or lingers after it.
//
//   product_standin.exe <class|title2a|title2b|title3a|title3b> <quit|ignore|linger> [seconds
//   [ready-file [saved-file]]]
//
// An ignoring stand-in ends by itself after `seconds` (default 120). A
// lingering one closes its window on WM_QUIT and runs on for `seconds`,
// saving `saved-file` (when given) over and over as a program saves its
// settings on the way out: "saved by the product" written beside it, then
// moved over it. Once its window exists it creates `ready-file` (unless
// "-"), so a script can wait for that.
//
//   product_standin.exe hold|hold-read <file> [seconds [ready-file]]
//
// stands in for a program with no window (a background agent, a service)
// that holds a product file open for `seconds` (default 120), without
// sharing, or (hold-read) sharing reading as a loaded library is held.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char* TitleFor(const std::string& which) {
  if (which == "title2a")
    return "\x83\x43\x83\x93\x83\x58\x83\x67\x81\x5b\x83\x89\x90\xb6\x90\xac\x83\x5c\x83\x74\x83"
           "\x67";
  if (which == "title2b")
    return "\x83\x5a\x83\x4c\x83\x85\x83\x8a\x83\x65\x83\x42\x8b\xad\x89\xbb\x94\xc5\x83\x43\x83"
           "\x93\x83\x58\x83\x67\x81\x5b\x83\x89\x90\xb6\x90\xac\x83\x5c\x83\x74\x83\x67";
  if (which == "title3a") return "\x83\x8d\x83\x4f\x8f\xee\x95\xf1\x8a\xc7\x97\x9d";
  if (which == "title3b")
    return "\x83\x8d\x83\x4f\x8f\xee\x95\xf1\x8a\xc7\x97\x9d\x20\x83\x8d\x83\x4f\x83\x43\x83\x93";
  return nullptr;
}

// The window gone, the program runs on for `ms`, saving `saved` (when given)
// every 50 ms by writing beside it and moving over it.
int Linger(HWND window, DWORD ms, const char* saved) {
  DestroyWindow(window);
  const ULONGLONG end = GetTickCount64() + ms;
  const std::string beside = saved ? std::string(saved) + ".saving" : std::string();
  while (GetTickCount64() < end) {
    if (saved) {
      HANDLE out = CreateFileA(beside.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
      if (out != INVALID_HANDLE_VALUE) {
        const char bytes[] = "saved by the product";
        DWORD written = 0;
        WriteFile(out, bytes, sizeof bytes - 1, &written, nullptr);
        CloseHandle(out);
        MoveFileExA(beside.c_str(), saved, MOVEFILE_REPLACE_EXISTING);
      }
    }
    Sleep(50);
  }
  return 0;
}

}  // namespace

// Holds `path` open sharing `share`, with no window, until `lifetimeMs` is over.
int HoldFile(const char* path, DWORD share, DWORD lifetimeMs, const char* readyFile) {
  HANDLE held = CreateFileA(path, GENERIC_READ, share, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) return 3;
  if (readyFile) {
    HANDLE ready = CreateFileA(readyFile, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (ready != INVALID_HANDLE_VALUE) CloseHandle(ready);
  }
  Sleep(lifetimeMs);
  CloseHandle(held);
  return 0;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  if (__argc < 3) return 2;
  const std::string which = __argv[1];
  if (which == "hold" || which == "hold-read")
    return HoldFile(__argv[2], which == "hold" ? 0 : FILE_SHARE_READ,
                    (__argc > 3 ? std::atoi(__argv[3]) : 120) * 1000,
                    __argc > 4 ? __argv[4] : nullptr);
  const bool ignoreQuit = std::strcmp(__argv[2], "ignore") == 0;
  const bool linger = std::strcmp(__argv[2], "linger") == 0;
  const DWORD lifetimeMs = (__argc > 3 ? std::atoi(__argv[3]) : 120) * 1000;

  const bool byClass = which == "class";
  const char* className = byClass ? "KOVRA" : "KvrStandIn";
  const char* title = byClass ? "stand-in" : TitleFor(which);
  if (title == nullptr) return 2;

  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = DefWindowProcA;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = className;
  RegisterClassA(&windowClass);
  HWND window = CreateWindowExA(0, className, title, WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                                nullptr, instance, nullptr);
  if (window == nullptr) return 3;
  if (__argc > 4 && std::strcmp(__argv[4], "-") != 0) {
    HANDLE ready = CreateFileA(__argv[4], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (ready != INVALID_HANDLE_VALUE) CloseHandle(ready);
  }

  const ULONGLONG end = GetTickCount64() + lifetimeMs;
  MSG message;
  for (;;) {
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        if (linger) return Linger(window, lifetimeMs, __argc > 5 ? __argv[5] : nullptr);
        if (!ignoreQuit) return 0;
        continue;
      }
      DispatchMessageA(&message);
    }
    const ULONGLONG now = GetTickCount64();
    if (now >= end) return 0;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(end - now), QS_ALLINPUT);
  }
}
