// SPDX-License-Identifier: MIT
// The level edit screen: one level at a time, fourteen labelled rows, and
// single-key commands to step, jump, edit a field in place, or leave.
#include <string>
#include <type_traits>
#include <variant>

#include "console/console.h"
#include "level-editor/program.h"
#include "shared/editor.h"
#include "shared/fieldedit.h"
#include "shared/output.h"
#include "shared/strproc.h"

namespace leveledit {

namespace {

// The field a row edits: a text, a number, or nothing (the toggles row).
using Field = std::variant<std::monostate, Str<30> TLevelRec::*, Str<8> TLevelRec::*, LeI16 TLevelRec::*,
                           LeU16 TLevelRec::*, uint8_t TLevelRec::*>;

struct Row {
  char key;  // the command that edits the row's field; 0 for none
  const char* label;
  Field field;
  uint8_t width;     // edit width and maximum length
  int32_t min, max;  // a number's range (a negative min: the field is signed)
};

constexpr uint8_t kFirstRow = 2;
constexpr uint8_t kValueColumn = 24;
constexpr uint8_t kCommandRow = 16;

constexpr int32_t kI16Min = -32768, kI16Max = 32767, kU16Max = 65535, kU8Max = 255;

// Screen rows 2 to 15, in order.
constexpr Row kRows[] = {
    {'1', "1] Description       :", &TLevelRec::Description, 30, 0, 0},
    {'2', "2] User Note         :", &TLevelRec::UserNote, 30, 0, 0},
    {'3', "3] Daily time limit  :", &TLevelRec::DailyTime, 4, kI16Min, kI16Max},
    {'4', "4] Time limit p/Call :", &TLevelRec::CallTime, 4, kI16Min, kI16Max},
    {'5', "5] Max calls per day :", &TLevelRec::MaxCalls, 3, 0, kU8Max},
    {'6', "6] Starting menu     :", &TLevelRec::StartMenu, 8, 0, 0},
    {'7', "7] File points       :", &TLevelRec::FilePoints, 4, 0, kU16Max},
    {'8', "8] Max daily D/Ls    :", &TLevelRec::MaxDLs, 4, 0, kU16Max},
    {'9', "9] Max daily D/L KBs :", &TLevelRec::MaxDLKB, 4, 0, kU16Max},
    {'A', "A] File ratio        :", &TLevelRec::FileRatio, 3, 0, kU8Max},
    {'B', "B] Post/Call ratio   :", &TLevelRec::PostRatio, 3, 0, kU8Max},
    {0, "C] Toggles           :", std::monostate{}, 0, 0, 0},
    {'D', "D] Max timebank daily:", &TLevelRec::MaxBankDaily, 3, 0, kU8Max},
    {'E', "E] Max timebank      :", &TLevelRec::MaxBank, 3, 0, kU8Max},
};
constexpr int kRowCount = sizeof kRows / sizeof kRows[0];

uint8_t RowOf(int index) { return static_cast<uint8_t>(kFirstRow + index); }

// Reading and storing each kind of field as a number.
int32_t NumberOf(const LeI16& f) { return f.Get(); }
int32_t NumberOf(const LeU16& f) { return f.Get(); }
int32_t NumberOf(uint8_t f) { return f; }
void SetNumber(LeI16& f, int32_t v) { f.Set(static_cast<int16_t>(v)); }
void SetNumber(LeU16& f, int32_t v) { f.Set(static_cast<uint16_t>(v)); }
void SetNumber(uint8_t& f, int32_t v) { f = static_cast<uint8_t>(v); }

template <typename M>
constexpr bool kIsText = std::is_same_v<M, Str<30> TLevelRec::*> || std::is_same_v<M, Str<8> TLevelRec::*>;

std::string ValueText(const TLevelRec& r, int index) {
  return std::visit(
      [&r](auto m) -> std::string {
        using M = decltype(m);
        if constexpr (std::is_same_v<M, std::monostate>) return {};
        else if constexpr (kIsText<M>) return (r.*m).Get();
        else return strproc::Long2Str(NumberOf(r.*m));
      },
      kRows[index].field);
}

void DrawLabels() {
  for (int i = 0; i < kRowCount; ++i) {
    screen::IoGotoXY(2, RowOf(i));
    screen::IoWrite(kRows[i].label);
  }
  screen::IoGotoXY(2, kCommandRow);
  screen::IoWrite("Command : ");
}

void DrawLevel(uint8_t level) {
  const TLevelRec& r = *global::ULevels[level];
  screen::IoGotoXY(1, 1);
  screen::IoWrite("vantrel user level editor    [" + strproc::PadLeft(strproc::Long2Str(level), ' ', 3) + "/255]");
  for (int i = 0; i < kRowCount; ++i) {
    screen::IoGotoXY(kValueColumn, RowOf(i));
    screen::IoClrEol();
    screen::IoWriteGlyphs(ValueText(r, i));  // stored texts are data, never cursor moves
  }
  screen::IoUpd();
  screen::IoGotoXY(2, kCommandRow);
  screen::IoWrite("Command : ");
}

// Edits the field of row `index` in place. A text is stored only when it
// changed, so an untouched record keeps every byte (a damaged length byte
// included); a number outside its row's range is refused.
void EditField(TLevelRec& r, int index) {
  const Row& row = kRows[index];
  std::string old = ValueText(r, index);
  std::string text = fieldedit::IString(fieldedit::Output::IoLayer, old, kValueColumn, RowOf(index), row.width, row.width, 7, 1);
  std::visit(
      [&](auto m) {
        using M = decltype(m);
        if constexpr (std::is_same_v<M, std::monostate>) return;
        else if constexpr (kIsText<M>) {
          if (text != old) (r.*m).Set(text);
        } else {
          int32_t v = strproc::Str2Long(text);  // a text that is no number gives 0
          if (v >= row.min && v <= row.max) SetNumber(r.*m, v);
        }
      },
      row.field);
}

int FieldIndexOf(uint8_t key) {
  for (int i = 0; i < kRowCount; ++i)
    if (kRows[i].key != 0 && static_cast<uint8_t>(kRows[i].key) == key) return i;
  return -1;
}

// Asks for a level number on row 17; anything but 1..255 keeps the level.
uint8_t Jump(uint8_t level) {
  screen::IoWrite("\n\rJump to which level? ");
  int32_t n = strproc::Str2Long(console::ReadLn());
  if (n > 0 && n < 256) level = static_cast<uint8_t>(n);
  screen::IoClrScr();
  DrawLabels();
  screen::IoUpd();
  return level;
}

void Help() {
  editor::ShowHelp("level edit screen", {{"1-9, A, B, D, E", "edit the field of that row"},
                                         {"]", "next level"},
                                         {"[", "previous level"},
                                         {"J", "jump to a level by number"},
                                         {"Q, Esc", "back to the menu"},
                                         {"F1", "this help"}});
}

}  // namespace

void LevEdit() {
  screen::IoClrScr();
  uint8_t level = 1;
  bool redraw = true;
  DrawLabels();
  for (;;) {
    if (redraw) {
      DrawLevel(level);
      redraw = false;
    }
    // A cursor key's leading 0 counts as no key; its scan code comes next.
    uint8_t key = editor::CommandKey();
    if (editor::IsLeaveKey(key)) break;
    if (editor::IsHelpKey(key)) {
      Help();
      continue;
    }
    redraw = true;
    int field = FieldIndexOf(key);
    if (field >= 0) {
      EditField(*global::ULevels[level], field);
      continue;
    }
    switch (key) {
      case ']': if (level < kLevels) ++level; break;
      case '[': if (level > 1) --level; break;
      case 'J': level = Jump(level); break;
      default: redraw = false; break;
    }
  }
  screen::IoClrScr();
  ShowMenu();
}

}  // namespace leveledit
