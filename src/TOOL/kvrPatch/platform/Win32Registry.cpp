/*
 * Registry access: open turns a root into its predefined handle and opens the key with full
 * access, and the key object it returns queries, sets and flushes values through that handle,
 * which closes with the object. Each failure carries the registry call's own return code.
 */
#include <windows.h>

#include "platform/Win32Handles.h"
#include "platform/Win32Platform.h"

namespace kvr::win32 {
namespace {

// The predefined handles, as <windows.h> spells them (sign-extended on 64-bit
// Windows, so they are not simply the enum's numbers).
HKEY PredefinedKey(RootKey root) {
  switch (root) {
    case RootKey::kClassesRoot:
      return HKEY_CLASSES_ROOT;
    case RootKey::kCurrentUser:
      return HKEY_CURRENT_USER;
    case RootKey::kLocalMachine:
      return HKEY_LOCAL_MACHINE;
    case RootKey::kUsers:
      return HKEY_USERS;
  }
  // A root outside the enum gives a null key handle.
  return nullptr;
}

// Done, or the failure with the code the registry call returned.
Result<void> Checked(LONG result) {
  if (result == ERROR_SUCCESS) return {};
  return Failure(static_cast<std::uint32_t>(result));
}

class Win32RegistryKey : public RegistryKey {
 public:
  explicit Win32RegistryKey(KeyHandle key) : key_(std::move(key)) {}

  Result<RegistryValue> query(const char* valueName, std::size_t capacity) override {
    RegistryValue value;
    value.data.resize(capacity);
    DWORD type = 0;
    // Goes in as the buffer's capacity and comes back as the bytes written. A larger value fails
    // with ERROR_MORE_DATA rather than being cut: with capacity 256, a 300-byte value is a
    // failure.
    DWORD size = static_cast<DWORD>(capacity);
    const LONG result =
        RegQueryValueExA(key_.get(), valueName, nullptr, &type, value.data.data(), &size);
    if (result != ERROR_SUCCESS) return Failure(static_cast<std::uint32_t>(result));
    value.type = type;
    // Shrinks the buffer from capacity to the bytes actually stored.
    value.data.resize(size);
    return value;
  }

  Result<void> set(const char* valueName, std::uint32_t type, const void* data,
                   std::size_t size) override {
    return Checked(RegSetValueExA(key_.get(), valueName, 0, type, static_cast<const BYTE*>(data),
                                  static_cast<DWORD>(size)));
  }

  Result<void> flush() override { return Checked(RegFlushKey(key_.get())); }

 private:
  KeyHandle key_;
};

}  // namespace

Result<std::unique_ptr<RegistryKey>> Win32Registry::open(RootKey root, const char* keyPath) {
  HKEY opened = nullptr;
  // Full access, so one handle serves query, set and flush alike; a key this process may not write
  // cannot be opened even to read.
  const LONG result = RegOpenKeyExA(PredefinedKey(root), keyPath, 0, KEY_ALL_ACCESS, &opened);
  if (result != ERROR_SUCCESS) return Failure(static_cast<std::uint32_t>(result));
  return std::make_unique<Win32RegistryKey>(KeyHandle(opened));
}

}  // namespace kvr::win32
