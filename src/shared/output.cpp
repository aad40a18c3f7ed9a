// SPDX-License-Identifier: MIT
// The console output layer: every character goes to the console in TxtAttr,
// whatever attribute other code left on the console in between.
#include "shared/output.h"

#include "console/console.h"

namespace screen {

uint8_t TxtAttr = 7;

void IoInit() { TxtAttr = console::TextAttr(); }

void IoWriteChar(uint8_t ch) {
  console::SetTextAttr(TxtAttr);
  console::Write(ch);
}

void IoWrite(std::string_view text) {
  for (char c : text) IoWriteChar(static_cast<uint8_t>(c));
  IoUpd();
}

void IoWriteGlyphs(std::string_view text) {
  console::SetTextAttr(TxtAttr);
  console::WriteGlyphs(text);
  IoUpd();
}

// The number of a colour code "00".."15", or -1 when the pair is none.
static int ColourCode(char first, char second) {
  if (first < '0' || first > '1' || second < '0' || second > '9') return -1;
  int n = (first - '0') * 10 + (second - '0');
  return n <= 15 ? n : -1;
}

// "|nn" with nn in 00..15 selects foreground nn on black; any other pair after
// "|" is printed as it stands; an unfinished code at the end is dropped.
void IoCWrite(std::string_view text) {
  int state = 0;  // 0 plain text, 1 after "|", 2 one code character read
  char first = 0;
  for (char c : text) {
    if (c == '|') {
      state = 1;
    } else if (state == 0) {
      IoWriteChar(static_cast<uint8_t>(c));
    } else if (state == 1) {
      first = c;
      state = 2;
    } else {
      int code = ColourCode(first, c);
      if (code >= 0) {
        IoTextAttr(static_cast<uint8_t>(code));
      } else {
        const char raw[3] = {'|', first, c};
        IoWrite(std::string_view(raw, 3));
      }
      state = 0;
    }
  }
  IoUpd();
}

void IoTextColor(uint8_t color) {
  if (color == (TxtAttr & 0x0F)) return;
  TxtAttr = static_cast<uint8_t>((TxtAttr & 0xF0) + color);
  console::SetTextAttr(static_cast<uint8_t>((console::TextAttr() & 0xF0) + color));
}

void IoTextBackground(uint8_t color) {
  if (color == (TxtAttr >> 4)) return;
  TxtAttr = static_cast<uint8_t>(color * 16 + (TxtAttr & 0x0F));
  console::SetTextAttr(static_cast<uint8_t>(color * 16 + (console::TextAttr() & 0x0F)));
}

void IoTextAttr(uint8_t attr) {
  TxtAttr = attr;
  console::SetTextAttr(attr);
}

void IoGotoXY(uint8_t x, uint8_t y) { console::GotoXY(x, y); }
uint8_t IoWhereX() { return static_cast<uint8_t>(console::WhereX()); }
uint8_t IoWhereY() { return static_cast<uint8_t>(console::WhereY()); }
void IoClrScr() { console::ClrScr(); }
void IoClrEol() { console::ClrEol(); }

// Output reaches the console model at once; this marks the frame due (the
// terminal shows it before the next wait, or within 16 ms).
void IoUpd() { console::Flush(); }

}  // namespace screen
