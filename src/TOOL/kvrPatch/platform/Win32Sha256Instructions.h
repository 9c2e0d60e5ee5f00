// SHA-256 computed with the processor's own SHA instructions, where it has
// them. Under Wine the system's provider hashes at about 250 MB/s on one
// core, a quarter of what the disk writes; these instructions do several
// times that. Only Win32 code includes this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/Platform.h"

namespace kvr::win32 {

// Whether this processor has the SHA instructions (and the SSE levels they
// are used with).
bool ProcessorHasSha256();

// A computation on this processor; call only when ProcessorHasSha256().
std::unique_ptr<Sha256> StartProcessorSha256();

}  // namespace kvr::win32
