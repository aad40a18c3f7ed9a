// SPDX-License-Identifier: MIT
// The field line editor: edits one single-line field in place and returns the
// edited text (Enter) or the initial text (Esc). One implementation serves
// both programs; the caller chooses the output path.
#pragma once

#include <cstdint>
#include <string>

namespace fieldedit {

enum class Output {
  Console,  // straight to the console (protocol editor)
  IoLayer,  // through the Io* output layer, IoUpd where needed (level editor)
};

std::string IString(Output out, std::string value, uint8_t x, uint8_t y, uint8_t width,
                    uint8_t maxLength, uint8_t fg, uint8_t bg);

void ZPosX(Output out, uint8_t column);
void ZBackSp(Output out, uint8_t count, uint8_t ch);

}  // namespace fieldedit
