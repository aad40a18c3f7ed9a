// SPDX-License-Identifier: MIT
// The colours a terminal keeps from the SGR sequences it is sent, read as
// the Linux console reads them, the strictest of the terminals the programs
// support: 90-97 set the foreground and make it bright, 30-37 set the
// foreground and leave brightness as it is, 22 and 0 end it. Used by the
// renderer's tests and the wire figures, so that an SGR the renderer sends
// is read as a terminal would.
#pragma once

#include <string>

namespace sgrstate {

struct State {
  int fg = -1, bg = -1;  // ANSI colour 0-7; -1: the terminal's default
  bool bright = false, blink = false;

  // The PC attribute shown; -1 while a colour is the terminal's default.
  int Attr() const {
    static const int kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    if (fg < 0 || bg < 0) return -1;
    return kAnsiToPc[fg] | (bright ? 8 : 0) | kAnsiToPc[bg] << 4 | (blink ? 0x80 : 0);
  }

  // Applies the parameters of one ESC[...m; false at one it does not know.
  bool Apply(const std::string& params) {
    size_t k = 0;
    do {
      size_t e = params.find(';', k);
      if (e == std::string::npos) e = params.size();
      const std::string p = params.substr(k, e - k);
      if (p.find_first_not_of("0123456789") != std::string::npos || p.size() > 3) return false;
      const int n = p.empty() ? 0 : std::stoi(p);  // an empty parameter is 0
      if (n == 0) *this = State{};
      else if (n == 22) bright = false;
      else if (n == 5) blink = true;
      else if (n == 25) blink = false;
      else if (n >= 30 && n <= 37) fg = n - 30;
      else if (n >= 90 && n <= 97) fg = n - 90, bright = true;
      else if (n >= 40 && n <= 47) bg = n - 40;
      else return false;
      k = e + 1;
    } while (k <= params.size());
    return true;
  }

  // Applies every ESC[...m in bytes (others are skipped).
  void Feed(const std::string& bytes) {
    for (size_t i = bytes.find("\x1b["); i != std::string::npos; i = bytes.find("\x1b[", i + 1)) {
      size_t j = i + 2;
      while (j < bytes.size() && ((bytes[j] >= '0' && bytes[j] <= '9') || bytes[j] == ';')) ++j;
      if (j < bytes.size() && bytes[j] == 'm') Apply(bytes.substr(i + 2, j - i - 2));
    }
  }
};

}  // namespace sgrstate
