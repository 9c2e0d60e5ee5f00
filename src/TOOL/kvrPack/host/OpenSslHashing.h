// The seam's hashing on Linux: SHA-256 from OpenSSL's libcrypto. kvrPack's
// Linux host and the in-memory PC of the tests both use it.
#pragma once

#include "platform/Platform.h"

namespace kvr::pack {

class OpenSslHashing : public Hashing {
 public:
  std::unique_ptr<Sha256> startSha256() override;
};

}  // namespace kvr::pack
