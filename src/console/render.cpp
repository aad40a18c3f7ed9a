// The diff renderer. Cells are compared one by one; a changed cell gets the
// cheapest cursor move from where the terminal's cursor is, an SGR only when
// the attribute differs from the one in effect, and its glyph. After a glyph
// in the last column the cursor position is taken as unknown (terminals
// differ in how they hold a pending wrap), so the next move is absolute.
#include "console/render.h"

#include <algorithm>

#include "console/glyph.h"
#include "console/sgr.h"

namespace console {

namespace {

void AppendNumber(std::string& out, int n) {
  char buf[12];
  int len = 0;
  do {
    buf[len++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (len > 0) out.push_back(buf[--len]);
}

void AppendCsi(std::string& out, int n, char final) {
  out += "\x1b[";
  if (n != 1) AppendNumber(out, n);
  out.push_back(final);
}

// CUP to column x, row y, in its shortest form.
void AppendCup(std::string& out, int x, int y) {
  out += "\x1b[";
  if (x != 1 || y != 1) AppendNumber(out, y);
  if (x != 1) {
    out.push_back(';');
    AppendNumber(out, x);
  }
  out.push_back('H');
}

size_t Digits(int n) { return n >= 100 ? 3 : n >= 10 ? 2 : 1; }

size_t CupCost(int x, int y) {
  if (x == 1 && y == 1) return 3;
  return 3 + Digits(y) + (x == 1 ? 0 : 1 + Digits(x));
}

size_t RelCost(int n) { return 3 + (n == 1 ? 0 : Digits(n)); }

class Painter {
 public:
  Painter(const Model& m, Shown& s, std::string& out) : m_(m), s_(s), out_(out) {}

  // Moves the terminal's cursor to x, y by the cheapest means.
  void MoveTo(int x, int y) {
    if (s_.x == x && s_.y == y) return;
    if (s_.x > 0 && s_.y == y) {
      MoveInRow(x);
    } else if (s_.x > 0 && y == s_.y + 1 && x == 1) {
      out_ += "\r\n";  // never at the bottom row: y is on screen
    } else {
      AppendCup(out_, x, y);
    }
    s_.x = x;
    s_.y = y;
  }

  void SetAttr(uint8_t attr) {
    if (s_.attr == attr) return;
    AppendSgr(out_, attr);
    s_.attr = attr;
  }

  // Writes the model's cell x, y at the terminal's cursor.
  void Put(int x, int y) {
    const Cell& c = ModelAt(m_, x, y);
    SetAttr(c.attr);
    out_ += GlyphUtf8(c.ch);
    s_.cells[Index(x, y)] = c;
    s_.x = x < s_.cols ? x + 1 : 0;  // pending wrap: position unknown
  }

 private:
  size_t Index(int x, int y) const { return static_cast<size_t>(y - 1) * s_.cols + (x - 1); }

  void MoveInRow(int x) {
    if (x == 1) {
      out_.push_back('\r');
    } else if (x < s_.x) {
      AppendCsi(out_, s_.x - x, 'D');
    } else {
      // Forward: rewriting the unchanged cells in between can beat CUF.
      size_t cost = 0;
      bool sameAttr = true;
      for (int i = s_.x; i < x && sameAttr; ++i) {
        const Cell& c = ModelAt(m_, i, s_.y);
        sameAttr = c.attr == s_.attr;
        cost += GlyphUtf8(c.ch).size();
      }
      if (sameAttr && cost <= RelCost(x - s_.x) && cost <= CupCost(x, s_.y)) {
        for (int i = s_.x; i < x; ++i) out_ += GlyphUtf8(ModelAt(m_, i, s_.y).ch);
      } else if (RelCost(x - s_.x) <= CupCost(x, s_.y)) {
        AppendCsi(out_, x - s_.x, 'C');
      } else {
        AppendCup(out_, x, s_.y);
      }
    }
  }

  const Model& m_;
  Shown& s_;
  std::string& out_;
};

void ShowNotice(Shown& s, int termCols, int termRows, std::string& out) {
  std::string text = "This screen needs a terminal of at least " + std::to_string(kNeedCols) + "x" +
                     std::to_string(kNeedRows) + " (now " + std::to_string(termCols) + "x" +
                     std::to_string(termRows) + ")";
  if (text.size() > static_cast<size_t>(termCols)) text.resize(std::max(termCols, 0));
  out += "\x1b[0m\x1b[H\x1b[2J";
  out += text;
  RenderInvalidate(s);
  s.notice = true;
}

}  // namespace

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
  Painter p(m, s, out);
  for (int y = 1; y <= rows; ++y) {
    for (int x = 1; x <= cols; ++x) {
      const Cell& want = ModelAt(m, x, y);
      const Cell& have = s.cells[static_cast<size_t>(y - 1) * termCols + (x - 1)];
      if (!all && want.ch == have.ch && want.attr == have.attr) continue;
      if (!hidden) {
        out += "\x1b[?25l";  // no cursor flying about while painting
        hidden = true;
      }
      p.MoveTo(x, y);
      p.Put(x, y);
    }
  }
  p.MoveTo(std::min(m.x, cols), std::min(m.y, rows));
  if (hidden) out += "\x1b[?25h";
}

}  // namespace console
