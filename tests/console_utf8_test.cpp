// SPDX-License-Identifier: MIT
// The UTF-8 encoder and decoder, as tables: every length, each way a
// sequence can fail, and the round trip of every code point.
#include "console/utf8.h"

#include <gtest/gtest.h>

#include <string>

#include "support/cases.h"

namespace {

using utf8::Status;

TEST(Utf8, DecodesEachFormAndEachFault) {
  struct Case {
    std::string bytes;
    char32_t cp;
    size_t len;
    Status status;
  };
  const Case cases[] = {
      {"A", 'A', 1, Status::Ok},
      {std::string("\0", 1), 0, 1, Status::Ok},
      {"\x7f", 0x7F, 1, Status::Ok},
      {"\xc2\x80", 0x80, 2, Status::Ok},
      {"\xc3\xa9 and more", 0xE9, 2, Status::Ok},
      {"\xdf\xbf", 0x7FF, 2, Status::Ok},
      {"\xe0\xa0\x80", 0x800, 3, Status::Ok},
      {"\xe2\x95\x90", 0x2550, 3, Status::Ok},
      {"\xef\xbf\xbd", 0xFFFD, 3, Status::Ok},
      {"\xf0\x90\x80\x80", 0x10000, 4, Status::Ok},
      {"\xf4\x8f\xbf\xbf", 0x10FFFF, 4, Status::Ok},
      // A byte that starts no character: dropped alone.
      {"\x80", 0, 1, Status::Invalid},
      {"\xbf\x80", 0, 1, Status::Invalid},
      {"\xc0\x80", 0, 1, Status::Invalid},  // overlong NUL: C0 and C1 are never lead bytes
      {"\xc1\xbf", 0, 1, Status::Invalid},
      {"\xf5\x80\x80\x80", 0, 1, Status::Invalid},
      {"\xff", 0, 1, Status::Invalid},
      // Broken off: the bytes before the break, so a lead byte there starts anew.
      {"\xc3" "A", 0, 1, Status::Invalid},
      {"\xe2\x95" "A", 0, 2, Status::Invalid},
      {"\xe2\xc3\xa9", 0, 1, Status::Invalid},
      {"\xf0\x90\x80\x41", 0, 3, Status::Invalid},
      // Whole but not allowed: overlong, a surrogate, past U+10FFFF.
      {"\xe0\x80\x80", 0, 3, Status::Invalid},
      {"\xe0\x9f\xbf", 0, 3, Status::Invalid},
      {"\xf0\x8f\xbf\xbf", 0, 4, Status::Invalid},
      {"\xed\xa0\x80", 0, 3, Status::Invalid},
      {"\xed\xbf\xbf", 0, 3, Status::Invalid},
      {"\xf4\x90\x80\x80", 0, 4, Status::Invalid},
      // The bytes end inside a character.
      {"\xc3", 0, 1, Status::Incomplete},
      {"\xe2\x95", 0, 2, Status::Incomplete},
      {"\xf0\x90\x80", 0, 3, Status::Incomplete},
  };
  testing_support::ForEachCase(cases, [](const Case& c) {
    const utf8::Char got = utf8::Decode(c.bytes);
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.len, c.len);
    if (c.status == Status::Ok) {
      EXPECT_EQ(static_cast<uint32_t>(got.cp), static_cast<uint32_t>(c.cp));
    }
  });
}

TEST(Utf8, EveryCodePointRoundTrips) {
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    std::string s;
    utf8::Append(cp, s);
    ASSERT_EQ(s.size(), cp < 0x80 ? 1u : cp < 0x800 ? 2u : cp < 0x10000 ? 3u : 4u) << std::hex << static_cast<uint32_t>(cp);
    const utf8::Char got = utf8::Decode(s);
    ASSERT_EQ(got.status, Status::Ok) << std::hex << static_cast<uint32_t>(cp);
    ASSERT_EQ(static_cast<uint32_t>(got.cp), static_cast<uint32_t>(cp));
    ASSERT_EQ(got.len, s.size());
  }
}

}  // namespace
