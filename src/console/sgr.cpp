// PC attribute -> SGR. Each change is one complete ESC[0;...m, so nothing of
// the previous attribute survives (a bright foreground on the Linux console
// would otherwise stay bright).
#include "console/sgr.h"

namespace console {

static void AppendNumber(std::string& out, int n) {
  if (n >= 10) out.push_back(static_cast<char>('0' + n / 10));
  out.push_back(static_cast<char>('0' + n % 10));
}

void AppendSgr(std::string& out, uint8_t attr) {
  int fg = attr & 0x0F;
  int bg = (attr >> 4) & 0x07;
  out += "\x1b[0;";
  AppendNumber(out, (fg & 8 ? 90 : 30) + AnsiColor(fg & 7));
  out.push_back(';');
  AppendNumber(out, 40 + AnsiColor(bg));
  if (attr & 0x80) out += ";5";
  out.push_back('m');
}

}  // namespace console
