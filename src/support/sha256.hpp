#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tolv {

std::array<uint8_t, 32> sha256(std::string_view bytes);
// 64 lowercase hexadecimal digits.
std::string sha256_hex(std::string_view bytes);
std::string hex_lower(std::string_view bytes);
// "id-" and the first 15 hexadecimal digits of the SHA-256 of the bytes: 18 characters.
std::string short_hash(std::string_view bytes);

}  // namespace tolv
