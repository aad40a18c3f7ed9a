// SPDX-License-Identifier: MIT
// The level editor's menu, and the load and save of levels.dat, on the
// headless console.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/cases.h"
#include "support/level_fixture.h"

namespace {

using namespace std::string_literals;
using namespace levelfix;
using testing_support::Bytes;

const char* const kItems[] = {"     edit levels     ", "   save levels.dat   ", "         quit        "};

// Checks the three items at column 30 of rows 6 to 8, and that exactly the
// given one is drawn white (15) and the others light grey (7).
void ExpectMenu(int highlighted) {
  for (int item = 1; item <= 3; ++item) {
    int y = item + 5;
    std::string text = kItems[item - 1];
    EXPECT_EQ(console::RowText(y), std::string(29, ' ') + text.substr(0, text.find_last_not_of(' ') + 1))
        << "item " << item;
    uint8_t want = item == highlighted ? 15 : 7;
    for (int x = 30; x < 30 + 21; ++x)
      ASSERT_EQ(console::CellAt(x, y).attr, want) << "item " << item << " column " << x;
  }
}

// Everything on the screen outside rows 6 to 8 is blank.
void ExpectOnlyMenu() {
  for (int y = 1; y <= console::Rows(); ++y)
    if (y < 6 || y > 8) {
      EXPECT_EQ(console::RowText(y), "") << "row " << y;
    }
}

TEST(LevelMenu, KeysMoveTheHighlight) {
  struct Case {
    std::string keys;
    int item;
  };
  const std::vector<Case> cases = {
      {"", 1},        {" ", 2},      {"   ", 1},     {"2", 2},    {"22", 3},   {"222", 1},
      {"P", 2},       {"8", 3},      {"88", 2},      {"H", 3},    {"\0P"s, 2}, {"\0H"s, 3},
      {"\0H\0H"s, 2}, {"h", 1},      {"p", 1},       {"\x1b", 1}, {"q", 1},    {"\0M\0K"s, 1},
      {"\x0c", 1},    {"2\r", 2},    {"\r\x1b", 1},  {"2\r8\rq", 1},
  };
  testing_support::ForEachCase(cases, [](const Case& c) {
    Board b;
    ASSERT_EQ(RunKeys(c.keys), kKeysUsedUp);
    ASSERT_NO_FATAL_FAILURE(ExpectMenu(c.item));
    ExpectOnlyMenu();
  });
}

TEST(LevelMenu, QuitEndsWithStatusZeroAndAClearScreen) {
  Board b;
  EXPECT_EQ(RunKeys("8\r"), 0);
  EXPECT_EQ(ScreenText(), std::string(25, '\n'));
  EXPECT_EQ(console::WhereX(), 1);
  EXPECT_EQ(console::WhereY(), 1);
  EXPECT_FALSE(testing_support::Exists(b.dat));  // nothing saved, nothing created
}

TEST(LevelFile, NoFileShowsZerosAndASaveCreatesAZeroTable) {
  Board b;
  ASSERT_EQ(RunKeys("\r]]"), kKeysUsedUp);
  EXPECT_NE(console::RowText(1).find("[  3/255]"), std::string::npos);
  for (int y : {2, 3, 7, 13}) EXPECT_EQ(TextFrom(24, y), "") << "row " << y;
  for (int y : {4, 5, 6, 8, 9, 10, 11, 12, 14, 15}) EXPECT_EQ(TextFrom(24, y), "0") << "row " << y;

  ASSERT_EQ(RunKeys("2\r2\r"), 0);
  EXPECT_EQ(b.File(), Bytes(kFull, 0));
}

TEST(LevelFile, FullTableLoadsEveryRecordAndSavesBackIdentical) {
  Bytes file = Pattern(kFull);
  Board b(file);
  ASSERT_EQ(RunKeys("2\r"), kKeysUsedUp);  // saved, at the menu: the table is still in memory
  for (int k : {1, 2, 128, 254, 255})
    EXPECT_EQ(Level(k), Bytes(file.begin() + (k - 1) * 88, file.begin() + k * 88)) << "level " << k;
  EXPECT_EQ(b.File(), file);
}

TEST(LevelFile, ShortAndLongFiles) {
  struct Case {
    const char* what;
    size_t size;
  };
  const std::vector<Case> cases = {
      {"ten records", 10 * kRec}, {"ten and a half", 10 * kRec + 44}, {"one byte", 1},
      {"255 records and a tail", kFull + 37}};
  testing_support::ForEachCase(cases, [](const Case& c) {
    Bytes file = Pattern(c.size, 7);
    Board b(file);
    // Give level 255 a new MaxBank (offset 68), so the save surely writes.
    ASSERT_EQ(RunKeys("\rj255\re\x19" "7\rq2\r2\r"), 0);
    Bytes want = file;
    want.resize(std::max(c.size, kFull), 0);  // levels the file lacks are zero
    want[254 * kRec + 68] = 7;
    EXPECT_EQ(b.File(), want);
  });
}

TEST(LevelFile, DataPathWithoutSlashNamesTheFileDirectly) {
  testing_support::TempBoard board;
  testing_support::WriteText(board.Path("vantrel.ini"),
                             "[Paths]\nData=" + board.Dir() + "data\n\n[Toggles]\ndirectWrites=1\ncheckSnow=0\n\n");
  Bytes file = Pattern(kFull, 3);
  std::string direct = board.Dir() + "datalevels.dat";
  testing_support::WriteFile(direct, file);
  ASSERT_EQ(RunKeys("\r5\x19" "9\rq2\r2\r"), 0);
  file[66] = 9;  // level 1's MaxCalls
  EXPECT_EQ(testing_support::ReadFile(direct), file);
  EXPECT_FALSE(testing_support::Exists(board.DataDir() + "levels.dat"));
}

// Quit asks first when the table differs from the one loaded or last saved;
// only y or Y quits then, without writing the file.
TEST(LevelFile, QuitWithUnsavedChangesAsks) {
  const std::string edits = "\r1\x19xyz\r]3\x19" "77\rq";  // level 1's description, level 2's daily time
  const std::string question = "Levels changed since the last save. Quit without saving? (y/N)";
  struct Case {
    const char* what;
    std::string keys;
    int rc;          // kKeysUsedUp: back in the menu, waiting
    bool asked;      // the question is on the screen at the end
    bool saved;      // the file holds the edits
  };
  const std::vector<Case> cases = {
      {"no edits", "22\r", 0, false, false},
      {"edits, then y", edits + "22\ry", 0, false, false},
      {"edits, then Y", edits + "22\rY", 0, false, false},
      {"edits, the question", edits + "22\r", kKeysUsedUp, true, false},
      {"edits, then n", edits + "22\rn", kKeysUsedUp, false, false},
      {"edits, then Enter", edits + "22\r\r", kKeysUsedUp, false, false},
      {"edits, then Esc", edits + "22\r\x1b", kKeysUsedUp, false, false},
      {"edits, then Up (0 72)", edits + "22\r\0H"s, kKeysUsedUp, false, false},
      {"edits, saved, then quit", edits + "2\r2\r", 0, false, true},
      {"edits, n, then y", edits + "22\rn\ry", 0, false, false},
      {"an edit undone", "\r1\x19xyz\r1\x19\x1b\r" "1\x19Level 1\rq22\r", 0, false, false},
  };
  testing_support::ForEachCase(cases, [&](const Case& c) {
    const Bytes file = NamedTable();
    Board b(file);
    ASSERT_EQ(RunKeys(c.keys), c.rc);
    EXPECT_EQ(MenuMessage() == question, c.asked) << MenuMessage();
    if (c.rc == kKeysUsedUp && !c.asked) {
      ASSERT_NO_FATAL_FAILURE(ExpectMenu(3));  // back at the menu, on quit, the line cleared
      ExpectOnlyMenu();
      EXPECT_EQ(global::ULevels[1]->Description.Get(), "xyz");  // the edits are still there
    }
    Bytes want = file;
    if (c.saved) {
      want[0] = 3;
      std::copy_n("xyz", 3, want.begin() + 1);
      want[kRec + 62] = 77;
      want[kRec + 63] = 0;
    }
    EXPECT_EQ(b.File(), want);
  });
}

TEST(LevelFile, SampleTableIsCompleteAndLoads) {
  Board b;
  ASSERT_TRUE(leveledit::WriteSampleFile(b.dat));
  EXPECT_EQ(b.File().size(), kFull);
  ASSERT_EQ(RunKeys("\r"), kKeysUsedUp);
  EXPECT_EQ(TextFrom(24, 2), "New user");
  EXPECT_EQ(global::ULevels[255]->Description.Get(), "Sysop");
  EXPECT_EQ(global::ULevels[255]->FilePoints.Get(), 65535);
}

}  // namespace
