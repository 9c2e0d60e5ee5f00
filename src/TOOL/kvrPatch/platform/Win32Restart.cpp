// Who holds a file (the Restart Manager), and the moves the system makes when
// it next starts (MoveFileExA with MOVEFILE_DELAY_UNTIL_REBOOT, kept in the
// Session Manager's PendingFileRenameOperations).
#include <windows.h>
// After windows.h, whose types it uses.
#include <restartmanager.h>

#include <vector>

#include "platform/Win32Handles.h"
#include "platform/Win32Platform.h"

namespace kvr::win32 {
namespace {

constexpr DWORD kSearchSystem32 = 0x00000800;  // LOAD_LIBRARY_SEARCH_SYSTEM32
constexpr char kSessionManager[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr char kPendingMoves[] = "PendingFileRenameOperations";

// A DLL loaded for a while.
struct ModuleHandleTraits {
  using Handle = HMODULE;
  static Handle Invalid() { return nullptr; }
  static void Close(Handle handle) { FreeLibrary(handle); }
};
using ModuleHandle = UniqueHandle<ModuleHandleTraits>;

using RmStartSessionFn = DWORD(WINAPI*)(DWORD*, DWORD, WCHAR*);
using RmEndSessionFn = DWORD(WINAPI*)(DWORD);
using RmRegisterResourcesFn = DWORD(WINAPI*)(DWORD, UINT, LPCWSTR*, UINT, RM_UNIQUE_PROCESS*, UINT,
                                             LPCWSTR*);
using RmGetListFn = DWORD(WINAPI*)(DWORD, UINT*, UINT*, RM_PROCESS_INFO*, LPDWORD);

// The Restart Manager, loaded from the system folder only (it is not one of
// the DLLs Windows always takes from there, so it is not imported).
class RestartManager {
 public:
  RestartManager()
      : module_(LoadLibraryExA("rstrtmgr.dll", nullptr, kSearchSystem32)),
        start(Export<RmStartSessionFn>("RmStartSession")),
        end(Export<RmEndSessionFn>("RmEndSession")),
        registerResources(Export<RmRegisterResourcesFn>("RmRegisterResources")),
        getList(Export<RmGetListFn>("RmGetList")) {}
  bool usable() const { return start && end && registerResources && getList; }

 private:
  template <typename Fn>
  Fn Export(const char* name) {
    if (!module_) return nullptr;
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module_.get(), name)));
  }
  ModuleHandle module_;

 public:
  const RmStartSessionFn start;
  const RmEndSessionFn end;
  const RmRegisterResourcesFn registerResources;
  const RmGetListFn getList;
};

// A Restart Manager session, ended on every path.
class RmSession {
 public:
  explicit RmSession(const RestartManager& rm) : rm_(rm) {
    WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
    error_ = rm_.start(&handle_, 0, key);
  }
  ~RmSession() {
    if (error_ == ERROR_SUCCESS) rm_.end(handle_);
  }
  RmSession(const RmSession&) = delete;
  RmSession& operator=(const RmSession&) = delete;
  DWORD error() const { return error_; }
  DWORD handle() const { return handle_; }

 private:
  const RestartManager& rm_;
  DWORD handle_ = 0;
  DWORD error_ = ERROR_SUCCESS;
};

std::string Narrow(const WCHAR* wide) {
  const int size = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return std::string();
  std::string text(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide, -1, &text[0], size, nullptr, nullptr);
  text.resize(static_cast<std::size_t>(size - 1));
  return text;
}

// The program file of a running process; empty when it cannot be asked.
std::string ImageOf(DWORD processId) {
  KernelHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
  if (!process) return std::string();
  char path[MAX_PATH] = {};
  DWORD size = MAX_PATH;
  if (!QueryFullProcessImageNameA(process.get(), 0, path, &size)) return std::string();
  return std::string(path, size);
}

// A path as the schedule keeps it, without the device prefix ("\??\") and the
// mark of a move that replaces ('!').
std::string PlainPath(std::string path) {
  if (!path.empty() && path[0] == '!') path.erase(0, 1);
  if (path.rfind("\\??\\", 0) == 0) path.erase(0, 4);
  return path;
}

}  // namespace

Result<std::vector<FileHolder>> Win32Files::holdersOf(const char* path) {
  const int wideSize = MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
  if (wideSize <= 0) return Failure(GetLastError());
  std::vector<WCHAR> wide(static_cast<std::size_t>(wideSize));
  MultiByteToWideChar(CP_ACP, 0, path, -1, wide.data(), wideSize);

  const RestartManager rm;
  if (!rm.usable()) return Failure(GetLastError());
  const RmSession session(rm);
  if (session.error() != ERROR_SUCCESS) return Failure(session.error());
  LPCWSTR names[] = {wide.data()};
  if (const DWORD code = rm.registerResources(session.handle(), 1, names, 0, nullptr, 0, nullptr))
    return Failure(code);

  // Asked until the list fits: programs may open the file meanwhile.
  std::vector<RM_PROCESS_INFO> found;
  UINT needed = 0;
  UINT count = 0;
  DWORD reasons = 0;
  DWORD code = ERROR_MORE_DATA;
  for (int attempt = 0; attempt < 4 && code == ERROR_MORE_DATA; ++attempt) {
    found.resize(needed);
    count = static_cast<UINT>(found.size());
    code = rm.getList(session.handle(), &needed, &count, found.empty() ? nullptr : found.data(),
                      &reasons);
  }
  if (code != ERROR_SUCCESS) return Failure(code);

  std::vector<FileHolder> holders;
  for (UINT i = 0; i < count && i < found.size(); ++i) {
    const RM_PROCESS_INFO& info = found[i];
    FileHolder holder;
    holder.processId = info.Process.dwProcessId;
    holder.image = ImageOf(info.Process.dwProcessId);
    if (holder.image.empty()) holder.image = Narrow(info.strAppName);
    if (info.ApplicationType == RmService) holder.service = Narrow(info.strServiceShortName);
    holders.push_back(std::move(holder));
  }
  return holders;
}

namespace {

// The texts of the schedule as kept (pairs: the file, then where it goes),
// read from the Session Manager's key; empty when there is none.
Result<std::vector<std::string>> ScheduleTexts(HKEY key) {
  // Asked until the buffer holds it all: another program may add to it
  // meanwhile.
  std::vector<char> data;
  DWORD type = 0;
  LONG query = ERROR_MORE_DATA;
  DWORD size = 0;
  for (int attempt = 0; attempt < 8 && query == ERROR_MORE_DATA; ++attempt) {
    size = static_cast<DWORD>(data.size());
    query = RegQueryValueExA(key, kPendingMoves, nullptr, &type,
                             data.empty() ? nullptr : reinterpret_cast<BYTE*>(data.data()), &size);
    if (query == ERROR_SUCCESS && data.empty() && size > 0) query = ERROR_MORE_DATA;
    if (query == ERROR_MORE_DATA) data.assign(static_cast<std::size_t>(size) + 2, '\0');
  }
  if (query == ERROR_FILE_NOT_FOUND) return std::vector<std::string>{};
  if (query != ERROR_SUCCESS) return Failure(static_cast<std::uint32_t>(query));
  if (type != REG_MULTI_SZ) return Failure(ERROR_INVALID_DATA);
  data.resize(size < data.size() ? size : data.size());
  data.push_back('\0');
  data.push_back('\0');
  // An empty first text of a pair ends the list.
  std::vector<std::string> texts;
  const char* at = data.data();
  const char* const end = data.data() + data.size() - 1;
  while (at < end && *at) {
    const std::string from(at);
    at += from.size() + 1;
    if (at >= end) break;
    const std::string to(at);
    at += to.size() + 1;
    texts.push_back(from);
    texts.push_back(to);
  }
  return texts;
}

bool SamePath(const std::string& a, const char* b) {
  return lstrcmpiA(PlainPath(a).c_str(), PlainPath(b).c_str()) == 0;
}

// Takes the last scheduled move of `from` over `to` out of the schedule
// again: a schedule entry the run could not put on disk must not make a
// later start move a file the run has given up on.
void DropScheduled(const char* from, const char* to) {
  HKEY opened = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                    &opened) != ERROR_SUCCESS)
    return;
  const KeyHandle key(opened);
  Result<std::vector<std::string>> texts = ScheduleTexts(key.get());
  if (!texts) return;
  for (std::size_t i = texts->size(); i >= 2; i -= 2) {
    if (!SamePath((*texts)[i - 2], from) || !SamePath((*texts)[i - 1], to)) continue;
    texts->erase(texts->begin() + static_cast<std::ptrdiff_t>(i - 2),
                 texts->begin() + static_cast<std::ptrdiff_t>(i));
    std::string data;
    for (const std::string& text : *texts) data += text + '\0';
    data += '\0';
    if (texts->empty()) {
      RegDeleteValueA(key.get(), kPendingMoves);
    } else {
      RegSetValueExA(key.get(), kPendingMoves, 0, REG_MULTI_SZ,
                     reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size()));
    }
    RegFlushKey(key.get());
    return;
  }
}

}  // namespace

Result<void> Win32Files::replaceAtRestart(const char* from, const char* to) {
  if (!MoveFileExA(from, to, MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING))
    return Failure(GetLastError());
  // The schedule is a registry value: on disk once its key is flushed. One
  // that cannot be is taken out again, so that the schedule is as it was.
  HKEY opened = nullptr;
  const LONG open = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_READ, &opened);
  if (open != ERROR_SUCCESS) {
    DropScheduled(from, to);
    return Failure(static_cast<std::uint32_t>(open));
  }
  const KeyHandle key(opened);
  if (const LONG flushed = RegFlushKey(key.get()); flushed != ERROR_SUCCESS) {
    DropScheduled(from, to);
    return Failure(static_cast<std::uint32_t>(flushed));
  }
  return {};
}

Result<std::vector<RestartMove>> Win32Files::movesAtRestart() {
  HKEY opened = nullptr;
  const LONG open = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_QUERY_VALUE, &opened);
  if (open == ERROR_FILE_NOT_FOUND) return std::vector<RestartMove>{};
  if (open != ERROR_SUCCESS) return Failure(static_cast<std::uint32_t>(open));
  const KeyHandle key(opened);
  const Result<std::vector<std::string>> texts = ScheduleTexts(key.get());
  if (!texts) return Failure(texts.error());
  std::vector<RestartMove> moves;
  for (std::size_t i = 0; i + 1 < texts->size(); i += 2)
    moves.push_back({PlainPath((*texts)[i]), PlainPath((*texts)[i + 1])});
  return moves;
}

}  // namespace kvr::win32
