// SPDX-License-Identifier: MIT
// The console output layer of the level editor: keeps the current attribute
// (TxtAttr) and applies it to every character it writes; strings may carry
// colour codes "|00".."|15".
#pragma once

#include <cstdint>
#include <string_view>

namespace screen {

extern uint8_t TxtAttr;

void IoInit();
void IoWriteChar(uint8_t ch);
void IoWrite(std::string_view text);
// Data text: every byte in a cell as its glyph (see console::WriteGlyphs), in TxtAttr.
void IoWriteGlyphs(std::string_view text);
void IoCWrite(std::string_view text);
void IoTextColor(uint8_t color);
void IoTextBackground(uint8_t color);
void IoTextAttr(uint8_t attr);
void IoGotoXY(uint8_t x, uint8_t y);
uint8_t IoWhereX();
uint8_t IoWhereY();
void IoClrScr();
void IoClrEol();
void IoUpd();

}  // namespace screen
