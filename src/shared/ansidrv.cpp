// SPDX-License-Identifier: MIT
// State of the ANSI driver.
#include "shared/ansidrv.h"

#include "shared/global.h"

namespace ansidrv {

bool High = false;
bool Blink = false;
uint8_t AnsiSaveX = 0;
uint8_t AnsiSaveY = 0;
uint8_t AnsiEsc = 0;
std::string AnsiCode;

void FxReset() { global::FxStage = -1; }

void AnsiReset() {
  High = false;
  Blink = false;
  AnsiSaveX = 1;
  AnsiSaveY = 1;
  AnsiEsc = 0;
  AnsiCode.clear();
  FxReset();
}

}  // namespace ansidrv
