// SPDX-License-Identifier: MIT
// vantrel-dat's texts: CP437 bytes as TOML strings and back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol-editor/program.h"
#include "support/vantrel_dat_samples.h"
#include "vantrel-dat/layout.h"
#include "vantrel-dat/text.h"
#include "vantrel-dat/toml.h"

namespace {

using namespace datrun;

// ---- texts --------------------------------------------------------------

TEST(DatText, BytesAreGlyphsOrEscapesThatReadBackAsTheSameByte) {
  struct Case {
    std::string bytes;
    std::string toml;
  };
  const Case cases[] = {
      {"Plain text", "\"Plain text\""},
      {"\xC9\xCD\xBB\xB0\xB1\xB2", "\"╔═╗░▒▓\""},      // box and shade characters
      {"\x80\x81\xE1\xFB", "\"Çüß√\""},
      {std::string("\0\x01\x1B\x7F", 4), "\"\\u0000\\u0001\\u001B\\u007F\""},  // control bytes
      {"\t\n\r\b\f", "\"\\t\\n\\r\\b\\f\""},
      {"\"\\", "\"\\\"\\\\\""},
      {"\xFF", "\"\\u00A0\""},  // shows as a no-break space: written so it can be seen
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vdat::Quote(c.bytes), c.toml);
    // The way back from the characters (the escapes are read by toml++).
    std::string inner = c.toml.substr(1, c.toml.size() - 2), back;
    char32_t bad = 0;
    if (inner.find('\\') == std::string::npos) {
      ASSERT_TRUE(vdat::ToCp437(inner, back, &bad));
      EXPECT_EQ(back, c.bytes);
    }
  }
  // Every byte through a whole export and import.
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  for (size_t at = 0; at < all.size(); at += 30) {
    std::string piece = all.substr(at, 30);
    std::vector<vdat::Entry> entries;
    auto errors = vdat::ParseText(vdat::Kind::Level, "[[level]]\nnumber = 1\ndescription = " + vdat::Quote(piece), "t",
                                  entries);
    ASSERT_TRUE(errors.empty()) << errors[0].message;
    EXPECT_EQ(vdat::ValueOf(vdat::LayoutOf(vdat::Kind::Level), entries[0], 0)->text, piece);
  }
}

TEST(DatText, TheConsoleGlyphsOfControlBytesAreTakenAndOtherCharactersRefused) {
  std::string back;
  char32_t bad = 0;
  ASSERT_TRUE(vdat::ToCp437("☺♥⌂", back, &bad));  // the glyphs of bytes 1, 3 and 127
  EXPECT_EQ(back, "\x01\x03\x7F");
  EXPECT_FALSE(vdat::ToCp437("a€", back, &bad));
  EXPECT_EQ(bad, U'€');
}

}  // namespace
