// SPDX-License-Identifier: MIT
// The terminal's character sets: for each set and each of the 256 cells the
// bytes sent, the properties no set may break (no control byte, no byte
// 0x80-0x9F where the set has C1 controls there, one character per cell),
// the choice from the locale, typed 8-bit bytes back to CP437, and the
// masking of text for standard error.
#include <gtest/gtest.h>

#include <iconv.h>

#include <optional>
#include <string>
#include <vector>

#include "console/glyph.h"
#include "support/cases.h"
#include "support/codepoint.h"

namespace {

using console::Charset;
using console::GlyphBytes;

// glibc's own conversion of one byte between two 8-bit sets; -1 when the
// target set lacks the character.
int IconvByte(const char* from, const char* to, uint8_t byte) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return -2;
  char in = static_cast<char>(byte), out[8];
  char *ip = &in, *op = out;
  size_t il = 1, ol = sizeof out;
  const bool ok = iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && ol == sizeof out - 1;
  iconv_close(cd);
  return ok ? static_cast<uint8_t>(out[0]) : -1;
}

// glibc's conversion of one UTF-8 character to one byte of set, or -1.
int IconvUtf8(const char* set, std::string_view utf8) {
  iconv_t cd = iconv_open(set, "UTF-8");
  std::string in(utf8);
  char out[8];
  char *ip = in.data(), *op = out;
  size_t il = in.size(), ol = sizeof out;
  const bool ok = iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && ol == sizeof out - 1;
  iconv_close(cd);
  return ok ? static_cast<uint8_t>(out[0]) : -1;
}

// What an ASCII terminal is sent for each cell, 16 cells a row.
const char* const kAsciiRows[16] = {
    " oo*****#o#????*", "><|!?\?-|^v><L-^v", " !\"#$%&'()*+,-./", "0123456789:;<=>?",
    "@ABCDEFGHIJKLMNO", "PQRSTUVWXYZ[\\]^_", "`abcdefghijklmno", "pqrstuvwxyz{|}~^",
    "CueaaaaceeeiiiAA", "EaAooouuyOUcLY?f", "aiounNao?--?\?!<>", "###|++++++|+++++",
    "++++-++++++++=++", "+++++++++++#####", "????????????????", "=+><()/~o..??2# ",
};

char AsciiOf(int ch) { return kAsciiRows[ch / 16][ch % 16]; }

bool Control(uint8_t b) { return b < 0x20 || b == 0x7f; }
bool C1(uint8_t b) { return b >= 0x80 && b < 0xa0; }

TEST(Charset, AsciiSendsOneSevenBitStandInPerCell) {
  ASSERT_EQ(console::UseCharset(Charset::Ascii), Charset::Ascii);
  for (int ch = 0; ch < 256; ++ch) EXPECT_EQ(GlyphBytes(static_cast<uint8_t>(ch)), std::string(1, AsciiOf(ch))) << ch;
}

TEST(Charset, Cp437SendsTheCellByteExceptControls) {
  ASSERT_EQ(console::UseCharset(Charset::Cp437), Charset::Cp437);
  // The cells a CP437 terminal would act on, and their stand-ins: a close
  // CP437 glyph (bullet operator, blocks) or the ASCII sign.
  const std::pair<int, uint8_t> standIns[] = {{0, ' '}, {1, 'o'}, {7, 0xF9}, {8, 0xDB}, {10, 0xDB},
                                              {13, '?'}, {16, '>'}, {22, 0xDC}, {27, '<'}, {127, '^'}};
  for (int ch = 0; ch < 256; ++ch) {
    const std::string_view got = GlyphBytes(static_cast<uint8_t>(ch));
    ASSERT_EQ(got.size(), 1u) << ch;
    const auto b = static_cast<uint8_t>(got[0]);
    if (ch >= 32 && ch != 127) {
      EXPECT_EQ(b, ch);
      continue;
    }
    EXPECT_FALSE(Control(b)) << ch;
    uint8_t want = static_cast<uint8_t>(AsciiOf(ch));
    for (auto [cell, s] : standIns)
      if (cell == ch) want = s;
    EXPECT_EQ(b, want) << ch;
  }
}

// The 8-bit sets and whether their terminals take 0x80-0x9F as C1
// controls (the ISO-8859 family) or as letters.
struct EightBitSet {
  const char* name;
  bool c1;
};
constexpr EightBitSet kEightBitSets[] = {
    {"ISO-8859-1", true}, {"ISO-8859-5", true}, {"ISO-8859-15", true}, {"KOI8-R", false}, {"IBM850", false},
    {"IBM852", false},    {"IBM866", false},    {"CP1250", false},     {"CP1251", false}, {"CP1252", false},
};

// The set's own byte where it has the glyph (as glibc converts CP437 to it),
// never one in 0x80-0x9F where those are C1, else the ASCII stand-in.
TEST(Charset, EightBitSetsUseTheirOwnByteOrAStandIn) {
  ASSERT_NO_FATAL_FAILURE(testing_support::ForEachCase(kEightBitSets, [&](const EightBitSet& set) {
    ASSERT_EQ(console::UseCharset(Charset::EightBit, set.name), Charset::EightBit);
    EXPECT_EQ(console::C1Controls(), set.c1);
    for (int ch = 0; ch < 256; ++ch) {
      const std::string_view got = GlyphBytes(static_cast<uint8_t>(ch));
      ASSERT_EQ(got.size(), 1u) << ch;
      int want = AsciiOf(ch);
      // glibc's IBM437 has controls at 1-31 and 127: there, the PC graphic
      // (as the UTF-8 set shows it) is looked up in the set instead.
      const bool graphic = (ch >= 1 && ch < 32) || ch == 127;
      const int own = graphic ? IconvUtf8(set.name, console::GlyphUtf8(static_cast<uint8_t>(ch)))
                              : ch >= 128 ? IconvByte("IBM437", set.name, static_cast<uint8_t>(ch)) : -1;
      if (own >= (set.c1 ? 0xA0 : 0x80)) want = own;
      EXPECT_EQ(static_cast<uint8_t>(got[0]), want) << ch;
    }
  }));
  // Spot checks against what an operator sees.
  console::UseCharset(Charset::EightBit, "ISO-8859-1");
  EXPECT_EQ(GlyphBytes(0x82), "\xe9");  // é
  EXPECT_EQ(GlyphBytes(0xCD), "=");     // ═ holds 0x90 (DCS) in UTF-8: a stand-in
  EXPECT_EQ(GlyphBytes(0x14), "\xb6");  // ¶, the PC graphic of byte 20
  EXPECT_EQ(GlyphBytes(0x9B), "\xa2");  // ¢: CP437's 0x9B is a letter, not CSI
  console::UseCharset(Charset::EightBit, "KOI8-R");
  EXPECT_EQ(GlyphBytes(0xCD), "\xa0");  // KOI8-R has ═ at 0xA0
  EXPECT_EQ(GlyphBytes(0xC4), "\x80");  // and ─ at 0x80
  EXPECT_EQ(GlyphBytes(0x82), "e");     // and no é
  console::UseCharset(Charset::EightBit, "IBM850");
  for (uint8_t ch : {0x82, 0x85, 0x8A}) EXPECT_EQ(GlyphBytes(ch), std::string(1, static_cast<char>(ch)));  // éàè
  EXPECT_EQ(GlyphBytes(0x9B), "\xbd");  // ¢ is elsewhere in CP850
  console::UseCharset(Charset::EightBit, "CP1252");
  EXPECT_EQ(GlyphBytes(0x9F), "\x83");  // ƒ
  EXPECT_EQ(GlyphBytes(0x07), "\x95");  // •, the PC graphic of byte 7
  // A set the system cannot convert to: ASCII.
  EXPECT_EQ(console::UseCharset(Charset::EightBit, "NO-SUCH-SET"), Charset::Ascii);
  EXPECT_EQ(GlyphBytes(0x82), "e");
  EXPECT_TRUE(console::C1Controls());
}

// What no set may send for a cell.
TEST(Charset, NoSetSendsAControlByte) {
  std::vector<std::pair<Charset, const char*>> sets = {{Charset::Utf8, ""}, {Charset::Cp437, ""}, {Charset::Ascii, ""}};
  for (const EightBitSet& set : kEightBitSets) sets.push_back({Charset::EightBit, set.name});
  for (auto [set, codeset] : sets) {
    SCOPED_TRACE(codeset);
    ASSERT_EQ(console::UseCharset(set, codeset), set);
    for (int ch = 0; ch < 256; ++ch) {
      const std::string_view got = GlyphBytes(static_cast<uint8_t>(ch));
      for (char c : got) {
        const auto b = static_cast<uint8_t>(c);
        EXPECT_FALSE(Control(b)) << ch;
        if (set == Charset::Ascii) {
          EXPECT_LT(b, 0x80) << ch;
        }
        if (set == Charset::EightBit && b >= 0x80) {
          // A character of the set, never a C1 control; none of 0x80-0x9F
          // where the set has C1 controls there.
          const long cp = testing_support::CodePoint(codeset, b);
          EXPECT_GE(cp, 0xA0) << ch;
          if (console::C1Controls()) {
            EXPECT_FALSE(C1(b)) << ch;
          }
        }
      }
      if (set != Charset::Utf8) {
        EXPECT_EQ(got.size(), 1u) << ch;
        continue;
      }
      // UTF-8: exactly one well-formed character, not a C1 code point.
      ASSERT_FALSE(got.empty());
      const auto lead = static_cast<uint8_t>(got[0]);
      const size_t len = lead < 0x80 ? 1 : lead >= 0xE0 ? 3 : 2;
      ASSERT_EQ(got.size(), len) << ch;
      char32_t cp = len == 1 ? lead : lead & (len == 2 ? 0x1F : 0x0F);
      for (size_t i = 1; i < len; ++i) {
        const auto c = static_cast<uint8_t>(got[i]);
        ASSERT_EQ(c & 0xC0, 0x80) << ch;
        cp = (cp << 6) | (c & 0x3F);
      }
      EXPECT_TRUE(len == 1 || cp >= (len == 2 ? 0x80u : 0x800u)) << ch;  // not overlong
      EXPECT_FALSE(cp >= 0x80 && cp < 0xA0) << ch;
      EXPECT_EQ(cp, console::GlyphCodePoint(static_cast<uint8_t>(ch)));
    }
  }
}

// Typed bytes 0x80-0xFF (0xA0-0xFF where 0x80-0x9F are C1) back to the
// CP437 character they show, -1 where CP437 lacks it.
TEST(Charset, TypedEightBitBytesBackToCp437) {
  testing_support::ForEachCase(kEightBitSets, [&](const EightBitSet& set) {
    console::UseCharset(Charset::EightBit, set.name);
    for (int b = 0x80; b < 0x100; ++b) {
      const int cp437 = IconvByte(set.name, "IBM437", static_cast<uint8_t>(b));
      const int want = cp437 >= 0x80 && (b >= 0xA0 || !set.c1) ? cp437 : -1;
      EXPECT_EQ(console::TypedCell(static_cast<uint8_t>(b)), want) << b;
    }
  });
  console::UseCharset(Charset::EightBit, "ISO-8859-1");
  EXPECT_EQ(console::TypedCell(0xE9), 0x82);  // é typed under Latin-1 stores 0x82
  EXPECT_EQ(console::TypedCell(0xEB), 0x89);  // ë stores 0x89
  EXPECT_EQ(console::TypedCell(0xA4), -1);    // ¤: CP437 has none
  EXPECT_EQ(console::TypedCell(0x82), -1);    // a C1 control
  console::UseCharset(Charset::EightBit, "KOI8-R");
  EXPECT_EQ(console::TypedCell(0xE9), -1);    // KOI8-R's 0xE9 is a Cyrillic letter, not é
  EXPECT_EQ(console::TypedCell(0x80), 0xC4);  // ─
  console::UseCharset(Charset::EightBit, "IBM850");
  EXPECT_EQ(console::TypedCell(0x82), 0x82);  // é
  EXPECT_EQ(console::TypedCell(0x9C), 0x9C);  // £
  EXPECT_EQ(console::TypedCell(0x9B), -1);    // ø: CP437 has none
  console::UseCharset(Charset::EightBit, "CP1252");
  EXPECT_EQ(console::TypedCell(0x83), 0x9F);  // ƒ
  EXPECT_EQ(console::TypedCell(0x9B), -1);    // ›
  console::UseCharset(Charset::Utf8);
  EXPECT_EQ(console::TypedCell(0xE9), -1);    // only in an 8-bit set
}

TEST(Charset, ChosenFromTheLocaleOrTheOverride) {
  struct Case {
    const char* locale;
    const char* codeset;
    bool multiByte;
    const char* override;
    std::optional<Charset> want;
  } cases[] = {
      {"C", "ANSI_X3.4-1968", false, nullptr, Charset::Utf8},  // ssh passes C on to UTF-8 terminals
      {"POSIX", "ANSI_X3.4-1968", false, nullptr, Charset::Utf8},
      {"en_US.UTF-8", "UTF-8", true, nullptr, Charset::Utf8},
      {"de_DE.ISO-8859-1", "ISO-8859-1", false, nullptr, Charset::EightBit},
      {"ru_RU.KOI8-R", "KOI8-R", false, nullptr, Charset::EightBit},
      {"en_US.IBM437", "IBM437", false, nullptr, Charset::Cp437},
      {"en_US.ASCII", "ANSI_X3.4-1968", false, nullptr, Charset::Ascii},
      {"ja_JP.EUC-JP", "EUC-JP", true, nullptr, Charset::Ascii},  // multi-byte, not UTF-8
      {"en_US.UTF-8", "UTF-8", true, "cp437", Charset::Cp437},
      {"en_US.UTF-8", "UTF-8", true, "IBM437", Charset::Cp437},
      {"en_US.UTF-8", "UTF-8", true, "ascii", Charset::Ascii},
      {"de_DE.ISO-8859-1", "ISO-8859-1", false, "utf8", Charset::Utf8},
      {"de_DE.ISO-8859-1", "ISO-8859-1", false, "UTF-8", Charset::Utf8},
      {"en_US.UTF-8", "UTF-8", true, "", Charset::Utf8},  // empty: as if not set
      {"en_US.UTF-8", "UTF-8", true, "latin1", std::nullopt},  // unknown: refused
      {"de_DE.ISO-8859-1", "ISO-8859-1", false, "utf", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(console::ChooseCharset(c.locale, c.codeset, c.multiByte, c.override), c.want)
        << c.locale << " " << (c.override ? c.override : "-");
  }
}

TEST(Charset, LocaleNameStatesUtf8) {
  struct Case {
    const char* name;
    bool utf8;
  } cases[] = {
      {"C.UTF-8", true},          {"en_US.utf8", true},       {"de_DE.Utf-8@euro", true},
      {"xx_YY.UTF8", true},       {"C", false},               {"POSIX", false},
      {"en_US", false},           {"UTF-8", false},           {"en_US.ISO-8859-1", false},
      {"en_US.UTF-16", false},    {"en_US.UTF-8x", false},    {"en_US.UTF_8", false},
      {"en_US@euro.UTF-8", false}, {"/tmp/l/en_US.UTF-8", false}, {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(console::NameStatesUtf8(c.name), c.utf8) << c.name;
}

TEST(Charset, MaskControlsForStandardError) {
  struct Case {
    std::string in;
    std::string utf8;      // on a UTF-8 terminal
    std::string eightBit;  // on an 8-bit one
  } cases[] = {
      {"/data/", "/data/", "/data/"},
      {"a\x1b[2Jb\x07\x7f", "a?[2Jb??", "a?[2Jb??"},
      {"x\xc2\x9b" "2J", "x?2J", "x\xc2?2J"},          // CSI as UTF-8
      {"x\x9b" "2J\x9d" "0;t", "x?2J?0;t", "x?2J?0;t"},  // raw CSI and OSC
      {"\xc2\x85\xc2\xa0", "?\xc2\xa0", "\xc2?\xc2\xa0"},
      {"caf\xc3\xa9", "caf\xc3\xa9", "caf\xc3\xa9"},     // é
      {"\xc4\x9b", "\xc4\x9b", "\xc4?"},                 // ě: 0x9B inside a UTF-8 letter
      {"\xe2\x95\x90", "\xe2\x95\x90", "\xe2??"},         // ═ holds 0x95 and 0x90
      {"caf\xe9", "caf\xe9", "caf\xe9"},                 // Latin-1 é
      {"\xe2\x95", "\xe2?", "\xe2?"},                    // broken off
  };
  testing_support::ForEachCase(cases, [](const Case& c) {
    console::UseCharset(Charset::Utf8);
    EXPECT_EQ(console::MaskControls(c.in), c.utf8);
    console::UseCharset(Charset::EightBit, "ISO-8859-1");
    EXPECT_EQ(console::MaskControls(c.in), c.eightBit);
  });
}

}  // namespace
