/*
 * Finds a top-level window by class or by title, posts a quit to it, and watches the process that
 * owns it. Window ids are HWND values cast to integers and back. watchOwner opens the owner with
 * SYNCHRONIZE access only, and the returned watch keeps that handle until it is destroyed.
 */
#include <windows.h>

#include "platform/Win32Handles.h"
#include "platform/Win32Platform.h"

namespace kvr::win32 {
namespace {

WindowId ToId(HWND window) {
  return reinterpret_cast<WindowId>(window);
}
HWND ToWindow(WindowId id) {
  return reinterpret_cast<HWND>(id);
}

class Win32ProcessWatch : public ProcessWatch {
 public:
  explicit Win32ProcessWatch(KernelHandle process) : process_(std::move(process)) {}
  bool waitEnded(std::uint32_t ms) override {
    // False on a timeout and on a failed wait alike.
    return WaitForSingleObject(process_.get(), ms) == WAIT_OBJECT_0;
  }

 private:
  KernelHandle process_;
};

}  // namespace

WindowId Win32Desktop::findByClass(const char* className) {
  return ToId(FindWindowA(className, nullptr));
}

WindowId Win32Desktop::findByTitle(const char* title) {
  return ToId(FindWindowA(nullptr, title));
}

Result<void> Win32Desktop::postQuit(WindowId window) {
  if (PostMessageA(ToWindow(window), WM_QUIT, 0, 0) != 0) return {};
  return Failure(GetLastError());
}

}  // namespace kvr::win32

namespace kvr::win32 {

Result<std::unique_ptr<ProcessWatch>> Win32Desktop::watchOwner(WindowId window) {
  DWORD id = 0;
  if (GetWindowThreadProcessId(ToWindow(window), &id) == 0 || id == 0) {
    // A failure with no recorded code is reported as an invalid window handle, so the failure
    // never carries zero.
    const DWORD code = GetLastError();
    return Failure(code != 0 ? code : ERROR_INVALID_WINDOW_HANDLE);
  }
  KernelHandle process(OpenProcess(SYNCHRONIZE, FALSE, id));
  if (!process) return Failure(GetLastError());
  return std::make_unique<Win32ProcessWatch>(std::move(process));
}

}  // namespace kvr::win32
