// SPDX-License-Identifier: MIT
// The console output layer on the headless console: colour codes, the
// attribute kept by the layer against the console's own, and what is passed
// through to the console.
#include "shared/output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "support/cases.h"

using namespace screen;

namespace {

// Row 1 as (byte, attribute) pairs from column 1 up to the cursor.
std::vector<std::pair<char, int>> WrittenCells() {
  std::vector<std::pair<char, int>> cells;
  for (int x = 1; x < console::WhereX(); ++x) {
    console::Cell c = console::CellAt(x, 1);
    cells.emplace_back(static_cast<char>(c.ch), c.attr);
  }
  return cells;
}

}  // namespace

TEST(IoCWrite, ColourCodes) {
  using Cells = std::vector<std::pair<char, int>>;
  constexpr int kStart = 0x1E;  // yellow on blue, so a code's black background shows
  struct Case {
    const char* text;
    Cells want;
    int attrAfter;
  } cases[] = {
      {"|07Hello", {{'H', 7}, {'e', 7}, {'l', 7}, {'l', 7}, {'o', 7}}, 7},
      {"|15X|00Y", {{'X', 15}, {'Y', 0}}, 0},
      {"a|09b|10c", {{'a', kStart}, {'b', 9}, {'c', 10}}, 10},
      {"|16", {{'|', kStart}, {'1', kStart}, {'6', kStart}}, kStart},
      {"|7a", {{'|', kStart}, {'7', kStart}, {'a', kStart}}, kStart},
      {"|ab", {{'|', kStart}, {'a', kStart}, {'b', kStart}}, kStart},
      {"|20", {{'|', kStart}, {'2', kStart}, {'0', kStart}}, kStart},
      {"ab|", {{'a', kStart}, {'b', kStart}}, kStart},
      {"ab|1", {{'a', kStart}, {'b', kStart}}, kStart},
      {"||07", {}, 7},
      {"|1|07x", {{'x', 7}}, 7},  // a second "|" drops the code under way
      {"|0|", {}, kStart},
      {"", {}, kStart},
  };
  testing_support::ForEachCase(cases, [](const Case& c) {
    console::OpenHeadless();
    IoTextAttr(kStart);
    IoCWrite(c.text);
    EXPECT_EQ(WrittenCells(), c.want);
    EXPECT_EQ(console::WhereY(), 1);
    EXPECT_EQ(TxtAttr, c.attrAfter);
    EXPECT_EQ(console::TextAttr(), c.attrAfter);
  });
}

// Each step runs an operation after the console's own attribute was set to
// consoleBefore, then checks both attributes.
TEST(IoColours, SettersChangeBothOnlyWhenTheColourDiffers) {
  enum Op { Attr, Color, Background };
  struct Step {
    Op op;
    int arg;
    int consoleBefore;
    int wantTxt;
    int wantConsole;
  } steps[] = {
      {Attr, 23, 0x40, 23, 23},
      {Color, 7, 0x40, 23, 0x40},           // same foreground: console untouched
      {Color, 15, 0x40, 31, 0x4F},          // console keeps its own background
      {Background, 0, 0x2C, 15, 0x0C},      // console keeps its own foreground
      {Background, 0, 0x33, 15, 0x33},      // same background: console untouched
      {Background, 7, 0x01, 0x7F, 0x71},
      {Background, 15, 0x01, 0xFF, 0xF1},   // a full high nibble, as given
      {Attr, 0xFF, 0x07, 0xFF, 0xFF},       // always sets the console, even unchanged
      {Attr, 0xFF, 0x07, 0xFF, 0xFF},
      {Color, 0, 0x9A, 0xF0, 0x90},
  };
  console::OpenHeadless();
  IoInit();
  for (size_t i = 0; i < std::size(steps); ++i) {
    const Step& s = steps[i];
    console::SetTextAttr(static_cast<uint8_t>(s.consoleBefore));
    if (s.op == Attr) IoTextAttr(static_cast<uint8_t>(s.arg));
    if (s.op == Color) IoTextColor(static_cast<uint8_t>(s.arg));
    if (s.op == Background) IoTextBackground(static_cast<uint8_t>(s.arg));
    EXPECT_EQ(TxtAttr, s.wantTxt) << "step " << i;
    EXPECT_EQ(console::TextAttr(), s.wantConsole) << "step " << i;
  }
}

TEST(IoInit, TakesTheConsoleAttribute) {
  console::OpenHeadless();
  console::SetTextAttr(0x5B);
  IoInit();
  EXPECT_EQ(TxtAttr, 0x5B);
}

// Writing uses TxtAttr whatever the console was set to; clearing uses the
// console's attribute as it stands; control bytes are the console's.
TEST(IoWrite, WritesInTxtAttrClearsInConsoleAttr) {
  console::OpenHeadless(20, 5);
  IoTextAttr(0x1F);
  IoGotoXY(3, 2);
  console::SetTextAttr(0x4E);
  IoWrite("ab");
  EXPECT_EQ(console::RowText(2), "  ab");
  EXPECT_EQ(console::CellAt(3, 2).attr, 0x1F);
  EXPECT_EQ(console::CellAt(4, 2).attr, 0x1F);
  EXPECT_EQ(IoWhereX(), 5);
  EXPECT_EQ(IoWhereY(), 2);

  IoWriteChar(8);  // back one cell, nothing erased
  EXPECT_EQ(IoWhereX(), 4);
  EXPECT_EQ(console::RowText(2), "  ab");

  console::SetTextAttr(0x62);
  IoClrEol();
  EXPECT_EQ(console::RowText(2), "  a");
  EXPECT_EQ(IoWhereX(), 4);
  EXPECT_EQ(console::CellAt(4, 2).attr, 0x62);
  EXPECT_EQ(console::CellAt(20, 2).attr, 0x62);
  EXPECT_EQ(console::CellAt(3, 2).attr, 0x1F);

  IoGotoXY(20, 3);  // the last column: the next character goes to the next row
  IoWrite("xy");
  EXPECT_EQ(console::CellAt(20, 3).ch, 'x');
  EXPECT_EQ(console::CellAt(1, 4).ch, 'y');
  EXPECT_EQ(IoWhereX(), 2);
  EXPECT_EQ(IoWhereY(), 4);

  console::SetTextAttr(0x30);
  IoClrScr();
  EXPECT_EQ(IoWhereX(), 1);
  EXPECT_EQ(IoWhereY(), 1);
  EXPECT_EQ(console::RowText(2), "");
  EXPECT_EQ(console::CellAt(1, 1).attr, 0x30);
  EXPECT_EQ(console::CellAt(20, 5).attr, 0x30);
  EXPECT_EQ(TxtAttr, 0x1F);  // clearing leaves the layer's attribute alone
}
