// SPDX-License-Identifier: MIT
// The field line editor. The editor keeps three numbers in step: the cursor
// index in the value, the window start (first character shown) and the
// cursor column in the window (1..width+1, width+1 being the cell just right
// of the window); index = start + column - 1, and the column is width+1
// whenever the window is scrolled.
#include "shared/fieldedit.h"

#include <algorithm>
#include <string_view>

#include "console/console.h"
#include "console/keys.h"
#include "shared/editor.h"
#include "shared/global.h"
#include "shared/output.h"
#include "shared/strproc.h"

namespace fieldedit {

namespace {

constexpr uint8_t kEnter = 13, kEsc = 27, kBackspace = 8, kCtrlY = 25;
using keys::kLeft, keys::kRight, keys::kDelete;

// ---- the two output paths --------------------------------------------------

void GotoXY(Output out, int x, int y) {
  if (out == Output::Console) {
    console::GotoXY(x, y);
  } else if (x >= 1 && x <= 255 && y >= 1 && y <= 255) {
    output::IoGotoXY(static_cast<uint8_t>(x), static_cast<uint8_t>(y));
  }
}

int WhereY(Output out) { return out == Output::Console ? console::WhereY() : output::IoWhereY(); }

// Through the layer character by character: IoWrite would make every piece
// visible on its own, cursor included; Upd() below does that once per step.
void Put(Output out, std::string_view text) {
  if (out == Output::Console) {
    console::Write(text);
  } else {
    for (char c : text) output::IoWriteChar(static_cast<uint8_t>(c));
  }
}

// The value's own bytes: each one a glyph in a cell, whatever it is. The
// layer's path writes in TxtAttr as IoWriteChar does, without a flush.
void PutGlyphs(Output out, std::string_view text) {
  if (out == Output::IoLayer) console::SetTextAttr(output::TxtAttr);
  console::WriteGlyphs(text);
}

void SetColours(Output out, uint8_t fg, uint8_t bg) {
  if (out == Output::Console) {
    console::TextBackground(bg);
    console::TextColor(fg);
  } else {
    output::IoTextBackground(bg);
    output::IoTextColor(fg);
  }
}

// Makes the output visible; the console path is flushed by the key reader.
void Upd(Output out) {
  if (out == Output::IoLayer) output::IoUpd();
}

uint8_t ReadKey(Output out) {
  Upd(out);
  return console::ReadKey();
}

void PosX(Output out, int column) { GotoXY(out, column, WhereY(out)); }

// ---- the editor --------------------------------------------------------------

struct Editor {
  Output out;
  std::string initial;
  std::string work;
  int x, y, width, maxLength;
  uint8_t fg, bg;
  int index = 1;  // where the next character goes, 1..length+1
  int start = 1;  // first character in the window
  int col = 1;    // cursor cell in the window, 1..width+1
};

int Length(const Editor& e) { return static_cast<int>(e.work.size()); }

// The window's text, padded with spaces to exactly width cells.
std::string WindowText(const Editor& e) {
  size_t from = static_cast<size_t>(e.start - 1);
  std::string shown = from < e.work.size() ? e.work.substr(from, static_cast<size_t>(e.width)) : "";
  return strproc::StrResize(shown, static_cast<uint8_t>(e.width));
}

// Draws the window and puts the cursor on its cell. The padded text covers
// every cell of the window, so no separate blanking pass is needed.
void IRedraw(Editor& e) {
  GotoXY(e.out, e.x, e.y);
  SetColours(e.out, e.fg, e.bg);
  PutGlyphs(e.out, WindowText(e));
  PosX(e.out, e.x + e.col - 1);
  Upd(e.out);
}

// The screen showed the whole old value from x on; the part of it right of
// the window is blanked (normal colour), or it would stand beside the
// window's text as if it were part of the value.
void ClearPastWindow(const Editor& e) {
  int from = e.x + e.width;
  int to = std::min(e.x + Length(e) - 1, console::Cols());
  if (e.y == console::Rows() && to == console::Cols()) --to;  // never scroll the screen
  if (from > to) return;
  const uint8_t attr = console::TextAttr();
  console::SetTextAttr(7);
  console::GotoXY(from, e.y);
  console::Write(std::string(static_cast<size_t>(to - from + 1), ' '));
  console::SetTextAttr(attr);
}

// A value longer than the window starts scrolled to its end, cursor just past the window.
void ISInit(Editor& e) {
  global::UsePMci = false;
  global::UseMci = false;
  e.work = e.initial;
  e.index = Length(e) + 1;
  e.start = Length(e) > e.width ? Length(e) - e.width + 1 : 1;
  e.col = e.index - e.start + 1;
  ClearPastWindow(e);
  IRedraw(e);
}

void IScrollRight(Editor& e) {
  if (e.col - 1 > e.width) {
    ++e.start;
    --e.col;
  }
  ++e.index;
  IRedraw(e);
}

void IScrollLeft(Editor& e) {
  if (e.start >= 2) {
    --e.start;
    ++e.col;
  }
  IRedraw(e);
}

void TypeChar(Editor& e, uint8_t c) {
  if (Length(e) >= e.maxLength) return;
  bool append = e.index == Length(e) + 1;
  e.work.insert(e.work.begin() + (e.index - 1), static_cast<char>(c));
  ++e.col;
  if (e.col < e.width) {
    ++e.index;
    if (append) {
      const char ch = static_cast<char>(c);
      PutGlyphs(e.out, std::string_view(&ch, 1));
    } else {
      IRedraw(e);
    }
  } else {
    IScrollRight(e);
  }
}

void Backspace(Editor& e) {
  if (Length(e) == 0 || e.index <= 1) return;
  --e.index;
  e.work.erase(static_cast<size_t>(e.index - 1), 1);
  bool wasLast = e.index == Length(e) + 1;
  --e.col;
  if (e.col < e.width) {
    if (wasLast) {
      ZBackSp(e.out, 1, ' ');
    } else {
      IRedraw(e);
    }
  } else {
    IScrollLeft(e);
  }
}

void ClearField(Editor& e) {
  e.work.clear();
  e.index = 1;
  e.start = 1;
  GotoXY(e.out, e.x, e.y);
  SetColours(e.out, e.fg, e.bg);
  Put(e.out, std::string(static_cast<size_t>(e.width), ' '));
  GotoXY(e.out, e.x, e.y);
  e.col = 1;
}

void MoveLeft(Editor& e) {
  if (e.index <= 1) return;
  if (e.col > 1) --e.col;
  --e.index;
  IScrollLeft(e);
}

void MoveRight(Editor& e) {
  if (e.index > Length(e)) return;
  if (e.col == e.width + 1) {
    ++e.start;
  } else {
    ++e.col;
  }
  IScrollRight(e);
}

void DeleteAtCursor(Editor& e) {
  if (Length(e) == 0 || e.index > Length(e)) return;
  e.work.erase(static_cast<size_t>(e.index - 1), 1);
  IRedraw(e);
}

// Leaves the edit in light grey on black, with colour codes enabled again.
void Leave(Output out) {
  if (out == Output::Console) {
    console::SetTextAttr(7);
  } else {
    output::IoTextAttr(7);
    output::IoUpd();
  }
  global::UsePMci = true;
  global::UseMci = true;
}

void Help() {
  editor::ShowHelp("field", {{"Enter", "keep the text"},
                             {"Esc", "back to the text as it was"},
                             {"Backspace", "remove the character before the cursor"},
                             {"Delete", "remove the character at the cursor"},
                             {"Ctrl-Y", "clear the field"},
                             {"Left, Right", "move the cursor"},
                             {"F1", "this help"}});
}

}  // namespace

std::string IString(Output out, std::string value, uint8_t x, uint8_t y, uint8_t width,
                    uint8_t maxLength, uint8_t fg, uint8_t bg) {
  Editor e{out, strproc::Cut(std::move(value)), {}, x, y, width, maxLength, fg, bg};
  // Pasted text is typed into the field; a paste holds no Enter or Esc.
  const bool tookPaste = console::TakePaste(true);
  ISInit(e);
  for (;;) {
    uint8_t key = ReadKey(out);
    if (key == 0) {
      switch (ReadKey(out)) {
        case kLeft: MoveLeft(e); break;
        case kRight: MoveRight(e); break;
        case kDelete: DeleteAtCursor(e); break;
        case keys::kF1: Help(); break;
        default: break;  // Home, End, Insert, Up, Down, other function keys ...
      }
    } else if (key >= 32) {
      TypeChar(e, key);
    } else if (key == kBackspace) {
      Backspace(e);
    } else if (key == kCtrlY) {
      ClearField(e);
    } else if (key == kEsc) {
      e.work = e.initial;
      IRedraw(e);  // with the window and cursor as they stand
      console::TakePaste(tookPaste);
      Leave(out);
      return e.initial;
    }
    if (key == kEnter || global::HungUp) break;
  }
  console::TakePaste(tookPaste);
  Leave(out);
  return e.work;
}

void ZPosX(Output out, uint8_t column) { PosX(out, column); }

void ZBackSp(Output out, uint8_t count, uint8_t ch) {
  const char seq[3] = {'\b', static_cast<char>(ch), '\b'};
  for (int i = 0; i < count; ++i) Put(out, std::string_view(seq, 3));
}

}  // namespace fieldedit
