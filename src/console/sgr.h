// SPDX-License-Identifier: MIT
// PC colour attributes as terminal SGR sequences.
#pragma once

#include <cstdint>
#include <string>

namespace console {

// Appends ESC[0;<fg>;<bg>[;5]m for a PC attribute: foreground 30-37, or
// 90-97 for the bright half (never bold), background 40-47, blink as 5.
// Monochrome: ESC[0[;7][;5]m, reverse video (7) for any background but
// black, and no colour.
void AppendSgr(std::string& out, uint8_t attr);

// Whether attributes go out without colour (see console::Monochrome).
void SetMonochrome(bool on);

// Appends n >= 0 in decimal (the numbers of escape sequences).
void AppendDecimal(std::string& out, int n);

// PC colour order (blue = 1, red = 4) to ANSI order (red = 1, blue = 4).
constexpr int AnsiColor(int pc) { return (pc & 2) | ((pc & 1) << 2) | ((pc & 4) >> 2); }

}  // namespace console
