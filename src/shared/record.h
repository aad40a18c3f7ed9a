// SPDX-License-Identifier: MIT
// Building blocks of the board's fixed-layout records: length-prefixed
// strings and little-endian integers, all byte arrays of alignment 1, so a
// record struct is exactly its file layout.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

// A length byte, then N character bytes. Bytes past the length are kept as
// they are (a shorter assignment leaves the old characters behind them).
template <int N>
struct Str {
  static_assert(N >= 1 && N <= 255);
  uint8_t len;
  uint8_t chars[N];

  static constexpr int kCapacity = N;

  // The text, never more than N characters even when the length byte of a
  // damaged record says otherwise.
  int Length() const { return len > N ? N : len; }
  std::string Get() const { return std::string(reinterpret_cast<const char*>(chars), Length()); }
  // Stores the text cut to N characters; bytes after it are left alone.
  void Set(std::string_view text) {
    size_t n = text.size() > static_cast<size_t>(N) ? N : text.size();
    std::memcpy(chars, text.data(), n);
    len = static_cast<uint8_t>(n);
  }
};

struct LeU16 {
  uint8_t b[2];
  uint16_t Get() const { return static_cast<uint16_t>(b[0] | (b[1] << 8)); }
  void Set(uint16_t v) {
    b[0] = static_cast<uint8_t>(v & 0xFF);
    b[1] = static_cast<uint8_t>(v >> 8);
  }
};

struct LeI16 {
  uint8_t b[2];
  int16_t Get() const { return static_cast<int16_t>(static_cast<uint16_t>(b[0] | (b[1] << 8))); }
  void Set(int16_t v) {
    auto u = static_cast<uint16_t>(v);
    b[0] = static_cast<uint8_t>(u & 0xFF);
    b[1] = static_cast<uint8_t>(u >> 8);
  }
};

struct LeU32 {
  uint8_t b[4];
  uint32_t Get() const {
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
           (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
  }
  void Set(uint32_t v) {
    for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
  }
};

static_assert(sizeof(Str<40>) == 41 && alignof(Str<40>) == 1);
static_assert(std::is_trivially_copyable_v<Str<40>>);
static_assert(sizeof(LeU16) == 2 && sizeof(LeI16) == 2 && sizeof(LeU32) == 4);
static_assert(alignof(LeU16) == 1 && alignof(LeU32) == 1);
