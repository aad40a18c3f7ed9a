// The diff renderer. Cells are compared one by one; a changed cell gets the
// cheapest cursor move from where the terminal's cursor is, an SGR only when
// the attribute differs from the one in effect, and its glyph. After a glyph
// in the last column the cursor position is taken as unknown (terminals
// differ in how they hold a pending wrap), so the next move is absolute.
#include "console/render.h"

#include <algorithm>

#include "console/glyph.h"
#include "console/notice.h"
#include "console/sgr.h"

namespace console {

namespace {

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

// What one Render works on.
struct Frame {
  const Model& m;
  Shown& s;
  std::string& out;
};

size_t ShownIndex(const Shown& s, int x, int y) { return static_cast<size_t>(y - 1) * s.cols + (x - 1); }

// Moves the terminal's cursor forward or back within its row.
void MoveInRow(Frame& f, int x) {
  Shown& s = f.s;
  if (x == 1) {
    f.out.push_back('\r');
  } else if (x < s.x) {
    AppendCsi(f.out, s.x - x, 'D');
  } else {
    // Forward: rewriting the unchanged cells in between can beat CUF.
    size_t cost = 0;
    bool sameAttr = true;
    for (int i = s.x; i < x && sameAttr; ++i) {
      const Cell& c = ModelAt(f.m, i, s.y);
      sameAttr = c.attr == s.attr;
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

// Writes the model's cell x, y at the terminal's cursor.
void PutCell(Frame& f, int x, int y) {
  const Cell& c = ModelAt(f.m, x, y);
  if (f.s.attr != c.attr) {
    AppendSgr(f.out, c.attr);
    f.s.attr = c.attr;
  }
  f.out += GlyphBytes(c.ch);
  f.s.cells[ShownIndex(f.s, x, y)] = c;
  f.s.x = x < f.s.cols ? x + 1 : 0;  // pending wrap: position unknown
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

void Render(const Model& m, Shown& s, int termCols, int termRows, std::string& out) {
  if (termCols != s.cols || termRows != s.rows) {
    RenderInvalidate(s);
    s.cols = termCols;
    s.rows = termRows;
  }
  if (termCols < kNeedCols || termRows < kNeedRows) {
    if (!s.notice) ShowNotice(s, termCols, termRows, out);
    return;
  }
  const int cols = std::min(m.cols, termCols);
  const int rows = std::min(m.rows, termRows);
  const bool all = !s.valid;
  if (all) {
    s.cells.assign(static_cast<size_t>(termCols) * termRows, Cell{});
    if (m.cols < termCols || m.rows < termRows) {
      out += "\x1b[0m\x1b[2J";  // the part the model does not cover
      s.attr = -1;
    }
    s.valid = true;
  }
  bool hidden = false;
  Frame f{m, s, out};
  for (int y = 1; y <= rows; ++y) {
    for (int x = 1; x <= cols; ++x) {
      const Cell& want = ModelAt(m, x, y);
      const Cell& have = s.cells[ShownIndex(s, x, y)];
      if (!all && want.ch == have.ch && want.attr == have.attr) continue;
      if (!hidden) {
        out += "\x1b[?25l";  // no cursor flying about while painting
        hidden = true;
      }
      MoveTo(f, x, y);
      PutCell(f, x, y);
    }
  }
  MoveTo(f, std::min(m.x, cols), std::min(m.y, rows));
  if (hidden) out += "\x1b[?25h";
}

}  // namespace console
