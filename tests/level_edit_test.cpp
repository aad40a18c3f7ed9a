// SPDX-License-Identifier: MIT
// The level edit screen on the headless console: layout, colours, stepping
// and jumping, and what each field edit leaves in the saved file.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/cases.h"
#include "support/level_fixture.h"

namespace {

using namespace std::string_literals;
using namespace levelfix;
using testing_support::Bytes;

// Feeds key strings to RunKeys against a Board holding a chosen levels.dat, then reads the outcome
// back. A run whose keys end inside the edit screen returns kKeysUsedUp and leaves the console as
// last drawn, so its cells can be checked. A run that saves and quits returns 0, and the whole
// file is compared. The leading \r opens the edit screen from the menu. Each label is 22
// characters drawn after one blank, so values start at column 24, which the cell checks rely on.
const char* const kLabels[] = {
    "1] Description       :", "2] User Note         :", "3] Daily time limit  :", "4] Time limit p/Call :",
    "5] Max calls per day :", "6] Starting menu     :", "7] File points       :", "8] Max daily D/Ls    :",
    "9] Max daily D/L KBs :", "A] File ratio        :", "B] Post/Call ratio   :", "C] Toggles           :",
    "D] Max timebank daily:", "E] Max timebank      :",
};

// An edit on the screen, saved: the keys after entering the screen and
// before leaving it, and the bytes it leaves in levels.dat from `at` on.
struct SavedEdit {
  // Must close any field it opens, with Enter or Escape, or the q that follows would be typed into
  // the field instead of leaving the screen.
  std::string keys;
  // Counted from the start of the file in records of 88 bytes: 88 + 66 is byte 66 of level 2.
  size_t at;
  Bytes bytes;
};

// Each edit, made on a board holding base and saved, changes the file's
// bytes at `at` to `bytes` and nothing else.
void ExpectSavedEdits(const Bytes& base, const std::vector<SavedEdit>& edits) {
  testing_support::ForEachCase(edits, [&](const SavedEdit& c) {
    Board b(base);
    // After q, the first 2\r saves and the second quits, hence status 0.
    ASSERT_EQ(RunKeys("\r" + c.keys + "q2\r2\r"), 0);
    Bytes want = base;
    Patch(want, c.at, c.bytes);
    EXPECT_EQ(b.File(), want);
  });
}

// A table whose level at `at` is described by 30 characters, all it holds.
Bytes WithFullDescription(size_t at) {
  Bytes base = NamedTable();
  TLevelRec full = Plain("");
  // 26 small letters and 4 capitals make 30, so one more character has no room.
  full.Description.Set("abcdefghijklmnopqrstuvwxyzABCD");
  Patch(base, at, Image(full));
  return base;
}

TEST(LevelEdit, ScreenLayoutOnEntry) {
  Board b(NamedTable());
  ASSERT_EQ(RunKeys("\r"), kKeysUsedUp);
  EXPECT_EQ(console::RowText(1), "vantrel user level editor    [  1/255]");
  const char* const values[] = {"Level 1", "note of Level 1", "-1234", "45", "5", "MAIN", "65535",
                                "8",       "9999",            "10",    "11", "",  "14",   "15"};
  for (int i = 0; i < 14; ++i) EXPECT_EQ(console::RowText(i + 2), " "s + kLabels[i] + values[i]) << "row " << i + 2;
  EXPECT_EQ(console::RowText(16), " Command :");
  // The prompt fills columns 1 to 10 and one blank follows, leaving the cursor at 12.
  EXPECT_EQ(console::WhereX(), 12);
  EXPECT_EQ(console::WhereY(), 16);
  for (int y = 17; y <= 25; ++y) EXPECT_EQ(console::RowText(y), "") << "row " << y;
}

TEST(LevelEdit, ValuesAreWhiteOnEntryAndLightGreyAfterAFieldEdit) {
  struct Case {
    std::string keys;
    uint8_t attr;
  };
  // Stepping alone keeps white (15). Opening a field turns the values light grey (7) even when
  // Escape cancels it, and the grey carries over to the next level.
  const std::vector<Case> cases = {{"\r", 15}, {"\r]", 15}, {"\r3\r", 7}, {"\r1\x1b", 7}, {"\r3\r]", 7}};
  testing_support::ForEachCase(cases, [](const Case& c) {
    Board b(NamedTable());
    ASSERT_EQ(RunKeys(c.keys), kKeysUsedUp);
    EXPECT_EQ(console::CellAt(1, 1).attr, c.attr);                                   // title
    for (int x = 24; x < 24 + 7; ++x) EXPECT_EQ(console::CellAt(x, 2).attr, c.attr);  // "Level n"
    EXPECT_EQ(console::CellAt(24, 4).attr, c.attr);                                  // "-1234"
    // Guards the colour check above: the cell must hold the value's first character, not a blank.
    EXPECT_EQ(console::CellAt(24, 4).ch, '-');
  });
}

TEST(LevelEdit, EachFieldIsEditedInPlaceAtItsRowAndWidth) {
  struct Case {
    char key;
    int row;
    int width;
  };
  // The keys stop while the field is still open, so its input colour is on screen. Letters work in
  // either case; C is left out, having no value field to type in.
  const std::vector<Case> cases = {{'1', 2, 30}, {'2', 3, 30},  {'3', 4, 4},  {'4', 5, 4},  {'5', 6, 3},
                                   {'6', 7, 8},  {'7', 8, 4},   {'8', 9, 4},  {'9', 10, 4}, {'a', 11, 3},
                                   {'B', 12, 3}, {'d', 14, 3},  {'E', 15, 3}};
  testing_support::ForEachCase(cases, [](const Case& c) {
    Board b(NamedTable());
    ASSERT_EQ(RunKeys("\r"s + c.key), kKeysUsedUp);
    for (int x = 23; x <= 24 + c.width; ++x) {
      // The loop also covers one column on each side: for width 3, columns 24 to 26 are 0x17 while
      // 23 and 27 are not.
      bool inField = x >= 24 && x < 24 + c.width;
      EXPECT_EQ(console::CellAt(x, c.row).attr == 0x17, inField) << "column " << x;
    }
  });
}

TEST(LevelEdit, StepAndJump) {
  struct Case {
    std::string keys;  // after entering the screen
    int level;
  };
  // Steps stop at 1 and 255 without wrapping. A jump to 256 stays at level 1 rather than going to
  // 255, and blanks around a number are ignored. The s suffix on "\0M" keeps the zero byte, which
  // would otherwise end the string.
  const std::vector<Case> cases = {
      {"]", 2},        {"[", 1},         {"]][", 2},      {"j255\r", 255}, {"j255\r]", 255}, {"J99\r[", 98},
      {"j0\r", 1},     {"j256\r", 1},    {"j\r", 1},      {"jabc\r", 1},   {"j 12 \r", 12},  {"j12\b3\r", 13},
      {"]]j-3\r", 3},  {"c", 1},         {"C", 1},        {"]c", 2},       {"\0M"s, 1},      {"x", 1},
  };
  testing_support::ForEachCase(cases, [](const Case& c) {
    Board b(NamedTable());
    ASSERT_EQ(RunKeys("\r" + c.keys), kKeysUsedUp);
    // Three digits and the terminating zero, enough for 255.
    char number[4];
    std::snprintf(number, sizeof number, "%3d", c.level);
    EXPECT_EQ(console::RowText(1), "vantrel user level editor    ["s + number + "/255]");
    // NamedTable describes level n as "Level n", so this shows that the record changed along with
    // the number in the title.
    EXPECT_EQ(TextFrom(24, 2), "Level " + std::to_string(c.level));
    for (int i = 0; i < 14; ++i) EXPECT_EQ(console::RowText(i + 2).substr(0, 23), " "s + kLabels[i]);
    EXPECT_EQ(console::RowText(17), "");  // the jump prompt is gone
    EXPECT_EQ(console::WhereY(), 16);
  });
}

TEST(LevelEdit, JumpPromptOnRow17) {
  Board b(NamedTable());
  ASSERT_EQ(RunKeys("\rj12"), kKeysUsedUp);
  EXPECT_EQ(console::RowText(17), "Jump to which level? 12");
  EXPECT_EQ(console::WhereX(), 24);
  EXPECT_EQ(console::WhereY(), 17);
}

TEST(LevelEdit, EditsChangeOnlyTheirOwnBytesInTheSavedFile) {
  // \x19 empties the field before typing; its literal is split because a hex escape would swallow
  // the digits after it. Numbers are stored low byte first: -1234 is 0xFB2E, so 2E FB. 99999 is
  // cut to four digits, 9999, giving 0F 27, and 256 does not fit the one-byte call limit, so the
  // old 5 stays.
  ASSERT_NO_FATAL_FAILURE(ExpectSavedEdits(WithFullDescription(254 * 88), {
      // numbers (level 1 holds DailyTime -1234, FilePoints 65535, MaxCalls 5)
      {"3\x19" "12x\r", 62, {0, 0}},        {"3\x19" "42\r", 62, {42, 0}},
      {"3\r", 62, {0x2E, 0xFB}},             {"3\x19" "99\x1b", 62, {0x2E, 0xFB}},
      {"3\x19" "99999\r", 62, {0x0F, 0x27}}, {"3\x19" " 7\r", 62, {7, 0}},
      {"4\x19" "-5\r", 64, {0xFB, 0xFF}},    {"5\x19" "255\r", 66, {255}},
      {"5\x19" "256\r", 66, {5}},            {"5\x19" "-1\r", 66, {5}},
      {"7\r", 78, {0xFF, 0xFF}},             {"7\b\r", 78, {0x99, 0x19}},
      {"7\x19" "-1\r", 78, {0xFF, 0xFF}},    {"8\x19" "12\r", 80, {12, 0}},
      {"9\x19" "4096\r", 82, {0x00, 0x10}},  {"a\x19" "7\r", 84, {7}},
      {"b\x19" "8\r", 85, {8}},              {"d\x19" "9\r", 67, {9}},
      {"E\x19" "1\r", 68, {1}},              {"]5\x19" "3\r", 88 + 66, {3}},
      // texts: bytes after a shortened text stay as they were
      {"1\x19" "Guest\r", 0, {5, 'G', 'u', 'e', 's', 't'}},
      {"1\b\r", 0, {6}},
      {"1xyz\x1b", 0, {7}},
      {"2\x19\r", 31, {0}},
      {"6\x19" "NEWMENU1X\r", 69, {8, 'N', 'E', 'W', 'M', 'E', 'N', 'U', '1'}},
      // a description of exactly 30 characters (level 255): a 31st is refused
      {"j255\r1!\r", 254 * 88, {30}},
      {"j255\r1\bZY\r", 254 * 88 + 30, {'Z'}},
  }));
}

TEST(LevelEdit, ThirtyCharacterDescriptionIsShownInFull) {
  Board b(WithFullDescription(0));
  ASSERT_EQ(RunKeys("\r"), kKeysUsedUp);
  EXPECT_EQ(TextFrom(24, 2), "abcdefghijklmnopqrstuvwxyzABCD");
}

// What is shown stops at the field's capacity, 30 and 8 characters, whatever the length byte
// claims, so the neighbouring fields stay readable.
TEST(LevelEdit, DamagedLengthBytesShowAndEditTheFieldOnly) {
  // Level 1 claims 200 characters of description and 99 of starting menu.
  Bytes base = NamedTable();
  Patch(base, 0, {200});
  Patch(base, 1, Bytes(std::begin("abcdefghijklmnopqrstuvwxyzABCD"), std::begin("abcdefghijklmnopqrstuvwxyzABCD") + 30));
  Patch(base, 69, {99, 'M', 'E', 'N', 'U', 'M', 'E', 'N', 'U'});
  {
    Board b(base);
    ASSERT_EQ(RunKeys("\r"), kKeysUsedUp);
    EXPECT_EQ(TextFrom(24, 2), "abcdefghijklmnopqrstuvwxyzABCD");
    EXPECT_EQ(console::RowText(3), " "s + kLabels[1] + "note of Level 1");
    EXPECT_EQ(TextFrom(24, 7), "MENUMENU");
    EXPECT_EQ(console::RowText(8), " "s + kLabels[6] + "65535");
  }
  // Leaving the text as it was keeps even the damaged length byte, and a refused ! counts as no
  // change. A real change writes a length counted from the text shown: one backspace from 30 gives
  // 29, not 199.
  ASSERT_NO_FATAL_FAILURE(ExpectSavedEdits(base, {
      {"1\r", 0, {200}},      {"1\x1b", 0, {200}},   {"6\r", 69, {99}},
      {"1\b\r", 0, {29}},     {"1!\r", 0, {200}},    {"6\bX\r", 69, {8, 'M', 'E', 'N', 'U', 'M', 'E', 'N', 'X'}},
  }));
}

}  // namespace
