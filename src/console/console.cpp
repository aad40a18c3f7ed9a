// SPDX-License-Identifier: MIT
// The console's public operations: one model, and either the terminal back
// end or the headless key script behind it.
#include "console/console.h"

#include <algorithm>
#include <deque>

#include "console/keydecode.h"
#include "console/model.h"
#include "console/render.h"
#include "console/sgr.h"
#include "console/term.h"

namespace console {

namespace {

enum class Mode { None, Headless, Terminal };

struct State {
  Mode mode = Mode::None;
  Model model;
  std::deque<Key> keys;
  bool lastWasPrefix = false;  // the last key byte read was 0: a scan code follows
  bool lastWasScanCode = false;  // the last key byte read came after such a 0
  bool takePaste = false;      // a field or prompt is open: pasted text is typed into it
  KeyState headlessInput;      // PushInput's decoder state
};

State& S() {
  static State s = [] {
    State st;
    ModelInit(st.model, 80, 25);
    return st;
  }();
  return s;
}

// A paste goes only into an open field or prompt; elsewhere (screens of
// single-key commands, questions) its characters are dropped.
void DropUntakenPaste(State& s) {
  if (s.takePaste) return;
  while (!s.keys.empty() && s.keys.front().pasted) s.keys.pop_front();
}

}  // namespace

Model& ConsoleModel() { return S().model; }

bool OpenTerminal(std::string* why) {
  State& s = S();
  if (s.mode == Mode::Terminal) return true;
  int cols = 80, rows = 25;
  if (!term::Open(why, &cols, &rows)) return false;
  s.mode = Mode::Terminal;
  s.keys.clear();
  s.lastWasPrefix = false;
  s.lastWasScanCode = false;
  s.takePaste = false;
  // In a window smaller than the screens need, the model keeps their size
  // (the renderer shows a notice), so the program's drawing stays whole for
  // when the window grows again.
  ModelInit(s.model, std::max(cols, kNeedCols), std::max(rows, kNeedRows));
  s.model.attr = 7;
  return true;
}

void OpenHeadless(int cols, int rows) {
  State& s = S();
  if (s.mode == Mode::Terminal) term::Close();
  s.mode = Mode::Headless;
  s.keys.clear();
  s.lastWasPrefix = false;
  s.lastWasScanCode = false;
  s.takePaste = false;
  s.headlessInput = KeyState{};
  ModelInit(s.model, cols, rows);
  s.model.attr = 7;
  SetMonochrome(false);
}

void Close() {
  State& s = S();
  if (s.mode == Mode::Terminal) {
    term::WriteFrame(s.model);
    term::Close();
  }
  s.mode = Mode::None;
}

bool IsHeadless() { return S().mode != Mode::Terminal; }

int Cols() { return S().model.cols; }
int Rows() { return S().model.rows; }

void GotoXY(int x, int y) { ModelGotoXY(S().model, x, y); }
int WhereX() { return S().model.x; }
int WhereY() { return S().model.y; }

uint8_t TextAttr() { return S().model.attr; }
void SetTextAttr(uint8_t attr) { S().model.attr = attr; }

void TextColor(uint8_t color) {
  uint8_t& a = S().model.attr;
  a = static_cast<uint8_t>((a & 0x70) | (color & 0x8F));
}

void TextBackground(uint8_t color) {
  uint8_t& a = S().model.attr;
  a = static_cast<uint8_t>((a & 0x8F) | ((color << 4) & 0x70));
}

void Write(uint8_t ch) { ModelWrite(S().model, ch); }
void Write(std::string_view text) { ModelWrite(S().model, text); }
void WriteGlyphs(std::string_view text) { ModelWriteGlyphs(S().model, text); }

void WriteLn(std::string_view text) {
  ModelWrite(S().model, text);
  ModelWrite(S().model, "\r\n");
}

void LineFeeds(int64_t n) { ModelLineFeeds(S().model, n); }

void ClrScr() { ModelClrScr(S().model); }
void ClrEol() { ModelClrEol(S().model); }

void MarkFrameDue() {
  State& s = S();
  if (s.mode == Mode::Terminal) term::MarkFrameDue(s.model);
}

void Present() {
  State& s = S();
  if (s.mode == Mode::Terminal) term::WriteFrame(s.model);
}

bool KeyPressed() {
  State& s = S();
  DropUntakenPaste(s);
  if (!s.keys.empty()) return true;
  if (s.mode == Mode::Terminal) {
    while (s.keys.empty()) {
      term::WaitForKeys(s.model, s.keys);
      DropUntakenPaste(s);
    }
    return true;
  }
  throw ScriptEnd{};
}

uint8_t ReadKey() {
  State& s = S();
  KeyPressed();
  uint8_t key = s.keys.front().byte;
  s.keys.pop_front();
  // Ctrl-L goes to the program like any key and also repaints the terminal.
  if (key == 12 && !s.lastWasPrefix && s.mode == Mode::Terminal) term::RequestRepaint();
  s.lastWasScanCode = s.lastWasPrefix;
  s.lastWasPrefix = !s.lastWasPrefix && key == 0;
  return key;
}

bool ReadKeyWasScanCode() { return S().lastWasScanCode; }

bool TakePaste(bool on) {
  bool was = S().takePaste;
  S().takePaste = on;
  return was;
}

std::string ReadLn() {
  constexpr size_t kMaxLine = 255;
  std::string line;
  const bool tookPaste = TakePaste(true);
  for (;;) {
    uint8_t key = ReadKey();
    if (key == 0) {
      ReadKey();  // an extended key: drop its scan code too
    } else if (key == 13) {
      TakePaste(tookPaste);
      WriteLn();
      return line;
    } else if (key == 8) {
      if (!line.empty()) {
        line.pop_back();
        Write("\b \b");
      }
    } else if (key >= 32 && key != 127 && line.size() < kMaxLine) {
      line.push_back(static_cast<char>(key));
      Write(key);
    }
  }
}

void PushKeys(std::string_view bytes) {
  for (char c : bytes) S().keys.push_back(Key{static_cast<uint8_t>(c), false});
}

void PushInput(std::string_view bytes) {
  State& s = S();
  std::string pending(bytes);
  std::vector<Key> keys;
  DecodeInput(pending, kSeqWaitMs, KeyConfig{}, s.headlessInput, keys);
  s.keys.insert(s.keys.end(), keys.begin(), keys.end());
}

size_t KeysLeft() { return S().keys.size(); }

Cell CellAt(int x, int y) {
  const Model& m = S().model;
  if (x < 1 || x > m.cols || y < 1 || y > m.rows) return Cell{};
  return ModelAt(m, x, y);
}

std::string RowText(int y) {
  const Model& m = S().model;
  if (y < 1 || y > m.rows) return {};
  std::string row;
  for (int x = 1; x <= m.cols; ++x) row.push_back(static_cast<char>(ModelAt(m, x, y).ch));
  row.erase(row.find_last_not_of(' ') + 1);
  return row;
}

}  // namespace console
