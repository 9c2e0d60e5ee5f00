// The seam's hashing on Linux: SHA-256 from OpenSSL's libcrypto. kvrPack's
// Linux host and the in-memory PC of the tests both use it.
#pragma once

#include "platform/Platform.h"

struct evp_md_st;  // OpenSSL's EVP_MD

namespace kvr::pack {

class OpenSslHashing : public Hashing {
 public:
  OpenSslHashing();
  ~OpenSslHashing() override;
  OpenSslHashing(const OpenSslHashing&) = delete;
  OpenSslHashing& operator=(const OpenSslHashing&) = delete;
  std::unique_ptr<Sha256> startSha256() override;

 private:
  // The algorithm, looked up once: a look-up for every file costs more than
  // hashing a small one.
  ::evp_md_st* sha256_;
};

}  // namespace kvr::pack
