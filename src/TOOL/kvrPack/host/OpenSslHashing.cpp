/*
 * Computes SHA-256 through OpenSSL's EVP interface. The algorithm is fetched once, and each
 * startSha256 gives a new context initialised with it.
 */
#include "host/OpenSslHashing.h"

#include <openssl/evp.h>

namespace kvr::pack {
namespace {

struct ContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using ContextPtr = std::unique_ptr<EVP_MD_CTX, ContextFree>;

class OpenSslSha256 : public Sha256 {
 public:
  explicit OpenSslSha256(ContextPtr context) : context_(std::move(context)) {}
  bool update(const void* data, std::size_t size) override {
    // The first failed update drops the context, so every later update and finish reports failure.
    if (context_ && EVP_DigestUpdate(context_.get(), data, size) != 1) context_.reset();
    return context_ != nullptr;
  }
  std::optional<Sha256Digest> finish() override {
    Sha256Digest digest{};
    unsigned length = 0;
    // Also requires the reported length to fill the whole digest.
    const bool done = context_ && EVP_DigestFinal_ex(context_.get(), digest.data(), &length) == 1 &&
                      length == digest.size();
    // The context is freed whether or not finishing succeeded, so finish yields at most one
    // digest.
    context_.reset();
    if (!done) return std::nullopt;
    return digest;
  }

 private:
  ContextPtr context_;
};

}  // namespace

OpenSslHashing::OpenSslHashing() : sha256_(EVP_MD_fetch(nullptr, "SHA256", nullptr)) {}

OpenSslHashing::~OpenSslHashing() {
  EVP_MD_free(sha256_);
}

std::unique_ptr<Sha256> OpenSslHashing::startSha256() {
  ContextPtr context(EVP_MD_CTX_new());
  // Null when the algorithm fetch in the constructor failed, no context could be made, or
  // initialisation failed.
  if (!sha256_ || !context || EVP_DigestInit_ex(context.get(), sha256_, nullptr) != 1)
    return nullptr;
  return std::make_unique<OpenSslSha256>(std::move(context));
}

}  // namespace kvr::pack
