// SPDX-License-Identifier: MIT
// PC attribute -> SGR. Each change is one complete ESC[0;...m, so nothing of
// the previous attribute survives (a bright foreground on the Linux console
// would otherwise stay bright).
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
}  // namespace

void SetMonochrome(bool on) { gMonochrome = on; }
bool Monochrome() { return gMonochrome; }

void AppendSgr(std::string& out, uint8_t attr) {
  if (gMonochrome) {
    // Without colours a background can only stand out as reverse video.
    out += "\x1b[0";
    if (attr & 0x70) out += ";7";
    if (attr & 0x80) out += ";5";
    out.push_back('m');
    return;
  }
  int fg = attr & 0x0F;
  int bg = (attr >> 4) & 0x07;
  out += "\x1b[0;";
  AppendDecimal(out, (fg & 8 ? 90 : 30) + AnsiColor(fg & 7));
  out.push_back(';');
  AppendDecimal(out, 40 + AnsiColor(bg));
  if (attr & 0x80) out += ";5";
  out.push_back('m');
}

}  // namespace console
