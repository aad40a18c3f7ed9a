// SPDX-License-Identifier: MIT
// PC attribute -> SGR: the whole attribute after a reset where the one in
// effect is unknown, otherwise only what differs, whichever is shorter.
// SGR 90-97 make the Linux console's foreground bright until SGR 22 or 0
// (a later 30-37 keeps it bright there), so a change from a bright to a
// normal foreground sends 22 first; xterm, tmux, rxvt and PuTTY read 22 as
// "not bold", which they never were.
#include "console/sgr.h"

#include "console/console.h"

namespace console {

void AppendDecimal(std::string& out, int n) {
  char buf[12];
  int len = 0;
  do {
    buf[len++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (len > 0) out.push_back(buf[--len]);
}

namespace {

bool gMonochrome = false;

// Without colours a background can only stand out as reverse video: what
// shows of an attribute then.
int MonochromeLook(int attr) { return (attr & 0x70 ? 1 : 0) | (attr & 0x80 ? 2 : 0); }

int Foreground(int fg) { return (fg & 8 ? 90 : 30) + AnsiColor(fg & 7); }

void AppendWhole(std::string& out, uint8_t attr) {
  if (gMonochrome) {
    out += "\x1b[0";
    if (attr & 0x70) out += ";7";
    if (attr & 0x80) out += ";5";
    out.push_back('m');
    return;
  }
  out += "\x1b[0;";
  AppendDecimal(out, Foreground(attr & 0x0F));
  out.push_back(';');
  AppendDecimal(out, 40 + AnsiColor((attr >> 4) & 0x07));
  if (attr & 0x80) out += ";5";
  out.push_back('m');
}

}  // namespace

void SetMonochrome(bool on) { gMonochrome = on; }
bool Monochrome() { return gMonochrome; }

void AppendSgr(std::string& out, uint8_t attr, int from) {
  if (from == attr) return;
  if (from < 0) return AppendWhole(out, attr);
  if (gMonochrome) {
    if (MonochromeLook(from) != MonochromeLook(attr)) AppendWhole(out, attr);
    return;
  }
  const size_t start = out.size();
  out += "\x1b[";
  auto param = [&](int n) {
    if (out.size() > start + 2) out.push_back(';');
    AppendDecimal(out, n);
  };
  const int fg = attr & 0x0F, oldFg = from & 0x0F;
  if (fg != oldFg) {
    if ((oldFg & 8) && !(fg & 8)) param(22);
    param(Foreground(fg));
  }
  if (((attr ^ from) & 0x70) != 0) param(40 + AnsiColor((attr >> 4) & 0x07));
  if (((attr ^ from) & 0x80) != 0) param(attr & 0x80 ? 5 : 25);
  out.push_back('m');
  const size_t whole = 10 + (attr & 0x80 ? 2 : 0);  // ESC [ 0 ; f f ; b b [; 5] m
  if (out.size() - start <= whole) return;
  out.resize(start);
  AppendWhole(out, attr);
}

size_t SgrBytes(uint8_t attr, int from) {
  std::string s;
  AppendSgr(s, attr, from);
  return s.size();
}

}  // namespace console
