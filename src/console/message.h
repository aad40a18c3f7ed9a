// SPDX-License-Identifier: MIT
// One-line messages of the programs (what failed, and why) that wrap onto
// the next rows instead of being cut at the last column.
#pragma once

#include <string_view>

namespace console {

// Clears the screen from row y down (in the current attribute), then writes
// text from column 1 of row y, broken at blanks into rows narrower than the
// screen; a word longer than a row is broken where the row ends (only such
// a row fills the width of Cols() - 1; the blank of a break is dropped). Rows past
// the bottom scroll the screen. Every byte shows as its glyph (a path from
// the INI file moves no cursor). The cursor ends after the last character.
void WriteMessage(int y, std::string_view text);
// How many rows WriteMessage takes for text on this screen.
int MessageRows(std::string_view text);

}  // namespace console
