// The fake PC's hashing: real SHA-256 (the same library kvrPack uses on
// Linux), with a fault to inject and a count of the bytes hashed, so a test
// can tell one pass over a file from two.
#pragma once

#include <cstddef>
#include <memory>

#include "host/OpenSslHashing.h"
#include "platform/Platform.h"

namespace kvr::fake {

class FakeHashing : public Hashing {
 public:
  // No computation can be started, as on a system without the provider.
  bool unavailable = false;
  // Every computation fails once it has been given more than this many bytes.
  std::size_t failAfterBytes = static_cast<std::size_t>(-1);
  // Bytes given to every computation started so far.
  std::size_t bytesHashed = 0;
  int started = 0;

  std::unique_ptr<Sha256> startSha256() override {
    if (unavailable) return nullptr;
    std::unique_ptr<Sha256> real = real_.startSha256();
    if (!real) return nullptr;
    ++started;
    return std::make_unique<Counted>(std::move(real), *this);
  }

 private:
  class Counted : public Sha256 {
   public:
    Counted(std::unique_ptr<Sha256> real, FakeHashing& owner)
        : real_(std::move(real)), owner_(owner) {}
    bool update(const void* data, std::size_t size) override {
      owner_.bytesHashed += size;
      given_ += size;
      if (given_ > owner_.failAfterBytes) return false;
      return real_->update(data, size);
    }
    std::optional<Sha256Digest> finish() override {
      if (given_ > owner_.failAfterBytes) return std::nullopt;
      return real_->finish();
    }

   private:
    std::unique_ptr<Sha256> real_;
    FakeHashing& owner_;
    std::size_t given_ = 0;
  };

  pack::OpenSslHashing real_;
};

}  // namespace kvr::fake
