#include "settings/ValueCodec.h"

#include <cstring>

namespace kvr {
namespace {

constexpr unsigned kTableSize = 16;

// Position of `c` in the substitution table, or -1.
int Position(char c) {
  for (unsigned i = 0; i < kTableSize; ++i)
    if (kValueCodecTable[i] == c) return static_cast<int>(i);
  return -1;
}

// Appends the weighted sum's term for the character at 0-based index `i` to
// `sum`, modulo 16. W mod 16 only depends on each term mod 16, so this never
// overflows, whatever the length.
unsigned AddWeighted(unsigned sum, std::size_t i, unsigned char byte) {
  return (sum + static_cast<unsigned>((i + 1) % kTableSize) * byte) % kTableSize;
}

}  // namespace

std::string EncodeValue(std::string_view plain) {
  const std::size_t n = plain.size();
  unsigned s = 0;
  for (std::size_t i = 0; i < n; ++i) s = AddWeighted(s, i, static_cast<unsigned char>(plain[i]));

  std::string out;
  out.reserve(2 * n + 2);
  out += kValueCodecTable[s];
  // The working table is the table rotated left by s + k places for byte k, so
  // the character for nibble v of byte k is table[(s + k + v) mod 16].
  for (std::size_t k = 0; k < n; ++k) {
    const unsigned rotation = static_cast<unsigned>((s + k) % kTableSize);
    const unsigned byte = static_cast<unsigned char>(plain[k]);
    out += kValueCodecTable[(rotation + (byte >> 4)) % kTableSize];
    out += kValueCodecTable[(rotation + (byte & 0x0F)) % kTableSize];
  }
  unsigned q = 0;
  for (std::size_t i = 0; i < out.size(); ++i)
    q = AddWeighted(q, i, static_cast<unsigned char>(out[i]));
  out += kValueCodecTable[q];
  return out;
}

std::optional<std::string> DecodeValue(std::string_view encoded) {
  const std::size_t length = encoded.size();
  if (length < 2) return std::nullopt;
  // The encoder never writes an odd length; such a text is rejected.
  if (length % 2 != 0) return std::nullopt;
  const int start = Position(encoded[0]);
  if (start < 0) return std::nullopt;

  unsigned sum = 0;
  for (std::size_t i = 0; i + 1 < length; ++i)
    sum = AddWeighted(sum, i, static_cast<unsigned char>(encoded[i]));
  if (Position(encoded[length - 1]) != static_cast<int>(sum)) return std::nullopt;

  const std::size_t pairs = (length - 2) / 2;
  std::string plain(pairs, '\0');
  for (std::size_t k = 0; k < pairs; ++k) {
    const int rotation = static_cast<int>((static_cast<std::size_t>(start) + k) % kTableSize);
    // Position in the working table; a character outside the table counts -1.
    auto working = [rotation](char c) {
      const int p = Position(c);
      return p < 0 ? -1
                   : (p - rotation + static_cast<int>(kTableSize)) % static_cast<int>(kTableSize);
    };
    const int high = working(encoded[1 + 2 * k]);
    const int low = working(encoded[2 + 2 * k]);
    // (16 x high + low) mod 256, the ordinary remainder, for high or low -1.
    const int byte = ((16 * high + low) % 256 + 256) % 256;
    plain[k] = static_cast<char>(static_cast<unsigned char>(byte));
  }
  return plain;
}

int ValueCodec(char mode, const char* input, char* output, std::size_t capacity) {
  if (input == nullptr || output == nullptr) return -1;
  const std::size_t length = std::strlen(input);
  if (mode == '+') {
    // capacity < 2n + 3, written so that it cannot overflow.
    if (capacity < 3 || (capacity - 3) / 2 < length) return -1;
  } else if (length >= 2 && (capacity == 0 || (length - 2) / 2 > capacity - 1)) {
    // More bytes than fit: refused before anything is decoded.
    return -1;
  }
  const std::optional<std::string> result = mode == '+'
                                                ? EncodeValue(std::string_view(input, length))
                                                : DecodeValue(std::string_view(input, length));
  if (!result) return -1;
  std::memcpy(output, result->c_str(), result->size() + 1);
  return 0;
}

}  // namespace kvr
