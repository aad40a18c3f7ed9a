// SPDX-License-Identifier: MIT
// State of the ANSI driver (kept, not consulted by these programs).
#pragma once

#include <cstdint>
#include <string>

namespace ansidrv {

extern bool High;
extern bool Blink;
extern uint8_t AnsiSaveX;
extern uint8_t AnsiSaveY;
extern uint8_t AnsiEsc;
extern std::string AnsiCode;

void AnsiReset();  // the values above, then FxReset
void FxReset();    // global::FxStage := -1

}  // namespace ansidrv
