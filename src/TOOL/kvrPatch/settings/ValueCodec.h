// The reversible encoding of every settings value: each plain byte becomes two
// characters of a 16-character table whose order rotates after every byte,
// framed by a start character and a trailing check character.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kvr {

// The substitution table; a character's position in it is its value.
inline constexpr char kValueCodecTable[] = "K%5T)?P*2Z:B;8W_";

// The encoded text of any bytes, 0 bytes included: 2n + 2 characters for n
// bytes.
std::string EncodeValue(std::string_view plain);

// Every byte `encoded` stands for, 0 bytes included; nullopt for a text
// shorter than 2 characters or of odd length (the encoder never writes one),
// a start character outside the table, or a check character that does not
// match.
std::optional<std::string> DecodeValue(std::string_view encoded);

// The two above over zero-terminated texts: mode '+' encodes `input` into
// `output`, any other mode decodes. `capacity` counts characters including
// the terminator. Returns 0 on success (output zero-terminated), -1 on failure
// (output contents undefined, never written past `capacity`): a null text,
// encoding n bytes into less than 2n + 3, decoding what DecodeValue refuses or
// more bytes than capacity - 1.
int ValueCodec(char mode, const char* input, char* output, std::size_t capacity);

}  // namespace kvr
