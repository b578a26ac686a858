/*
 * Converts bytes to Base64 text and back, in the standard alphabet with "=" fill or the URL
 * alphabet without it. The public functions pick the alphabet and the fill rule; encode_with and
 * decode_with do the work. Decoding is strict: a foreign character, whitespace included, gives
 * nullopt, whereas empty input gives an empty string.
 */
#include "support/base64.hpp"

#include <array>

namespace tolv::base64 {

namespace {

constexpr char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string encode_with(std::string_view bytes, char const* alphabet, bool pad) {
  std::string out;
  // Rounds up to whole groups: 4 bytes reserve 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  // Without the unsigned cast, a byte above 127 could be sign-extended and overwrite its
  // neighbours' bits in v.
  auto b = [&](size_t k) -> unsigned { return static_cast<unsigned char>(bytes[k]); };
  for (; i + 3 <= bytes.size(); i += 3) {
    // Three bytes make four 6-bit indexes: "Man" is 19, 22, 5, 46, hence "TWFu".
    unsigned v = (b(i) << 16) | (b(i + 1) << 8) | b(i + 2);
    out.push_back(alphabet[(v >> 18) & 63]);
    out.push_back(alphabet[(v >> 12) & 63]);
    out.push_back(alphabet[(v >> 6) & 63]);
    out.push_back(alphabet[v & 63]);
  }
  size_t rest = bytes.size() - i;
  // One leftover byte needs two characters, the second with four zero bits at its end: "M" becomes
  // "TQ==".
  if (rest == 1) {
    unsigned v = b(i) << 16;
    out.push_back(alphabet[(v >> 18) & 63]);
    out.push_back(alphabet[(v >> 12) & 63]);
    if (pad) out.append("==");
  } else if (rest == 2) {
    unsigned v = (b(i) << 16) | (b(i + 1) << 8);
    out.push_back(alphabet[(v >> 18) & 63]);
    out.push_back(alphabet[(v >> 12) & 63]);
    out.push_back(alphabet[(v >> 6) & 63]);
    if (pad) out.push_back('=');
  }
  return out;
}

std::array<signed char, 256> make_table(char const* alphabet) {
  // -1 marks characters outside the alphabet, "=" among them.
  std::array<signed char, 256> t{};
  t.fill(-1);
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
  return t;
}

// Decodes full groups; `padded` demands a length that is a multiple of four with "=" fill, otherwise no "=" at all.
std::optional<std::string> decode_with(std::string_view text, std::array<signed char, 256> const& table, bool padded) {
  size_t data_len = text.size();
  if (padded) {
    if (text.size() % 4 != 0) return std::nullopt;
    // At most two "=" are taken off; a third stays in the data and fails the table lookup.
    if (data_len > 0 && text[data_len - 1] == '=') --data_len;
    if (data_len > 0 && text[data_len - 1] == '=') --data_len;
    if (text.size() - data_len > 0 && data_len % 4 < 2) return std::nullopt;
  }
  // A single leftover character holds 6 bits, too few for a byte.
  if (data_len % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(data_len / 4 * 3 + 3);
  // Old bits shift out at the top harmlessly, as at most the low 12 are still needed.
  unsigned acc = 0;
  int bits = 0;
  for (size_t i = 0; i < data_len; ++i) {
    signed char v = table[static_cast<unsigned char>(text[i])];
    if (v < 0) return std::nullopt;
    acc = (acc << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  // Leftover bits must be zero (canonical encoding).
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

}  // namespace

std::string encode(std::string_view bytes) { return encode_with(bytes, kStandard, true); }
std::string encode_url(std::string_view bytes) { return encode_with(bytes, kUrl, false); }

std::optional<std::string> decode(std::string_view text) {
  // Built on the first call and shared by later ones.
  static auto const table = make_table(kStandard);
  return decode_with(text, table, true);
}

std::optional<std::string> decode_url(std::string_view text) {
  static auto const table = make_table(kUrl);
  return decode_with(text, table, false);
}

}  // namespace tolv::base64
