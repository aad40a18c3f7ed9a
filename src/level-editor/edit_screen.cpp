// The level edit screen: one level at a time, fourteen labelled rows, and
// single-key commands to step, jump, edit a field in place, or leave.
#include <string>

#include "console/console.h"
#include "level-editor/program.h"
#include "shared/fieldedit.h"
#include "shared/output.h"
#include "shared/strproc.h"

namespace leveledit {

namespace {

enum class Kind : uint8_t { None, Text, Signed16, Unsigned16, Unsigned8 };

struct Row {
  char key;  // the command that edits the row's field; 0 for none
  const char* label;
  Kind kind;
  uint8_t width;  // edit width and maximum length
};

constexpr uint8_t kFirstRow = 2;
constexpr uint8_t kValueColumn = 24;
constexpr uint8_t kCommandRow = 16;

// Screen rows 2 to 15, in order.
constexpr Row kRows[] = {
    {'1', "1] Description       :", Kind::Text, 30},
    {'2', "2] User Note         :", Kind::Text, 30},
    {'3', "3] Daily time limit  :", Kind::Signed16, 4},
    {'4', "4] Time limit p/Call :", Kind::Signed16, 4},
    {'5', "5] Max calls per day :", Kind::Unsigned8, 3},
    {'6', "6] Starting menu     :", Kind::Text, 8},
    {'7', "7] File points       :", Kind::Unsigned16, 4},
    {'8', "8] Max daily D/Ls    :", Kind::Unsigned16, 4},
    {'9', "9] Max daily D/L KBs :", Kind::Unsigned16, 4},
    {'A', "A] File ratio        :", Kind::Unsigned8, 3},
    {'B', "B] Post/Call ratio   :", Kind::Unsigned8, 3},
    {0, "C] Toggles           :", Kind::None, 0},
    {'D', "D] Max timebank daily:", Kind::Unsigned8, 3},
    {'E', "E] Max timebank      :", Kind::Unsigned8, 3},
};
constexpr int kRowCount = sizeof kRows / sizeof kRows[0];

uint8_t RowOf(int index) { return static_cast<uint8_t>(kFirstRow + index); }

std::string TextOf(const TLevelRec& r, uint8_t y) {
  switch (y) {
    case 2: return r.Description.Get();
    case 3: return r.UserNote.Get();
    case 7: return r.StartMenu.Get();
    default: return {};
  }
}

void SetText(TLevelRec& r, uint8_t y, const std::string& text) {
  switch (y) {
    case 2: r.Description.Set(text); break;
    case 3: r.UserNote.Set(text); break;
    case 7: r.StartMenu.Set(text); break;
    default: break;
  }
}

int32_t NumberOf(const TLevelRec& r, uint8_t y) {
  switch (y) {
    case 4: return r.DailyTime.Get();
    case 5: return r.CallTime.Get();
    case 6: return r.MaxCalls;
    case 8: return r.FilePoints.Get();
    case 9: return r.MaxDLs.Get();
    case 10: return r.MaxDLKB.Get();
    case 11: return r.FileRatio;
    case 12: return r.PostRatio;
    case 14: return r.MaxBankDaily;
    case 15: return r.MaxBank;
    default: return 0;
  }
}

void SetNumber(TLevelRec& r, uint8_t y, int32_t v) {
  switch (y) {
    case 4: r.DailyTime.Set(static_cast<int16_t>(v)); break;
    case 5: r.CallTime.Set(static_cast<int16_t>(v)); break;
    case 6: r.MaxCalls = static_cast<uint8_t>(v); break;
    case 8: r.FilePoints.Set(static_cast<uint16_t>(v)); break;
    case 9: r.MaxDLs.Set(static_cast<uint16_t>(v)); break;
    case 10: r.MaxDLKB.Set(static_cast<uint16_t>(v)); break;
    case 11: r.FileRatio = static_cast<uint8_t>(v); break;
    case 12: r.PostRatio = static_cast<uint8_t>(v); break;
    case 14: r.MaxBankDaily = static_cast<uint8_t>(v); break;
    case 15: r.MaxBank = static_cast<uint8_t>(v); break;
    default: break;
  }
}

bool InRange(Kind kind, int32_t v) {
  switch (kind) {
    case Kind::Signed16: return v >= -32768 && v <= 32767;
    case Kind::Unsigned16: return v >= 0 && v <= 65535;
    case Kind::Unsigned8: return v >= 0 && v <= 255;
    default: return false;
  }
}

std::string ValueText(const TLevelRec& r, int index) {
  uint8_t y = RowOf(index);
  switch (kRows[index].kind) {
    case Kind::None: return {};
    case Kind::Text: return TextOf(r, y);
    default: return strproc::Long2Str(NumberOf(r, y));
  }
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
// included); a number outside its field's range is refused.
void EditField(TLevelRec& r, int index) {
  const Row& row = kRows[index];
  uint8_t y = RowOf(index);
  if (row.kind == Kind::Text) {
    std::string old = TextOf(r, y);
    std::string text = fieldedit::IString(fieldedit::Output::IoLayer, old, kValueColumn, y, row.width, row.width, 7, 1);
    if (text != old) SetText(r, y, text);
    return;
  }
  std::string shown = strproc::Long2Str(NumberOf(r, y));
  std::string text = fieldedit::IString(fieldedit::Output::IoLayer, shown, kValueColumn, y, row.width, row.width, 7, 1);
  int32_t v = strproc::Str2Long(text);  // a text that is no number gives 0
  if (InRange(row.kind, v)) SetNumber(r, y, v);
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

uint8_t UpCase(uint8_t key) { return key >= 'a' && key <= 'z' ? static_cast<uint8_t>(key - 'a' + 'A') : key; }

}  // namespace

void LevEdit() {
  bool done = false;
  screen::IoClrScr();
  uint8_t level = 1;
  bool redraw = true;
  DrawLabels();
  while (!done) {
    if (redraw) {
      DrawLevel(level);
      redraw = false;
    }
    // A cursor key's leading 0 counts as no key; its scan code comes next.
    uint8_t key = UpCase(console::KeyPressed() ? console::ReadKey() : 0);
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
      case 'Q': case 27: done = true; break;
      default: redraw = false; break;
    }
  }
  screen::IoClrScr();
  ShowMenu();
}

}  // namespace leveledit
