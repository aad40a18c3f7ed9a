// SPDX-License-Identifier: MIT
// The stored form of a screen and its comparison (see golden.h).
#include "support/golden.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "console/console.h"
#include "console/glyph.h"

namespace testing_support {

namespace {

// The size of this array sets how many attributes can have a letter of their own: 52, since sizeof
// counts the closing NUL as well.
const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

// The mask keeps the result at two digits, which with the NUL fill buf exactly: 7 gives "07".
std::string Hex2(unsigned v) {
  char buf[3];
  std::snprintf(buf, sizeof buf, "%02x", v & 0xFF);
  return buf;
}

std::string GoldenPath(const std::string& name) {
  return std::string(VANTREL_SOURCE_DIR) + "/tests/golden/" + name + ".txt";
}

}  // namespace

// Reads the screen as it stands and runs nothing: keys is only written into the first line, so the
// caller must have played them already.
std::string ScreenDump(const std::string& keys) {
  std::ostringstream out;
  out << "keys " << testing::PrintToString(keys) << "\n";
  out << "size " << console::Cols() << "x" << console::Rows() << "  cursor " << console::WhereX() << ","
      << console::WhereY() << "\n";

  // Letters are given to attributes in the order they first appear, so
  // the legend reads top to bottom like the screen.
  std::string letterOf(256, '\0');
  std::string legend;
  size_t used = 0;
  // Both layers are gathered in one pass and written after the loop, because the legend that goes
  // between them is complete only after the last cell.
  std::string text, attrs;
  for (int y = 1; y <= console::Rows(); ++y) {
    std::string row, arow;
    for (int x = 1; x <= console::Cols(); ++x) {
      console::Cell c = console::CellAt(x, y);
      row += console::GlyphUtf8(c.ch);
      if (letterOf[c.attr] == '\0') {
        // From the 53rd attribute on the letter is '?', so such cells look alike in the layer,
        // though the legend still lists each with its own hex value.
        letterOf[c.attr] = used < sizeof kLetters - 1 ? kLetters[used] : '?';
        legend += std::string(legend.empty() ? "" : " ") + letterOf[c.attr] + "=" + Hex2(c.attr);
        ++used;
      }
      arow += letterOf[c.attr];
    }
    std::string num = (y < 10 ? " " : "") + std::to_string(y) + " ";
    text += num + "|" + row + "|\n";
    attrs += num + "|" + arow + "|\n";
  }
  out << "text\n" << text << "attributes " << legend << "\n" << attrs;
  return out.str();
}

void ExpectGoldenScreen(const std::string& name, const std::string& keys) {
  const std::string path = GoldenPath(name);
  const std::string got = ScreenDump(keys);
  // Only the presence of the variable counts, so an empty value also rewrites the file, and
  // nothing is compared in that run.
  if (std::getenv("VANTREL_GOLDEN_UPDATE") != nullptr) {
    std::ofstream(path, std::ios::binary) << got;
    std::printf("golden screen written: %s\n", path.c_str());
    return;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << "no stored screen " << path << " (make it with VANTREL_GOLDEN_UPDATE=1); the screen is\n" << got;
  std::stringstream want;
  want << in.rdbuf();
  EXPECT_EQ(got, want.str()) << "screen " << name << " differs from " << path
                             << " (after a deliberate change: VANTREL_GOLDEN_UPDATE=1 ctest -R GoldenScreen)";
}

}  // namespace testing_support
