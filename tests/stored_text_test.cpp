// SPDX-License-Identifier: MIT
// Texts read from the data files reach the screen as glyphs, one cell per
// byte: bell, backspace, line feed, carriage return and escape sequences in
// a protocol's or a level's fields neither move the cursor nor disturb the
// rest of the screen, on every screen that shows them and in the field
// editor on both of its output paths.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "console/console.h"
#include "shared/output.h"
#include "support/cases.h"
#include "support/hostile_texts.h"
#include "support/level_fixture.h"
#include "support/protocol_fixture.h"

namespace {

using namespace hostile;
using testing_support::Bytes;
using testing_support::Cells;

// Every byte 0-255 written at 1,1 of a fresh screen lands in its own cell in
// order, in the attribute of the path, and the cursor ends just after the
// last one, as after printable bytes.
TEST(StoredText, EveryByteIsOneCell) {
  struct Path {
    const char* name;
    std::function<void(const std::string&)> write;
    uint8_t attr;
  };
  const Path paths[] = {
      {"console", [](const std::string& s) { console::WriteGlyphs(s); }, 0x1E},
      {"layer",
       [](const std::string& s) {
         output::IoTextAttr(0x4F);
         console::SetTextAttr(0x1E);  // the layer writes in its own attribute
         output::IoWriteGlyphs(s);
       },
       0x4F},
  };
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  ASSERT_NO_FATAL_FAILURE(testing_support::ForEachCase(paths, [&](const Path& p) {
    console::OpenHeadless();
    console::SetTextAttr(0x1E);
    p.write(all);
    for (int b = 0; b < 256; ++b) {
      console::Cell c = console::CellAt(b % 80 + 1, b / 80 + 1);
      ASSERT_EQ(c.ch, b);
      ASSERT_EQ(c.attr, p.attr) << "byte " << b;
    }
    EXPECT_EQ(console::CellAt(17, 4).ch, ' ');
    EXPECT_EQ(console::WhereX(), 17);
    EXPECT_EQ(console::WhereY(), 4);
  }));
}

// The screen drawn from hostile texts equals the one drawn from their tame
// twins except where the twin shows the stand-in for a byte below 32: there
// the hostile screen holds that very byte, in the same attribute. Returns
// the number of such cells.
int CompareWithTwin(const Cells& wild, const Cells& tame) {
  EXPECT_EQ(wild.x, tame.x);
  EXPECT_EQ(wild.y, tame.y);
  int glyphs = 0, wrong = 0;
  std::string first;  // the first few wrong cells
  for (size_t i = 0; i < wild.cells.size() && i < tame.cells.size(); ++i) {
    const console::Cell w = wild.cells[i], t = tame.cells[i];
    bool same = w.ch == t.ch && w.attr == t.attr;
    bool glyph = t.ch == kStandIn && w.ch < 32 && w.attr == t.attr;
    if (glyph) ++glyphs;
    if (same || glyph || ++wrong > 5) continue;
    first += " " + std::to_string(i % console::Cols() + 1) + "," + std::to_string(i / console::Cols() + 1) + ": " +
             std::to_string(w.ch) + "/" + std::to_string(w.attr) + " for " + std::to_string(t.ch) + "/" +
             std::to_string(t.attr);
  }
  EXPECT_EQ(wrong, 0) << "cells (x,y: byte/attribute for the twin's) " << first;
  return glyphs;
}

// ---- protocol editor ---------------------------------------------------------

Cells RunProtocol(bool tame, const std::string& keys) {
  protofix::Board b(HostileProtocolFile(tame));
  protofix::RunKeys(keys);
  return testing_support::ScreenCells();
}

TEST(StoredText, ProtocolScreens) {
  struct Case {
    const char* what;
    const char* keys;
  };
  const Case cases[] = {
      {"list", "q"},
      {"edit screen", "e2\r"},
      {"name field", "e2\rA"},
      {"key field", "e2\rB"},
      {"upload line field", "e2\rC"},
      {"download line field", "e2\rD"},
      {"log file field", "e2\rE"},
      {"first upload code field", "e2\rG"},
      {"last download code field", "e2\rH\x1b\x1b\x1b\x1b\x1b"},
      {"edit screen after the codes", "e2\rH\x1b\x1b\x1b\x1b\x1b\x1b"},
  };
  testing_support::ForEachCase(cases, [&](const Case& c) {
    Cells tame = RunProtocol(true, c.keys);
    Cells wild = RunProtocol(false, c.keys);
    EXPECT_GT(CompareWithTwin(wild, tame), 0);
  });
  // The list row itself: the number, then one cell per byte of the name.
  RunProtocol(false, "q");
  EXPECT_EQ(console::RowText(1), "protocol editor");
  EXPECT_EQ(console::RowText(3), "1:Proto 1");
  EXPECT_EQ(console::RowText(4), "2:" + HostileProtocol(false).Name.Get());
  EXPECT_EQ(console::RowText(5), "3:Proto 3");
  EXPECT_EQ(console::RowText(6), "4:" + Bytes0To(31).substr(1) + "!");
  EXPECT_EQ(console::RowText(7), "");
}

// ---- level editor ----------------------------------------------------------

Cells RunLevels(bool tame, const std::string& keys) {
  levelfix::Board b(HostileLevels(tame));
  EXPECT_EQ(levelfix::RunKeys(keys), levelfix::kKeysUsedUp);
  return testing_support::ScreenCells();
}

TEST(StoredText, LevelScreens) {
  struct Case {
    const char* what;
    const char* keys;
  };
  const Case cases[] = {
      {"edit screen", "\r"},
      {"description field", "\r1"},
      {"note field", "\r2"},
      {"starting menu field", "\r6"},
      {"edit screen after a field edit", "\r1\x1b"},
      {"edit screen again from the next level", "\r]["},
      {"level 2", "\r]"},
      {"level 2's description field", "\r]1"},
      {"level 3", "\r]]"},
  };
  testing_support::ForEachCase(cases, [&](const Case& c) {
    Cells tame = RunLevels(true, c.keys);
    Cells wild = RunLevels(false, c.keys);
    EXPECT_GT(CompareWithTwin(wild, tame), 0);
  });
  RunLevels(false, "\r");
  EXPECT_EQ(console::RowText(1), "vantrel user level editor    [  1/255]");
  EXPECT_EQ(levelfix::TextFrom(24, 2), "D" + kClear + kMoves + kTitleBel + "\x01\x1f");
  EXPECT_EQ(levelfix::TextFrom(24, 4), "-1234");
  EXPECT_EQ(console::RowText(16), " Command :");
  RunLevels(false, "\r]");
  EXPECT_EQ(levelfix::TextFrom(24, 2), Bytes0To(30).substr(1));
}

}  // namespace
