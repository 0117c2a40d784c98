#include "updater/base64.h"

#include "common/text_format.h"

namespace tabulane::updater {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int symbol_value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

Error invalid_symbol(size_t offset, unsigned char c) {
  return fail(format_template("Invalid symbol {}, offset {}.", {std::to_string(c), std::to_string(offset)}));
}

}  // namespace

Result<std::string> base64_decode(std::string_view text) {
  // The symbols before the padding; '=' is allowed only at the very end.
  size_t data_len = text.size();
  while (data_len > 0 && text[data_len - 1] == '=') --data_len;
  const size_t pad = text.size() - data_len;
  for (size_t i = 0; i < data_len; ++i) {
    if (symbol_value(static_cast<unsigned char>(text[i])) < 0) return invalid_symbol(i, text[i]);
  }
  const size_t rem = data_len % 4;
  if (rem == 1) return fail(format_template("Invalid input length: {}", {std::to_string(text.size())}));
  const size_t want_pad = rem == 0 ? 0 : 4 - rem;
  if (pad != want_pad) {
    if (pad > want_pad && rem == 0 && pad > 0) return invalid_symbol(data_len, '=');
    return fail("Invalid padding");
  }
  std::string out;
  out.reserve(data_len / 4 * 3 + 2);
  uint32_t acc = 0;
  int bits = 0;
  for (size_t i = 0; i < data_len; ++i) {
    acc = (acc << 6) | uint32_t(symbol_value(static_cast<unsigned char>(text[i])));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(char((acc >> bits) & 0xFF));
    }
  }
  // The unused low bits of the last symbol must be zero (a canonical encoding).
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0)
    return fail(format_template("Invalid last symbol {}, offset {}.",
                                {std::to_string(static_cast<unsigned char>(text[data_len - 1])),
                                 std::to_string(data_len - 1)}));
  return out;
}

std::string base64_encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 | uint8_t(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out.push_back(kAlphabet[(v >> s) & 63]);
  }
  const size_t left = bytes.size() - i;
  if (left > 0) {
    uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
    if (left == 2) v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(left == 2 ? kAlphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

}  // namespace tabulane::updater
