// SPDX-License-Identifier: MIT
// UTF-8, both ways: the one encoder and the one decoder of the project (the
// glyph table, the key decoder, the masking of control bytes, vantrel-dat's
// texts).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace utf8 {

// A code point's bytes (at most 4).
struct Bytes {
  char bytes[4];
  uint8_t len;
};

// cp (at most U+10FFFF) as UTF-8.
constexpr Bytes Encode(char32_t cp) {
  Bytes u{};
  if (cp < 0x80) {
    u.bytes[0] = static_cast<char>(cp);
    u.len = 1;
  } else if (cp < 0x800) {
    u.bytes[0] = static_cast<char>(0xC0 | (cp >> 6));
    u.bytes[1] = static_cast<char>(0x80 | (cp & 0x3F));
    u.len = 2;
  } else if (cp < 0x10000) {
    u.bytes[0] = static_cast<char>(0xE0 | (cp >> 12));
    u.bytes[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    u.bytes[2] = static_cast<char>(0x80 | (cp & 0x3F));
    u.len = 3;
  } else {
    u.bytes[0] = static_cast<char>(0xF0 | (cp >> 18));
    u.bytes[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    u.bytes[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    u.bytes[3] = static_cast<char>(0x80 | (cp & 0x3F));
    u.len = 4;
  }
  return u;
}

inline void Append(char32_t cp, std::string& out) {
  const Bytes u = Encode(cp);
  out.append(u.bytes, u.len);
}

enum class Status : uint8_t {
  Ok,          // a character: cp, in len bytes
  Invalid,     // no character: drop len bytes and go on after them
  Incomplete,  // the bytes end inside a character: len bytes so far, all fitting
};

struct Char {
  char32_t cp;
  size_t len;
  Status status;
};

// The character at the start of s (not empty). Invalid are a byte that
// starts no character (len 1), a lead byte whose sequence breaks off (len:
// the bytes before the break, so that a lead byte there starts anew), and
// an overlong form, a surrogate or a code point past U+10FFFF (len: the
// whole form).
Char Decode(std::string_view s);

}  // namespace utf8
