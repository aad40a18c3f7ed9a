// SPDX-License-Identifier: MIT
// The screen model's write rules and the headless console, through the
// public console API.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/model.h"
#include "support/cases.h"

namespace {

struct Pos {
  int x, y;
};

Pos Cursor() { return {console::WhereX(), console::WhereY()}; }

// Each case: start position, bytes written, expected cursor and row texts.
struct WriteCase {
  const char* name;
  Pos start;
  std::string bytes;
  Pos cursor;
  std::vector<std::pair<int, std::string>> rows;  // row number, text
};

TEST(ConsoleModel, WriteRules) {
  const WriteCase cases[] = {
      {"plain text advances", {1, 1}, "abc", {4, 1}, {{1, "abc"}}},
      {"backspace moves left without erasing", {1, 1}, "abc\b\b", {2, 1}, {{1, "abc"}}},
      {"backspace then overwrite", {1, 1}, "abc\bX", {4, 1}, {{1, "abX"}}},
      {"backspace stops at column 1", {2, 3}, "\b\b\bQ", {2, 3}, {{3, "Q"}}},
      {"carriage return to column 1", {10, 2}, "ab\rX", {2, 2}, {{2, "X        ab"}}},
      {"line feed keeps the column", {5, 2}, "a\nb", {7, 3}, {{2, "    a"}, {3, "     b"}}},
      {"bell stores nothing", {1, 1}, "a\ab", {3, 1}, {{1, "ab"}}},
      {"wrap after the last column", {79, 4}, "xyz", {2, 5}, {{4, std::string(78, ' ') + "xy"}, {5, "z"}}},
      {"byte 0 and 27 are stored", {1, 1}, std::string("\0\x1b", 2), {3, 1}, {{1, std::string("\0\x1b", 2)}}},
  };
  testing_support::ForEachCase(cases, [&](const auto& c) {
    console::OpenHeadless();
    console::GotoXY(c.start.x, c.start.y);
    console::Write(c.bytes);
    EXPECT_EQ(console::WhereX(), c.cursor.x);
    EXPECT_EQ(console::WhereY(), c.cursor.y);
    for (const auto& [row, text] : c.rows) EXPECT_EQ(console::RowText(row), text) << "row " << row;
  });
}

TEST(ConsoleModel, ScrollsAtTheBottom) {
  console::OpenHeadless(80, 25);
  console::GotoXY(1, 1);
  console::Write("top");
  console::GotoXY(1, 25);
  console::Write("bottom");
  console::SetTextAttr(0x1E);
  console::Write("\r\n");  // line feed on the last row scrolls
  EXPECT_EQ(console::RowText(1), "");
  EXPECT_EQ(console::RowText(24), "bottom");
  EXPECT_EQ(console::RowText(25), "");
  EXPECT_EQ(console::CellAt(1, 25).attr, 0x1E);  // new row in the current attribute
  EXPECT_EQ(console::CellAt(1, 24).attr, 7);
  EXPECT_EQ(Cursor().y, 25);

  // Writing the last cell of the screen wraps and scrolls as well.
  console::GotoXY(80, 25);
  console::Write('Z');
  EXPECT_EQ(console::CellAt(80, 24).ch, 'Z');
  EXPECT_EQ(console::RowText(23), "bottom");
  EXPECT_EQ(Cursor().x, 1);
  EXPECT_EQ(Cursor().y, 25);
}

// A listing longer than the screen scrolls the model many times over; the
// rows stay in order through every scroll and through a resize after them.
TEST(ConsoleModel, LongListingThenResize) {
  console::OpenHeadless(80, 25);
  for (int n = 1; n <= 60; ++n) console::WriteLn("line " + std::to_string(n));
  for (int y = 1; y <= 24; ++y) EXPECT_EQ(console::RowText(y), "line " + std::to_string(36 + y)) << y;
  EXPECT_EQ(console::RowText(25), "");
  console::GotoXY(1, 1);
  console::Write("first");  // lands on the screen's row 1, not the storage's
  EXPECT_EQ(console::RowText(1), "first37");

  console::Model& m = console::ConsoleModel();
  console::ModelResize(m, 90, 30);
  EXPECT_EQ(console::RowText(1), "first37");
  EXPECT_EQ(console::RowText(24), "line 60");
  EXPECT_EQ(console::RowText(30), "");
  console::WriteLn();
  console::ModelResize(m, 80, 25);
  EXPECT_EQ(console::RowText(1), "first37");
}

// The write rules one byte at a time, spelled out plainly on a screen kept
// in reading order, against the model, which writes a row's share of a text
// at once and scrolls by moving its first row. Small screens, random bytes
// (controls included), many wraps and scrolls.
struct Reference {
  int cols, rows, x = 1, y = 1;
  uint8_t attr = 7;
  std::vector<console::Cell> cells;
  Reference(int c, int r) : cols(c), rows(r), cells(static_cast<size_t>(c) * r) {}
  void LineFeed() {
    if (y < rows) return void(++y);
    cells.erase(cells.begin(), cells.begin() + cols);
    cells.insert(cells.end(), static_cast<size_t>(cols), console::Cell{' ', attr});
  }
  void Write(uint8_t ch, bool glyph) {
    if (!glyph && ch == 8) return void(x = x > 1 ? x - 1 : 1);
    if (!glyph && ch == 13) return void(x = 1);
    if (!glyph && ch == 10) return LineFeed();
    if (!glyph && ch == 7) return;
    cells[static_cast<size_t>(y - 1) * cols + (x - 1)] = console::Cell{ch, attr};
    if (x < cols) return void(++x);
    x = 1;
    LineFeed();
  }
};

TEST(ConsoleModel, RunWiseWritingKeepsTheByteRules) {
  std::mt19937 rng(7);
  for (auto [cols, rows] : {std::pair{1, 1}, {7, 3}, {10, 4}}) {
    console::Model m;
    console::ModelInit(m, cols, rows);
    Reference r(cols, rows);
    for (int step = 0; step < 400; ++step) {
      SCOPED_TRACE(std::to_string(cols) + "x" + std::to_string(rows) + " step " + std::to_string(step));
      std::string text(rng() % 40, '\0');
      for (char& c : text) c = static_cast<char>(rng() % 4 == 0 ? "\a\b\n\r"[rng() % 4] : rng());
      const bool glyphs = rng() % 3 == 0;
      m.attr = r.attr = static_cast<uint8_t>(rng());
      if (glyphs) console::ModelWriteGlyphs(m, text);
      else console::ModelWrite(m, text);
      for (char c : text) r.Write(static_cast<uint8_t>(c), glyphs);
      for (int y = 1; y <= rows; ++y)
        for (int x = 1; x <= cols; ++x) {
          const console::Cell want = r.cells[static_cast<size_t>(y - 1) * cols + (x - 1)];
          const console::Cell got = console::ModelAt(m, x, y);
          ASSERT_TRUE(got.ch == want.ch && got.attr == want.attr) << "cell " << x << "," << y;
        }
      ASSERT_EQ(m.x, r.x);
      ASSERT_EQ(m.y, r.y);
    }
  }
}

TEST(ConsoleModel, ClearsInTheCurrentAttribute) {
  console::OpenHeadless(80, 25);
  console::Write("hello world");
  console::SetTextAttr(0x4F);
  console::ClrScr();
  EXPECT_EQ(Cursor().x, 1);
  EXPECT_EQ(Cursor().y, 1);
  for (int y : {1, 13, 25}) {
    for (int x : {1, 40, 80}) {
      EXPECT_EQ(console::CellAt(x, y).ch, ' ');
      EXPECT_EQ(console::CellAt(x, y).attr, 0x4F);
    }
  }

  console::SetTextAttr(7);
  console::GotoXY(1, 3);
  console::Write("0123456789");
  console::SetTextAttr(0x17);
  console::GotoXY(5, 3);
  console::ClrEol();
  EXPECT_EQ(console::RowText(3), "0123");
  EXPECT_EQ(console::CellAt(4, 3).attr, 7);
  EXPECT_EQ(console::CellAt(5, 3).attr, 0x17);
  EXPECT_EQ(console::CellAt(80, 3).attr, 0x17);
  EXPECT_EQ(console::CellAt(1, 4).attr, 0x4F);  // next row untouched
  EXPECT_EQ(Cursor().x, 5);
  EXPECT_EQ(Cursor().y, 3);
}

TEST(ConsoleModel, ColoursAndGotoXY) {
  console::OpenHeadless();
  EXPECT_EQ(console::TextAttr(), 7);
  console::TextBackground(1);
  console::TextColor(14);
  EXPECT_EQ(console::TextAttr(), 0x1E);
  console::TextColor(0x84);  // blink bit kept with the foreground
  EXPECT_EQ(console::TextAttr(), 0x94);
  console::TextBackground(15);  // only 3 bits of background
  EXPECT_EQ(console::TextAttr(), 0xF4);

  console::GotoXY(10, 5);
  console::GotoXY(81, 5);  // off screen: ignored
  console::GotoXY(10, 0);
  console::GotoXY(0, 26);
  EXPECT_EQ(Cursor().x, 10);
  EXPECT_EQ(Cursor().y, 5);
  EXPECT_EQ(console::Cols(), 80);
  EXPECT_EQ(console::Rows(), 25);
}

TEST(ConsoleHeadless, KeyScriptAndReadLn) {
  console::OpenHeadless();
  console::PushKeys(std::string("ab\0H", 4));
  EXPECT_TRUE(console::KeyPressed());
  EXPECT_EQ(console::KeysLeft(), 4u);
  EXPECT_EQ(console::ReadKey(), 'a');
  EXPECT_EQ(console::ReadKey(), 'b');
  EXPECT_EQ(console::ReadKey(), 0);
  EXPECT_EQ(console::ReadKey(), 72);
  EXPECT_THROW(console::KeyPressed(), console::ScriptEnd);
  EXPECT_THROW(console::ReadKey(), console::ScriptEnd);

  // Backspace edits the line and the screen; extended keys and control bytes
  // are ignored; Enter moves to the next row.
  console::GotoXY(3, 7);
  console::PushKeys(std::string("12x\b\b3\0K\t\x01\xC9\r", 12));
  EXPECT_EQ(console::ReadLn(), "13\xC9");
  EXPECT_EQ(console::RowText(7), "  13\xC9");
  EXPECT_EQ(Cursor().x, 1);
  EXPECT_EQ(Cursor().y, 8);

  console::PushKeys("\b\bok\r");  // backspace on an empty line does nothing
  EXPECT_EQ(console::ReadLn(), "ok");
  console::PushKeys("abc");
  EXPECT_THROW(console::ReadLn(), console::ScriptEnd);
}

TEST(ConsoleHeadless, ReadLnKeepsAtMost255Bytes) {
  console::OpenHeadless();
  console::PushKeys(std::string(300, 'k') + "\r");
  EXPECT_EQ(console::ReadLn(), std::string(255, 'k'));
  EXPECT_EQ(console::KeysLeft(), 0u);
}

}  // namespace
