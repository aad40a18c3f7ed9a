// SPDX-License-Identifier: MIT
// The key bytes the screens read. An extended key (a cursor key, F1, ...)
// comes as 0 and then its PC scan code, one of these; every other key is
// its own byte.
#pragma once

#include <cstdint>

namespace keys {

enum Scan : uint8_t {
  kShiftTab = 15, kF1 = 59, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10,
  kHome = 71, kUp = 72, kPgUp = 73, kLeft = 75, kCenter = 76, kRight = 77,
  kEnd = 79, kDown = 80, kPgDn = 81, kInsert = 82, kDelete = 83,
  kF11 = 133, kF12 = 134,
};

}  // namespace keys
