// SPDX-License-Identifier: MIT
// The UTF-8 decoder (the encoder is constexpr, in the header).
#include "console/utf8.h"

namespace utf8 {

Char Decode(std::string_view s) {
  const auto lead = static_cast<uint8_t>(s[0]);
  if (lead < 0x80) return {lead, 1, Status::Ok};
  if (lead < 0xC2 || lead > 0xF4) return {0, 1, Status::Invalid};  // a continuation byte, C0, C1, F5-FF
  const size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  char32_t cp = lead & (0x3F >> (len - 1));
  for (size_t i = 1; i < len; ++i) {
    if (i == s.size()) return {0, i, Status::Incomplete};
    const auto c = static_cast<uint8_t>(s[i]);
    if ((c & 0xC0) != 0x80) return {0, i, Status::Invalid};
    cp = (cp << 6) | (c & 0x3F);
  }
  const bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
  if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0, len, Status::Invalid};
  return {cp, len, Status::Ok};
}

}  // namespace utf8
