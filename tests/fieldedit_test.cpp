// SPDX-License-Identifier: MIT
// The field line editor on the headless console: the result, the cells of
// the field and of the row around it, and the cursor, for both output paths.
#include "shared/fieldedit.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/keys.h"
#include "shared/global.h"
#include "shared/output.h"

using fieldedit::Output;

namespace {

constexpr int kX = 5, kY = 3;       // where the field sits
constexpr uint8_t kFieldAttr = 0x17;  // fg 7 on bg 1
constexpr uint8_t kRowAttr = 0x4E;    // what the rest of the row was painted with

std::string Ext(int scan) { return std::string(1, '\0') + static_cast<char>(scan); }
const std::string kLeft = Ext(keys::kLeft), kRight = Ext(keys::kRight), kDel = Ext(keys::kDelete);
std::string Rep(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

// 45 distinct characters: a..z, A..S.
std::string Letters(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>(i < 26 ? 'a' + i : 'A' + i - 26);
  return s;
}

// A fresh 80x25 console with row kY painted '#' in kRowAttr, so anything the
// editor writes outside its field shows.
void FreshScreen() {
  console::OpenHeadless();
  console::SetTextAttr(kRowAttr);
  console::GotoXY(1, kY);
  console::Write(std::string(80, '#'));
  console::SetTextAttr(7);
  console::GotoXY(1, 1);
  output::IoInit();
  global::HungUp = false;
}

// Runs one edit; nullopt when it was still waiting for a key at the end of
// the script.
std::optional<std::string> Edit(Output out, const std::string& value, int width, int maxLength,
                                const std::string& keys) {
  console::PushKeys(keys);
  try {
    return fieldedit::IString(out, value, kX, kY, static_cast<uint8_t>(width),
                              static_cast<uint8_t>(maxLength), 7, 1);
  } catch (const console::ScriptEnd&) {
    return std::nullopt;
  }
}

std::string FieldText(int width) {
  std::string s;
  for (int x = kX; x < kX + width; ++x) s += static_cast<char>(console::CellAt(x, kY).ch);
  return s;
}

const char* Name(Output out) { return out == Output::Console ? "console" : "io layer"; }

}  // namespace

TEST(IString, Keys) {
  const std::string s45 = Letters(45);
  struct Case {
    const char* name;
    std::string value;
    int width, maxLength;
    std::string keys;
    std::optional<std::string> want;  // nullopt: still editing when the keys ran out
    std::string field;                // the window's cells
    int cursor;                       // cursor cell, counted from the field's first cell
  } cases[] = {
      {"enter on an untouched field", "hello", 10, 10, "\r", "hello", "hello     ", 6},
      {"esc after edits", "hello", 10, 10, "xy\b" + kLeft + "\x1b", "hello", "hello     ", 6},
      {"esc after ctrl-y", "hello", 10, 10, "\x19" "abc\x1b", "hello", "hello     ", 4},
      {"ctrl-y starts a new value", "hello", 10, 10, "\x19" "ab\r", "ab", "ab        ", 3},
      {"ctrl-y then keys act as on an empty field", "hello", 10, 10,
       "\x19" + kLeft + kDel + "\b" + kRight + "z\r", "z", "z         ", 2},
      {"typing in the middle inserts", "abcd", 10, 10, kLeft + kLeft + "X\r", "abXcd",
       "abXcd     ", 4},
      {"backspace in the middle closes the gap", "abcde", 10, 10, kLeft + kLeft + "\b\r", "abde",
       "abde      ", 3},
      {"delete in the middle", "abcde", 10, 10, Rep(kLeft, 3) + kDel + "\r", "abde", "abde      ",
       3},
      {"backspace at the end blanks the last cell", "abcde", 10, 10, "\b\r", "abcd",
       "abcd      ", 5},
      {"backspace at the start, delete at the end", "ab", 10, 10,
       kDel + kRight + Rep(kLeft, 3) + "\b\r", "ab", "ab        ", 1},
      {"delete on the last character", "abcde", 10, 10, kLeft + kDel + "\r", "abcd",
       "abcd      ", 5},
      {"full field: cursor past the window", "abcdefghij", 10, 10, "\r", "abcdefghij",
       "abcdefghij", 11},
      {"full field: ctrl-y blanks every cell", "abcdefghij", 10, 10, "\x19\r", "",
       "          ", 1},
      {"backspace past the window", "abcdefghij", 10, 10, "\b\r", "abcdefghi", "abcdefghi ",
       10},
      {"bytes 128-255 are characters", "", 10, 10, "\x80\xC9\xFF\r", "\x80\xC9\xFF",
       "\x80\xC9\xFF       ", 4},
      {"tab, other control codes and other extended keys (F2) are ignored", "ab", 10, 10,
       "\t\x01\x1f" + Ext(71) + Ext(72) + Ext(79) + Ext(80) + Ext(82) + Ext(60) + "\r", "ab",
       "ab        ", 3},
      {"characters at maxLength are ignored", "", 5, 3, "abcd\r", "abc", "abc  ", 4},
      {"longer than maxLength: shortened, not lengthened", "abcdef", 10, 4, "x\b\b\bxy\r",
       "abcx", "abcx      ", 5},
      {"1-cell field: typing A", "", 1, 1, "A", std::nullopt, "A", 2},
      {"1-cell field: a second character is ignored", "", 1, 1, "AB\r", "A", "A", 2},
      {"1-cell field: backspace blanks the cell", "", 1, 1, "A\b\r", "", " ", 1},
      {"40 characters into a 40-cell field", "", 40, 80, s45.substr(0, 40), std::nullopt,
       s45.substr(0, 40), 41},
      {"45 characters into a 40-cell field", "", 40, 80, s45, std::nullopt, s45.substr(5, 40), 41},
      {"then five Left", "", 40, 80, s45 + Rep(kLeft, 5), std::nullopt, s45.substr(0, 40), 41},
      {"then a sixth Left", "", 40, 80, s45 + Rep(kLeft, 6) + "\r", s45, s45.substr(0, 40), 40},
      {"Right while scrolled moves the window", "", 40, 80, s45 + Rep(kLeft, 5) + kRight + "\r",
       s45, s45.substr(1, 40), 41},
      {"typing into a scrolled window inserts", "", 40, 80, s45 + kLeft + "#\r",
       s45.substr(0, 44) + "#" + s45.substr(44), s45.substr(5, 39) + "#", 41},
      {"backspace in a scrolled window", "", 40, 80, s45 + "\b\r", s45.substr(0, 44),
       s45.substr(4, 40), 41},
      {"esc in a scrolled window keeps the window", "abc", 40, 80, s45 + "\x1b", "abc",
       std::string(40, ' '), 41},
      // A value longer than the window starts with its end in view and the
      // cursor just past the window.
      {"long value: start", "abcdefghijkl", 10, 20, "", std::nullopt, "cdefghijkl", 11},
      {"long value: Left scrolls back", "abcdefghijkl", 10, 20, kLeft + kLeft, std::nullopt,
       "abcdefghij", 11},
      {"long value: third Left moves the cursor", "abcdefghijkl", 10, 20, Rep(kLeft, 3) + "\r",
       "abcdefghijkl", "abcdefghij", 10},
      {"long value: typing scrolls on", "abcdefghijkl", 10, 20, "X\r", "abcdefghijklX",
       "defghijklX", 11},
      {"long value: backspace scrolls back", "abcdefghijkl", 10, 20, "\b\r", "abcdefghijk",
       "bcdefghijk", 11},
      {"long value: right at the end is ignored", "abcdefghijkl", 10, 20, kRight + kDel + "\r",
       "abcdefghijkl", "cdefghijkl", 11},
  };
  for (Output out : {Output::Console, Output::IoLayer}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(Name(out)) + ": " + c.name);
      FreshScreen();
      std::optional<std::string> got = Edit(out, c.value, c.width, c.maxLength, c.keys);
      EXPECT_EQ(got, c.want);
      EXPECT_EQ(FieldText(c.width), c.field);
      for (int x = kX; x < kX + c.width; ++x) EXPECT_EQ(console::CellAt(x, kY).attr, kFieldAttr);
      // Right of the window, the cells a longer old value covered are
      // blanked; the rest of the row is untouched.
      const int oldEnd = kX + static_cast<int>(c.value.size()) - 1;
      for (int x = 1; x <= 80; ++x) {
        if (x >= kX && x < kX + c.width) continue;
        const bool blanked = x >= kX + c.width && x <= oldEnd;
        EXPECT_EQ(console::CellAt(x, kY).ch, blanked ? ' ' : '#') << "column " << x;
        EXPECT_EQ(console::CellAt(x, kY).attr, blanked ? 7 : kRowAttr) << "column " << x;
      }
      EXPECT_EQ(console::WhereX() - kX + 1, c.cursor);
      EXPECT_EQ(console::WhereY(), kY);
      EXPECT_EQ(console::KeysLeft(), 0u);
      // Colour codes are off while editing and on again once the edit ended.
      EXPECT_EQ(global::UsePMci, got.has_value());
      EXPECT_EQ(global::UseMci, got.has_value());
    }
  }
}

// The paths differ in how they leave: the console path sets only the
// console's attribute, the layer path the layer's attribute as well.
TEST(IString, ColourOnLeaving) {
  struct Case {
    Output out;
    const char* keys;
    int wantTxtAttr;
  } cases[] = {
      {Output::Console, "x\r", 0x2A},
      {Output::Console, "x\x1b", 0x2A},
      {Output::IoLayer, "x\r", 7},
      {Output::IoLayer, "x\x1b", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(Name(c.out)) + " " + (c.keys[1] == '\r' ? "enter" : "esc"));
    FreshScreen();
    output::IoTextAttr(0x2A);
    ASSERT_TRUE(Edit(c.out, "ab", 10, 10, c.keys));
    EXPECT_EQ(console::TextAttr(), 7);
    EXPECT_EQ(output::TxtAttr, c.wantTxtAttr);
    // The next plain write shows the colour the edit left.
    console::Write('z');
    EXPECT_EQ(console::CellAt(kX + 3, kY).attr, 7);
  }
}

// Through the layer the field is drawn in TxtAttr: when TxtAttr already has
// the field's colours the setters do nothing, and the console's own attribute
// must not show.
TEST(IString, LayerDrawsInItsOwnAttribute) {
  FreshScreen();
  output::IoTextAttr(0x17);
  console::SetTextAttr(0x25);
  ASSERT_FALSE(Edit(Output::IoLayer, "ab", 6, 6, "c"));
  EXPECT_EQ(output::TxtAttr, 0x17);
  for (int x = kX; x < kX + 6; ++x) EXPECT_EQ(console::CellAt(x, kY).attr, 0x17) << x;
}

// A hang-up ends the edit after the key that was read, with the working value.
TEST(IString, HangUpEndsAfterTheKey) {
  for (Output out : {Output::Console, Output::IoLayer}) {
    SCOPED_TRACE(Name(out));
    FreshScreen();
    global::HungUp = true;
    console::PushKeys("xyz");
    EXPECT_EQ(fieldedit::IString(out, "ab", kX, kY, 10, 10, 7, 1), "abx");
    EXPECT_EQ(console::KeysLeft(), 2u);
    EXPECT_EQ(console::TextAttr(), 7);
    global::HungUp = false;
  }
}

TEST(ZBackSp, BlanksLeftOfTheCursor) {
  for (Output out : {Output::Console, Output::IoLayer}) {
    SCOPED_TRACE(Name(out));
    console::OpenHeadless();
    console::Write("abcdef");
    fieldedit::ZBackSp(out, 2, '.');
    EXPECT_EQ(console::RowText(1), "abcd..");
    EXPECT_EQ(console::WhereX(), 5);
    fieldedit::ZPosX(out, 2);
    EXPECT_EQ(console::WhereX(), 2);
    EXPECT_EQ(console::WhereY(), 1);
  }
}
