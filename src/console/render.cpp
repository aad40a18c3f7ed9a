// SPDX-License-Identifier: MIT
// The diff renderer. Only the model's changed rows are compared with what the
// terminal shows; blanks that differ only in their foreground colour, which
// does not show, count as the same. In a row, a run of blanks of one look up
// to the end of the row goes out as erase-to-end-of-line in their colours;
// every other changed cell gets the cheapest cursor move from where the
// terminal's cursor is, an SGR of what differs from the attribute in effect
// (when it differs), and its glyph. A full paint, or a frame that changes a
// quarter of the rows or more where starting from a blank screen costs
// less, starts with erase-in-display. After a glyph in the last column the
// cursor position is taken as unknown (terminals differ in how they hold a
// pending wrap), so the next move is absolute; the screen's last cell is
// written with automatic margins off, so no terminal scrolls.
#include "console/render.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "console/glyph.h"
#include "console/notice.h"
#include "console/sgr.h"

namespace console {

namespace {

constexpr char kHideCursor[] = "\x1b[?25l";
constexpr char kShowCursor[] = "\x1b[?25h";
constexpr char kEraseLine[] = "\x1b[K";
constexpr char kEraseDisplay[] = "\x1b[2J";

// Fewer changed blanks than this at the end of a row are cheaper as cells.
constexpr int kEraseLineFrom = 3;
// The rough price of a cursor move and of an SGR, for choosing erase-in-display.
constexpr size_t kMoveCost = 6;
constexpr size_t kSgrCost = 11;
// A frame up to this many bytes is taken to reach the terminal whole.
constexpr size_t kOnePieceFrame = 64;

void AppendCsi(std::string& out, int n, char final) {
  out += "\x1b[";
  if (n != 1) AppendDecimal(out, n);
  out.push_back(final);
}

// CUP to column x, row y, in its shortest form.
void AppendCup(std::string& out, int x, int y) {
  out += "\x1b[";
  if (x != 1 || y != 1) AppendDecimal(out, y);
  if (x != 1) {
    out.push_back(';');
    AppendDecimal(out, x);
  }
  out.push_back('H');
}

size_t Digits(int n) { return n >= 100 ? 3 : n >= 10 ? 2 : 1; }

size_t CupCost(int x, int y) {
  if (x == 1 && y == 1) return 3;
  return 3 + Digits(y) + (x == 1 ? 0 : 1 + Digits(x));
}

size_t RelCost(int n) { return 3 + (n == 1 ? 0 : Digits(n)); }

bool IsBlank(const Cell& c) { return c.ch == ' ' || c.ch == 0; }

// A blank shows its background (and blink) only, never its foreground.
bool SameLookingBlanks(const Cell& a, const Cell& b) {
  return IsBlank(a) && IsBlank(b) && (a.attr & 0xF0) == (b.attr & 0xF0);
}

// Whether each of n cells is a blank (' ' or 0: ch | 0x20 is 0x20) of
// look `look` (attr & 0xF0). The bits that differ are or-ed together, with
// no stop at the first such cell, so the compiler vectorizes the loop.
bool AllBlanksOfLook(const Cell* cells, int n, uint8_t look) {
  uint8_t differ = 0;
  for (int i = 0; i < n; ++i)
    differ |= static_cast<uint8_t>(((cells[i].ch | 0x20) ^ 0x20) | ((cells[i].attr & 0xF0) ^ look));
  return differ == 0;
}

// Cells that look the same on the terminal (byte 0 shows as a blank): a
// screen drawn again in another foreground colour rewrites its text, not
// the blanks around it.
bool Same(const Cell& a, const Cell& b) { return (a.attr == b.attr && a.ch == b.ch) || SameLookingBlanks(a, b); }

// What one Render works on.
struct Frame {
  const Model& m;
  Shown& s;
  std::string& out;
  int cols, rows;  // the part of the model that is painted
  int rowMoves = 0;  // cursor moves sent that change rows
};

size_t ShownIndex(const Shown& s, int x, int y) { return static_cast<size_t>(y - 1) * s.cols + (x - 1); }
const Cell& ShownAt(const Shown& s, int x, int y) { return s.cells[ShownIndex(s, x, y)]; }

// A row's cells lie together, in the model as on the terminal: row[x - 1]
// is cell x.
const Cell* ModelRow(const Model& m, int y) { return &m.cells[ModelIndex(m, 1, y)]; }
const Cell* ShownRow(const Shown& s, int y) { return &s.cells[ShownIndex(s, 1, y)]; }

// Whether the first cols cells of two rows are the very same (then they
// also look the same).
bool SameBytes(const Cell* a, const Cell* b, int cols) {
  return std::memcmp(a, b, static_cast<size_t>(cols) * sizeof(Cell)) == 0;
}

// Whether every cell of a row is the very same as its first (one memcmp of
// the row against itself shifted by a cell): a cleared row is.
bool UniformRow(const Cell* row, int cols) { return SameBytes(row, row + 1, cols - 1); }

// Moves the terminal's cursor forward or back within its row (forward
// perhaps by rewriting the cells in between).
void MoveInRow(Frame& f, int x) {
  Shown& s = f.s;
  if (x == 1) {
    f.out.push_back('\r');
  } else if (x == s.x - 1) {
    f.out.push_back('\b');
  } else if (x < s.x) {
    AppendCsi(f.out, s.x - x, 'D');
  } else {
    // Forward: rewriting the unchanged cells in between can beat CUF.
    size_t cost = 0;
    bool sameAttr = true;
    for (int i = s.x; i < x && sameAttr; ++i) {
      const Cell& c = ModelAt(f.m, i, s.y);
      sameAttr = c.attr == s.attr && Same(c, ShownAt(s, i, s.y));
      cost += GlyphBytes(c.ch).size();
    }
    if (sameAttr && cost <= RelCost(x - s.x) && cost <= CupCost(x, s.y)) {
      for (int i = s.x; i < x; ++i) f.out += GlyphBytes(ModelAt(f.m, i, s.y).ch);
    } else if (RelCost(x - s.x) <= CupCost(x, s.y)) {
      AppendCsi(f.out, x - s.x, 'C');
    } else {
      AppendCup(f.out, x, s.y);
    }
  }
}

// Moves the terminal's cursor to x, y by the cheapest means.
void MoveTo(Frame& f, int x, int y) {
  Shown& s = f.s;
  if (s.x == x && s.y == y) return;
  if (s.y != y) ++f.rowMoves;
  if (s.x > 0 && s.y == y) {
    MoveInRow(f, x);
  } else if (s.x > 0 && y == s.y + 1 && x == 1) {
    f.out += "\r\n";  // never from the bottom row: y is on screen
  } else {
    AppendCup(f.out, x, y);
  }
  s.x = x;
  s.y = y;
}

void UseAttr(Frame& f, uint8_t attr) {
  if (f.s.attr == attr) return;
  AppendSgr(f.out, attr, f.s.attr);
  f.s.attr = attr;
}

// Writes the model's cell x, y at the terminal's cursor.
void PutCell(Frame& f, int x, int y) {
  const Cell& c = ModelAt(f.m, x, y);
  UseAttr(f, c.attr);
  const bool lastCell = x == f.s.cols && y == f.s.rows;
  if (lastCell) f.out += "\x1b[?7l";  // a terminal without delayed wrap would scroll
  f.out += GlyphBytes(c.ch);
  if (lastCell) f.out += "\x1b[?7h";
  f.s.cells[ShownIndex(f.s, x, y)] = c;
  f.s.x = x < f.s.cols ? x + 1 : 0;  // pending wrap: position unknown
}

// The first column of the run of blanks of one look that ends the row
// (cols + 1 when the row does not end in a blank).
int BlankTailStart(const Cell* row, int cols) {
  const Cell& last = row[cols - 1];
  if (!IsBlank(last)) return cols + 1;
  if (UniformRow(row, cols)) return 1;
  int x = cols;
  while (x > 1 && SameLookingBlanks(row[x - 2], last)) --x;
  return x;
}

// Brings row y of the terminal to the model's row y.
void PaintRow(Frame& f, int y) {
  const Cell* row = ModelRow(f.m, y);
  const Cell* shown = ShownRow(f.s, y);
  if (SameBytes(row, shown, f.cols)) return;
  const int tail = BlankTailStart(row, f.cols);
  int firstChangedInTail = 0, changedInTail = 0;
  for (int x = tail; x <= f.cols; ++x) {
    if (Same(row[x - 1], shown[x - 1])) continue;
    if (!firstChangedInTail) firstChangedInTail = x;
    ++changedInTail;
  }
  const bool erase = changedInTail >= kEraseLineFrom;
  const int last = erase ? tail - 1 : f.cols;
  for (int x = 1; x <= last; ++x) {
    if (Same(row[x - 1], shown[x - 1])) continue;
    MoveTo(f, x, y);
    PutCell(f, x, y);
  }
  if (!erase) return;
  const uint8_t attr = row[f.cols - 1].attr;
  MoveTo(f, firstChangedInTail, y);
  UseAttr(f, attr);
  f.out += kEraseLine;
  for (int x = firstChangedInTail; x <= f.s.cols; ++x) f.s.cells[ShownIndex(f.s, x, y)] = Cell{' ', attr};
}

// The look most blank cells of the model have (a background), in the
// attribute most of them have.
uint8_t CommonBlankAttr(const Model& m, int cols, int rows) {
  std::array<int, 256> count{};
  std::array<int, 16> looks{};
  for (int y = 1; y <= rows; ++y) {
    const Cell* row = ModelRow(m, y);
    if (UniformRow(row, cols)) {
      if (IsBlank(row[0])) {
        count[row[0].attr] += cols;
        looks[row[0].attr >> 4] += cols;
      }
      continue;
    }
    for (int x = 0; x < cols; ++x) {
      if (!IsBlank(row[x])) continue;
      ++count[row[x].attr];
      ++looks[row[x].attr >> 4];
    }
  }
  const int look = static_cast<int>(std::max_element(looks.begin(), looks.end()) - looks.begin());
  const auto first = count.begin() + look * 16;
  return static_cast<uint8_t>(std::max_element(first, first + 16) - count.begin());
}

// Roughly what writing the cells before a row's blank tail (which starts
// at column tail) costs where they differ from `have(x)` (x from 0).
template <typename Have>
size_t HeadCost(const Cell* row, int tail, Have have) {
  size_t cost = 0;
  for (int x = 0; x < tail - 1; ++x)
    if (!Same(row[x], have(x))) cost += 1 + (cost == 0 ? kMoveCost + kSgrCost : 0);
  return cost;
}

// Roughly what bringing a row from the terminal's row `shown` to the
// model's row costs. A shown cell looks the same as one of the row's blank
// tail (blanks of one look) when it is a blank of that look.
size_t RowCost(const Cell* row, int cols, const Cell* shown) {
  const int tail = BlankTailStart(row, cols);
  size_t cost = HeadCost(row, tail, [&](int x) { return shown[x]; });
  if (tail <= cols && !AllBlanksOfLook(shown + tail - 1, cols - tail + 1, row[cols - 1].attr & 0xF0))
    cost += kMoveCost + sizeof kEraseLine;
  return cost;
}

// What painting a row on a screen cleared in blank's look costs: the same
// as RowCost from blanks, with the row's blank tail (one look) priced at once.
size_t RowCostFromBlank(const Cell* row, int cols, const Cell& blank) {
  const int tail = BlankTailStart(row, cols);
  size_t cost = HeadCost(row, tail, [&](int) { return blank; });
  if (tail <= cols && !SameLookingBlanks(row[cols - 1], blank)) cost += kMoveCost + sizeof kEraseLine;
  return cost;
}

// Whether starting from a blank screen in attr beats the row-by-row diff
// (the count from blank stops once it costs as much).
bool EraseDisplayPays(const Frame& f, uint8_t attr) {
  size_t diff = 0;
  for (int y = 1; y <= f.rows; ++y) {
    const Cell* row = ModelRow(f.m, y);
    const Cell* shown = ShownRow(f.s, y);
    if (f.m.dirty[static_cast<size_t>(y - 1)] && !SameBytes(row, shown, f.cols))
      diff += RowCost(row, f.cols, shown);
  }
  size_t fromBlank = kSgrCost + sizeof kEraseDisplay;
  const Cell blank{' ', attr};
  for (int y = 1; y <= f.rows && fromBlank < diff; ++y) fromBlank += RowCostFromBlank(ModelRow(f.m, y), f.cols, blank);
  return fromBlank < diff;
}

// Clears the terminal in attr; its cursor position is unknown afterwards
// (some terminals home it, most leave it).
void EraseDisplay(Frame& f, uint8_t attr) {
  UseAttr(f, attr);
  f.out += kEraseDisplay;
  f.s.cells.assign(static_cast<size_t>(f.s.cols) * f.s.rows, Cell{' ', attr});
  f.s.x = 0;
  f.s.y = 0;
}

}  // namespace

static void ShowNotice(Shown& s, int termCols, int termRows, std::string& out) {
  // Automatic margins off while it is written: a line that fills the
  // bottom row must not scroll the notice on terminals without delayed wrap.
  out += "\x1b[0m\x1b[H\x1b[2J\x1b[?7l";
  const std::vector<std::string> lines = NoticeLines(termCols, termRows);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) AppendCup(out, 1, static_cast<int>(i) + 1);
    out += lines[i];
  }
  out += "\x1b[?7h";
  RenderInvalidate(s);
  s.notice = true;
}

void RenderInvalidate(Shown& s) {
  s.valid = false;
  s.x = 0;
  s.y = 0;
  s.attr = -1;
  s.notice = false;
}

void Render(Model& m, Shown& s, int termCols, int termRows, std::string& out) {
  if (termCols != s.cols || termRows != s.rows) {
    RenderInvalidate(s);
    s.cols = termCols;
    s.rows = termRows;
  }
  if (termCols < kNeedCols || termRows < kNeedRows) {
    if (!s.notice) ShowNotice(s, termCols, termRows, out);
    return;
  }
  const size_t start = out.size();
  Frame f{m, s, out, std::min(m.cols, termCols), std::min(m.rows, termRows)};
  const bool all = !s.valid;
  int dirtyRows = 0;
  for (int y = 1; y <= f.rows; ++y) dirtyRows += m.dirty[static_cast<size_t>(y - 1)] ? 1 : 0;
  if (all) {
    s.valid = true;
    EraseDisplay(f, CommonBlankAttr(m, f.cols, f.rows));
  } else if (dirtyRows * 4 >= f.rows) {
    const uint8_t attr = CommonBlankAttr(m, f.cols, f.rows);
    if (EraseDisplayPays(f, attr)) {
      EraseDisplay(f, attr);
      std::fill(m.dirty.begin(), m.dirty.end(), 1);
    }
  }
  if (all || dirtyRows > 0) {
    for (int y = 1; y <= f.rows; ++y) {
      if (all || m.dirty[static_cast<size_t>(y - 1)]) PaintRow(f, y);
    }
  }
  std::fill(m.dirty.begin(), m.dirty.end(), 0);
  MoveTo(f, std::min(m.x, f.cols), std::min(m.y, f.rows));
  // A cursor that jumps from row to row while a frame is painted shows as
  // flicker where the frame reaches the terminal in pieces; one that only
  // moves along a row, or to one other row, does not, nor does a frame so
  // short that it arrives in one piece (one read, one network packet).
  if (f.rowMoves > 1 && out.size() - start > kOnePieceFrame) {
    out.insert(start, kHideCursor);
    out += kShowCursor;
  }
}

}  // namespace console
