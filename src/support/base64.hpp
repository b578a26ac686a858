#pragma once
// Strict RFC 4648 Base64: standard (padded) and URL-safe (unpadded) alphabets.
#include <optional>
#include <string>
#include <string_view>

namespace tolv::base64 {

std::string encode(std::string_view bytes);          // standard alphabet, "=" padded, no line breaks
std::string encode_url(std::string_view bytes);      // URL-safe alphabet, no padding

// Standard alphabet, complete groups of four with the required "=" fill; any other character (white space
// included) or non-zero pad bits fail.
std::optional<std::string> decode(std::string_view text);
// URL-safe alphabet without fill characters; "=" or any other character fails.
std::optional<std::string> decode_url(std::string_view text);

}  // namespace tolv::base64
