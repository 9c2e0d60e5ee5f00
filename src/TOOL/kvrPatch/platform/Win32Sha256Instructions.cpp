#include "platform/Win32Sha256Instructions.h"

#include <cpuid.h>
#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

namespace kvr::win32 {
namespace {

constexpr std::size_t kBlock = 64;

alignas(16) constexpr std::uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// Hashes `blocks` whole 64-byte blocks into `state` (a to h).
__attribute__((target("sha,sse4.1,ssse3"))) void HashBlocks(std::uint32_t state[8],
                                                            const unsigned char* data,
                                                            std::size_t blocks) {
  // The instructions keep the state as two halves: a, b, e, f and c, d, g, h.
  const __m128i byteOrder = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  __m128i cdab = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xB1);
  __m128i efgh =
      _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1B);
  __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);

  for (; blocks > 0; --blocks, data += kBlock) {
    const __m128i abefBefore = abef;
    const __m128i cdghBefore = cdgh;
    // The message schedule, four words at a time, in a ring of four.
    __m128i words[4];
    for (int i = 0; i < 4; ++i)
      words[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)),
                                  byteOrder);
    for (int group = 0; group < 16; ++group) {
      __m128i& w = words[group % 4];
      if (group >= 4) {
        const __m128i& next = words[(group + 1) % 4];
        const __m128i& eightBack = words[(group + 2) % 4];
        const __m128i& fourBack = words[(group + 3) % 4];
        w = _mm_sha256msg2_epu32(
            _mm_add_epi32(_mm_sha256msg1_epu32(w, next), _mm_alignr_epi8(fourBack, eightBack, 4)),
            fourBack);
      }
      __m128i sum =
          _mm_add_epi32(w, _mm_load_si128(reinterpret_cast<const __m128i*>(kRound + 4 * group)));
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, sum);
      sum = _mm_shuffle_epi32(sum, 0x0E);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, sum);
    }
    abef = _mm_add_epi32(abef, abefBefore);
    cdgh = _mm_add_epi32(cdgh, cdghBefore);
  }

  const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
  const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xF0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}

class ProcessorSha256 : public Sha256 {
 public:
  bool update(const void* data, std::size_t size) override {
    if (finished_) return false;
    const auto* bytes = static_cast<const unsigned char*>(data);
    length_ += size;
    if (buffered_ > 0) {
      const std::size_t take = std::min(size, kBlock - buffered_);
      std::memcpy(buffer_.data() + buffered_, bytes, take);
      buffered_ += take;
      bytes += take;
      size -= take;
      if (buffered_ < kBlock) return true;
      HashBlocks(state_, buffer_.data(), 1);
      buffered_ = 0;
    }
    HashBlocks(state_, bytes, size / kBlock);
    buffered_ = size % kBlock;
    std::memcpy(buffer_.data(), bytes + size - buffered_, buffered_);
    return true;
  }

  std::optional<Sha256Digest> finish() override {
    if (finished_) return std::nullopt;
    finished_ = true;
    // The padding: a one bit, zeros, and the length in bits, big-endian.
    const std::uint64_t bits = length_ * 8;
    buffer_[buffered_++] = 0x80;
    if (buffered_ > kBlock - 8) {
      std::memset(buffer_.data() + buffered_, 0, kBlock - buffered_);
      HashBlocks(state_, buffer_.data(), 1);
      buffered_ = 0;
    }
    std::memset(buffer_.data() + buffered_, 0, kBlock - 8 - buffered_);
    for (int i = 0; i < 8; ++i)
      buffer_[kBlock - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
    HashBlocks(state_, buffer_.data(), 1);
    Sha256Digest digest{};
    for (std::size_t i = 0; i < 8; ++i)
      for (std::size_t j = 0; j < 4; ++j)
        digest[4 * i + j] = static_cast<std::uint8_t>(state_[i] >> (24 - 8 * j));
    return digest;
  }

 private:
  std::uint32_t state_[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                             0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::array<unsigned char, kBlock> buffer_{};
  std::size_t buffered_ = 0;  // bytes of an unfinished block in buffer_
  std::uint64_t length_ = 0;  // bytes given in all
  bool finished_ = false;
};

}  // namespace

bool ProcessorHasSha256() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  const bool sse = (ecx & bit_SSSE3) && (ecx & bit_SSE4_1);
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
  return sse && (ebx & bit_SHA);
}

std::unique_ptr<Sha256> StartProcessorSha256() {
  return std::make_unique<ProcessorSha256>();
}

}  // namespace kvr::win32
