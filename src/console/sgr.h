// SPDX-License-Identifier: MIT
// PC colour attributes as terminal SGR sequences.
#pragma once

#include <cstdint>
#include <string>

namespace console {

// Appends the SGR that turns the attribute in effect, from (-1: unknown),
// into the PC attribute attr: nothing when they are the same; from unknown
// the whole ESC[0;<fg>;<bg>[;5]m (foreground 30-37, or 90-97 for the bright
// half, never bold; background 40-47; blink as 5); otherwise the shorter of
// that and the parameters that differ (22 before a normal foreground after
// a bright one, 25 for blink off). Monochrome: the whole ESC[0[;7][;5]m,
// reverse video (7) for any background but black, and no colour, sent only
// when that differs from the one in effect.
void AppendSgr(std::string& out, uint8_t attr, int from = -1);

// The size of what AppendSgr appends.
size_t SgrBytes(uint8_t attr, int from = -1);

// Whether attributes go out without colour (see console::Monochrome).
void SetMonochrome(bool on);

// Appends n >= 0 in decimal (the numbers of escape sequences).
void AppendDecimal(std::string& out, int n);

// PC colour order (blue = 1, red = 4) to ANSI order (red = 1, blue = 4).
constexpr int AnsiColor(int pc) { return (pc & 2) | ((pc & 1) << 2) | ((pc & 4) >> 2); }

}  // namespace console
