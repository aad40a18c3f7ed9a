// SPDX-License-Identifier: MIT
// The renderer: compares what the terminal shows with the model and appends
// to one buffer the bytes that make the terminal show the model (cursor
// moves, SGR changes, erase sequences, changed cells as UTF-8), ending with
// the terminal's cursor at the model's cursor. It never touches a terminal itself, so tests
// and benchmarks drive it into a string.
#pragma once

#include <string>
#include <vector>

#include "console/model.h"

namespace console {

// What the terminal shows, as far as the renderer knows.
struct Shown {
  int cols = 0;             // the terminal's size
  int rows = 0;
  std::vector<Cell> cells;  // cols * rows, meaningful while valid
  bool valid = false;       // false: contents unknown, paint every cell
  int x = 0;                // the terminal's cursor; 0 when unknown
  int y = 0;
  int attr = -1;            // the SGR in effect; -1 when unknown
  bool notice = false;      // the too-small notice is on the screen
};

// The smallest terminal the screens are laid out for.
constexpr int kNeedCols = 80;
constexpr int kNeedRows = 24;

// Forget what the terminal shows: the next Render paints everything.
void RenderInvalidate(Shown& s);

// Appends to out what makes a terminal of termCols x termRows show m, and
// clears m's changed-row marks. In a terminal smaller than kNeedCols x
// kNeedRows, shows a one-line notice instead. One Shown per model: the marks
// tell what changed since the last Render of that model.
void Render(Model& m, Shown& s, int termCols, int termRows, std::string& out);

}  // namespace console
