// SPDX-License-Identifier: MIT
// The screen model: cells, cursor and current attribute, with the PC write
// rules. Pure data and functions; the renderer and the headless console both
// work from it.
#pragma once

#include <cstdint>
#include <string_view>
#include <type_traits>
#include <vector>

#include "console/console.h"

namespace console {

static_assert(sizeof(Cell) == 2 && std::is_trivially_copyable_v<Cell>);

struct Model {
  int cols = 0;
  int rows = 0;
  std::vector<Cell> cells;  // rows of cols cells; screen row 1 is cells row `top`
  int top = 0;              // a scroll moves this instead of the cells
  int x = 1;                // cursor column, from 1
  int y = 1;                // cursor row, from 1
  uint8_t attr = 7;         // current attribute
  int bells = 0;            // bells rung since the renderer last looked
  // Per row: changed since the renderer last looked (1) or not (0). The
  // renderer compares only these rows with the terminal and clears them.
  std::vector<uint8_t> dirty;
};

// A blank model of cols x rows (attribute 7), cursor at 1,1.
void ModelInit(Model& m, int cols, int rows);

// New size; the top-left part of the old contents is kept, new cells are
// blank in attribute 7, the cursor is kept inside.
void ModelResize(Model& m, int cols, int rows);

// The cell at x, y (from 1, in range).
inline size_t ModelIndex(const Model& m, int x, int y) {
  int row = y - 1 + m.top;
  if (row >= m.rows) row -= m.rows;
  return static_cast<size_t>(row) * m.cols + (x - 1);
}
inline const Cell& ModelAt(const Model& m, int x, int y) { return m.cells[ModelIndex(m, x, y)]; }

void ModelGotoXY(Model& m, int x, int y);  // ignored when off screen
void ModelWrite(Model& m, uint8_t ch);     // the write rules (see console.h)
void ModelWrite(Model& m, std::string_view text);
void ModelWriteGlyphs(Model& m, std::string_view text);  // every byte into a cell
// The same as n line feeds (bytes 10), in one step however large n is.
void ModelLineFeeds(Model& m, int64_t n);
void ModelClrScr(Model& m);
void ModelClrEol(Model& m);
void ModelMarkAllDirty(Model& m);  // every row to be compared again

// The model behind the console operations (console.h), for driving the
// renderer against a headless console in tests and benchmarks.
Model& ConsoleModel();

}  // namespace console
