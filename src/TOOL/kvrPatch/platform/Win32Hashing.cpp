// SHA-256 from the system's cryptographic service provider (CryptoAPI in
// ADVAPI32, which every Windows program may import from the system folder).
// The provider's own DLL is loaded from the system folder when the first
// computation starts, after the tool has restricted where DLLs come from.
#include <windows.h>
// windows.h leaves the cryptographic API out under WIN32_LEAN_AND_MEAN.
#include <wincrypt.h>

#include <algorithm>

#include "platform/UniqueHandle.h"
#include "platform/Win32Platform.h"

namespace kvr::win32 {
namespace {

struct HashTraits {
  using Handle = HCRYPTHASH;
  static Handle Invalid() { return 0; }
  static void Close(Handle handle) { CryptDestroyHash(handle); }
};
using HashHandle = UniqueHandle<HashTraits>;

// The most bytes one CryptHashData call is given (its length is a DWORD).
constexpr std::size_t kMostPerCall = std::size_t{1} << 30;

class Win32Sha256 : public Sha256 {
 public:
  explicit Win32Sha256(HashHandle hash) : hash_(std::move(hash)) {}

  bool update(const void* data, std::size_t size) override {
    const BYTE* bytes = static_cast<const BYTE*>(data);
    while (hash_ && size > 0) {
      const std::size_t piece = std::min(size, kMostPerCall);
      if (!CryptHashData(hash_.get(), bytes, static_cast<DWORD>(piece), 0)) hash_.reset();
      bytes += piece;
      size -= piece;
    }
    return hash_.valid();
  }

  std::optional<Sha256Digest> finish() override {
    Sha256Digest digest{};
    DWORD length = static_cast<DWORD>(digest.size());
    const bool done = hash_ &&
                      CryptGetHashParam(hash_.get(), HP_HASHVAL, digest.data(), &length, 0) &&
                      length == digest.size();
    hash_.reset();
    if (!done) return std::nullopt;
    return digest;
  }

 private:
  HashHandle hash_;
};

}  // namespace

Win32Hashing::~Win32Hashing() {
  if (provider_ != 0) CryptReleaseContext(static_cast<HCRYPTPROV>(provider_), 0);
}

std::unique_ptr<Sha256> Win32Hashing::startSha256() {
  // One context for every computation, with no key container: nothing is
  // left behind on the PC.
  if (provider_ == 0) {
    HCRYPTPROV provider = 0;
    if (!CryptAcquireContextA(&provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT))
      return nullptr;
    provider_ = static_cast<std::uintptr_t>(provider);
  }
  HCRYPTHASH rawHash = 0;
  if (!CryptCreateHash(static_cast<HCRYPTPROV>(provider_), CALG_SHA_256, 0, 0, &rawHash))
    return nullptr;
  return std::make_unique<Win32Sha256>(HashHandle(rawHash));
}

}  // namespace kvr::win32
