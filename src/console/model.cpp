// SPDX-License-Identifier: MIT
// The screen model's write rules: backspace, carriage return, line feed and
// bell move the cursor; every other byte lands in a cell, and the cursor wraps
// after the last column and scrolls the screen at the bottom.
#include "console/model.h"

#include <algorithm>
#include <cstddef>

namespace console {

void ModelInit(Model& m, int cols, int rows) {
  m.cols = std::max(cols, 1);
  m.rows = std::max(rows, 1);
  m.cells.assign(static_cast<size_t>(m.cols) * m.rows, Cell{});
  m.top = 0;
  m.x = 1;
  m.y = 1;
  m.bells = 0;
  ModelMarkAllDirty(m);
}

void ModelMarkAllDirty(Model& m) { m.dirty.assign(static_cast<size_t>(m.rows), 1); }

void ModelResize(Model& m, int cols, int rows) {
  cols = std::max(cols, 1);
  rows = std::max(rows, 1);
  if (cols == m.cols && rows == m.rows) return;
  std::vector<Cell> cells(static_cast<size_t>(cols) * rows, Cell{});
  for (int y = 0; y < std::min(rows, m.rows); ++y) {
    for (int x = 0; x < std::min(cols, m.cols); ++x) {
      cells[static_cast<size_t>(y) * cols + x] = ModelAt(m, x + 1, y + 1);
    }
  }
  m.cells.swap(cells);
  m.top = 0;
  m.cols = cols;
  m.rows = rows;
  m.x = std::min(m.x, cols);
  m.y = std::min(m.y, rows);
  ModelMarkAllDirty(m);
}

// The cell at x, y for writing: its row is marked changed.
static Cell& CellForWrite(Model& m, int x, int y) {
  m.dirty[static_cast<size_t>(y - 1)] = 1;
  return m.cells[ModelIndex(m, x, y)];
}


void ModelGotoXY(Model& m, int x, int y) {
  if (x < 1 || x > m.cols || y < 1 || y > m.rows) return;
  m.x = x;
  m.y = y;
}

// Moves every row up one; the new bottom row is blank in the current
// attribute. The old top row's cells become the bottom row, so a long
// listing costs one row per line, not the whole screen.
static void ScrollUp(Model& m) {
  auto first = m.cells.begin() + static_cast<std::ptrdiff_t>(m.top) * m.cols;
  std::fill(first, first + m.cols, Cell{' ', m.attr});
  m.top = m.top + 1 == m.rows ? 0 : m.top + 1;
  ModelMarkAllDirty(m);
}

static void LineFeed(Model& m) {
  if (m.y < m.rows) {
    ++m.y;
  } else {
    ScrollUp(m);
  }
}

void ModelLineFeeds(Model& m, int64_t n) {
  if (n <= 0) return;
  const int64_t down = std::min<int64_t>(n, m.rows - m.y);
  m.y += static_cast<int>(down);
  const int64_t scrolls = n - down;
  if (scrolls < m.rows) {
    for (int64_t i = 0; i < scrolls; ++i) ScrollUp(m);
    return;
  }
  // Every row has been scrolled off and blanked; the cells are where that
  // many single scrolls would have left them.
  std::fill(m.cells.begin(), m.cells.end(), Cell{' ', m.attr});
  m.top = static_cast<int>((m.top + scrolls) % m.rows);
  ModelMarkAllDirty(m);
}

// Stores each byte of text in the cell at the cursor and advances, wrapping
// after the last column; a row's share of the text at a time.
static void StoreRun(Model& m, std::string_view text) {
  while (!text.empty()) {
    const size_t fit = std::min(text.size(), static_cast<size_t>(m.cols - m.x + 1));
    Cell* cell = &CellForWrite(m, m.x, m.y);  // a row's cells lie side by side
    for (size_t i = 0; i < fit; ++i) cell[i] = Cell{static_cast<uint8_t>(text[i]), m.attr};
    text.remove_prefix(fit);
    if (m.x + static_cast<int>(fit) <= m.cols) {
      m.x += static_cast<int>(fit);
    } else {
      m.x = 1;
      LineFeed(m);
    }
  }
}

static bool MovesTheCursor(uint8_t ch) { return ch == 7 || ch == 8 || ch == 10 || ch == 13; }

void ModelWrite(Model& m, uint8_t ch) {
  switch (ch) {
    case 7:
      ++m.bells;
      return;
    case 8:
      if (m.x > 1) --m.x;
      return;
    case 10:
      LineFeed(m);
      return;
    case 13:
      m.x = 1;
      return;
    default: {
      const char c = static_cast<char>(ch);
      StoreRun(m, std::string_view(&c, 1));
    }
  }
}

void ModelWrite(Model& m, std::string_view text) {
  while (!text.empty()) {
    size_t run = 0;
    while (run < text.size() && !MovesTheCursor(static_cast<uint8_t>(text[run]))) ++run;
    StoreRun(m, text.substr(0, run));
    if (run < text.size()) ModelWrite(m, static_cast<uint8_t>(text[run++]));
    text.remove_prefix(run);
  }
}

void ModelWriteGlyphs(Model& m, std::string_view text) { StoreRun(m, text); }

void ModelClrScr(Model& m) {
  std::fill(m.cells.begin(), m.cells.end(), Cell{' ', m.attr});
  ModelMarkAllDirty(m);
  m.x = 1;
  m.y = 1;
}

void ModelClrEol(Model& m) {
  for (int x = m.x; x <= m.cols; ++x) CellForWrite(m, x, m.y) = Cell{' ', m.attr};
}

}  // namespace console
