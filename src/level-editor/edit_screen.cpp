// SPDX-License-Identifier: MIT
// The level edit screen: one level at a time, fourteen labelled rows, and
// single-key commands to step, jump, edit a field in place, or leave.
#include <string>

#include "console/console.h"
#include "level-editor/program.h"
#include "shared/editor.h"
#include "shared/fieldedit.h"
#include "shared/output.h"
#include "shared/strproc.h"

namespace leveledit {

namespace {

constexpr uint8_t kFirstRow = 2;
constexpr uint8_t kLastRow = 15;
constexpr uint8_t kValueColumn = 24;
constexpr uint8_t kCommandRow = 16;
constexpr const char* kTogglesLabel = "C] Toggles           :";  // the row that shows no field

// The field on screen row y; null for the toggles row.
const RecField<TLevelRec>* FieldAt(uint8_t y) {
  for (const RecField<TLevelRec>& f : kFields)
    if (f.screen.key != 0 && f.screen.row == y) return &f;
  return nullptr;
}

std::string ValueText(const TLevelRec& r, const RecField<TLevelRec>& f) {
  return f.kind == FieldKind::Text ? f.text(r, 0) : strproc::Long2Str(f.number(r));
}

void DrawLabels() {
  for (uint8_t y = kFirstRow; y <= kLastRow; ++y) {
    const RecField<TLevelRec>* f = FieldAt(y);
    output::IoGotoXY(2, y);
    output::IoWrite(f ? f->screen.label : kTogglesLabel);
  }
  output::IoGotoXY(2, kCommandRow);
  output::IoWrite("Command : ");
}

void DrawLevel(uint8_t level) {
  const TLevelRec& r = *global::ULevels[level];
  output::IoGotoXY(1, 1);
  output::IoWrite("vantrel user level editor    [" + strproc::PadLeft(strproc::Long2Str(level), ' ', 3) + "/255]");
  for (uint8_t y = kFirstRow; y <= kLastRow; ++y) {
    const RecField<TLevelRec>* f = FieldAt(y);
    output::IoGotoXY(kValueColumn, y);
    output::IoClrEol();
    output::IoWriteGlyphs(f ? ValueText(r, *f) : std::string());  // stored texts are data, never cursor moves
  }
  output::IoUpd();
  output::IoGotoXY(2, kCommandRow);
  output::IoWrite("Command : ");
}

// Edits field f in place. A text is stored only when it changed, so an
// untouched record keeps every byte (a damaged length byte included); a
// number outside its kind's range is refused.
void EditField(TLevelRec& r, const RecField<TLevelRec>& f) {
  const uint8_t width = f.screen.width;
  std::string old = ValueText(r, f);
  std::string text =
      fieldedit::IString(fieldedit::Output::IoLayer, old, kValueColumn, f.screen.row, width, width, 7, 1);
  if (f.kind == FieldKind::Text) {
    if (text != old) f.setText(r, 0, text);
    return;
  }
  int32_t v = strproc::Str2Long(text);  // a text that is no number gives 0
  const FieldRange range = RangeOf(f.kind);
  if (v >= range.lo && v <= range.hi) f.setNumber(r, v);
}

// The field command `key` edits; null for none.
const RecField<TLevelRec>* FieldOfKey(uint8_t key) {
  for (const RecField<TLevelRec>& f : kFields)
    if (f.screen.key != 0 && static_cast<uint8_t>(f.screen.key) == key) return &f;
  return nullptr;
}

// Asks for a level number on row 17; anything but 1..255 keeps the level.
uint8_t Jump(uint8_t level) {
  output::IoWrite("\n\rJump to which level? ");
  int32_t n = strproc::Str2Long(console::ReadLn());
  if (n > 0 && n < 256) level = static_cast<uint8_t>(n);
  output::IoClrScr();
  DrawLabels();
  output::IoUpd();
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
  output::IoClrScr();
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
    if (const RecField<TLevelRec>* f = FieldOfKey(key)) {
      EditField(*global::ULevels[level], *f);
      continue;
    }
    switch (key) {
      case ']': if (level < kLevels) ++level; break;
      case '[': if (level > 1) --level; break;
      case 'J': level = Jump(level); break;
      default: redraw = false; break;
    }
  }
  output::IoClrScr();
  ShowMenu();
}

}  // namespace leveledit
