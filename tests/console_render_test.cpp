// SPDX-License-Identifier: MIT
// The diff renderer, checked by a small interpreter of exactly the sequences
// it may emit: after every Render, the interpreted screen must equal the
// model, cell by cell, with the cursor on the model's cursor.
#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "console/glyph.h"
#include "console/model.h"
#include "console/render.h"
#include "console/sgr.h"
#include "support/cases.h"
#include "support/sgr_state.h"

namespace {

using console::Cell;
using console::Model;
using console::Shown;

// A terminal that knows CUP, CUF, CUB, BS, CR, LF, SGR (as the Linux console
// reads it, see support/sgr_state.h), ESC[2J, ESC[K,
// cursor show/hide, automatic margins off/on, BEL and UTF-8 text, with a
// pending wrap in the last column. Anything else, or anything whose effect
// differs between terminals, is an error: text, a relative move or an erase
// while a wrap is pending; LF on the bottom row; anything but CUP after
// ESC[2J (some terminals home the cursor, most do not); a glyph in the last
// cell with automatic margins on (a terminal without delayed wrap scrolls).
struct Term {
  struct Glyph {
    char32_t cp = ' ';
    int attr = -1;  // -1: the terminal's default colours
  };
  int cols, rows;
  std::vector<Glyph> cells;
  int x = 1, y = 1, attr = -1;
  sgrstate::State colours;  // attr is colours.Attr()
  bool pending = false, cursorOn = true, autoWrap = true;
  bool lost = false;  // cursor position unknown until the next CUP
  std::string error;

  Term(int c, int r) : cols(c), rows(r), cells(static_cast<size_t>(c) * r) {}
  Glyph& At(int cx, int cy) { return cells[static_cast<size_t>(cy - 1) * cols + (cx - 1)]; }

  void Fail(const std::string& what) {
    if (error.empty()) error = what;
  }

  void Feed(const std::string& s) {
    size_t i = 0;
    while (i < s.size() && error.empty()) {
      auto c = static_cast<uint8_t>(s[i]);
      if (c == 0x1b) {
        i = Csi(s, i);
      } else if (c == '\r' || c == '\n') {
        if (pending) Fail("CR/LF with a pending wrap");
        if (lost) Fail("CR/LF after ED");
        if (c == '\n' && y == rows) Fail("LF on the bottom row scrolls");
        if (c == '\r') x = 1; else ++y;
        ++i;
      } else if (c == 7) {
        ++i;
      } else if (c == 8) {
        if (pending || lost) Fail("BS with the cursor not known");
        if (x == 1) Fail("BS in column 1");
        --x;
        ++i;
      } else if (c < 0x20 || c == 0x7f) {
        Fail("control byte " + std::to_string(c));
      } else {
        i = Text(s, i);
      }
    }
  }

  size_t Csi(const std::string& s, size_t i) {
    if (i + 1 >= s.size() || s[i + 1] != '[') {
      Fail("ESC without [");
      return s.size();
    }
    size_t j = i + 2;
    while (j < s.size() && ((s[j] >= '0' && s[j] <= '9') || s[j] == ';' || s[j] == '?')) ++j;
    if (j == s.size()) {
      Fail("unfinished CSI");
      return j;
    }
    std::string p = s.substr(i + 2, j - i - 2);
    std::vector<int> n;
    if (p.empty() || p[0] != '?') {
      size_t k = 0;
      while (k <= p.size()) {
        size_t e = p.find(';', k);
        if (e == std::string::npos) e = p.size();
        n.push_back(e == k ? -1 : std::stoi(p.substr(k, e - k)));
        k = e + 1;
      }
    }
    auto arg = [&](size_t k) { return k < n.size() && n[k] > 0 ? n[k] : 1; };
    switch (s[j]) {
      case 'H':
        y = arg(0);
        x = arg(1);
        pending = false;
        lost = false;
        if (x > cols || y > rows) Fail("CUP off screen");
        break;
      case 'C':
      case 'D':
        if (pending) Fail("relative move with a pending wrap");
        if (lost) Fail("relative move after ED");
        x += s[j] == 'C' ? arg(0) : -arg(0);
        if (x < 1 || x > cols) Fail("relative move off the row");
        break;
      case 'm':
        Sgr(p);
        break;
      case 'J':
        if (p != "2") Fail("ED " + p);
        for (auto& g : cells) g = Glyph{' ', attr};
        lost = true;
        break;
      case 'K':
        if (!p.empty()) Fail("EL " + p);
        if (pending || lost) Fail("EL with the cursor not known");
        for (int cx = x; cx <= cols; ++cx) At(cx, y) = Glyph{' ', attr};
        break;
      case 'l':
      case 'h':
        if (p == "?25") cursorOn = s[j] == 'h';
        else if (p == "?7") autoWrap = s[j] == 'h';
        else Fail("mode " + p);
        break;
      default:
        Fail(std::string("CSI final ") + s[j]);
    }
    return j + 1;
  }

  void Sgr(const std::string& p) {
    if (!colours.Apply(p)) return Fail("SGR " + p);
    attr = colours.Attr();
  }

  size_t Text(const std::string& s, size_t i) {
    auto c = static_cast<uint8_t>(s[i]);
    size_t len = c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
    char32_t cp = len == 1 ? c : c & (0x3f >> (len - 1));
    for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<uint8_t>(s[i + k]) & 0x3f);
    if (pending) Fail("text with a pending wrap");
    if (lost) Fail("text after ED");
    if (autoWrap && x == cols && y == rows) Fail("last cell with automatic margins on");
    At(x, y) = Glyph{cp, attr};
    if (x == cols) pending = autoWrap; else ++x;
    return i + len;
  }
};

// Compares the interpreted screen with the model; empty when equal.
std::string Diff(const Term& t, const Model& m) {
  if (!t.error.empty()) return "interpreter: " + t.error;
  for (int y = 1; y <= m.rows; ++y) {
    for (int x = 1; x <= m.cols; ++x) {
      const Cell& c = console::ModelAt(m, x, y);
      const auto& g = t.cells[static_cast<size_t>(y - 1) * t.cols + (x - 1)];
      // A blank's foreground colour does not show: only its background must match.
      const bool blank = g.cp == ' ' && console::GlyphCodePoint(c.ch) == ' ';
      if (g.cp != console::GlyphCodePoint(c.ch) || (blank ? (g.attr & 0xF0) != (c.attr & 0xF0) : g.attr != c.attr)) {
        return "cell " + std::to_string(x) + "," + std::to_string(y);
      }
    }
  }
  if (t.pending || t.lost || t.x != m.x || t.y != m.y) return "cursor";
  if (!t.cursorOn) return "cursor hidden";
  if (!t.autoWrap) return "automatic margins left off";
  return {};
}

// What Render sends for the next frame of m (its own, not appended).
std::string Frame(Model& m, Shown& s, int cols = 80, int rows = 25) {
  std::string out;
  console::Render(m, s, cols, rows, out);
  return out;
}

void RandomEdit(Model& m, std::mt19937& rng) {
  auto pick = [&](int n) { return static_cast<int>(rng() % n); };
  switch (pick(12)) {
    case 0:
      console::ModelClrScr(m);
      break;
    case 1:
      console::ModelClrEol(m);
      break;
    case 2:
    case 3:
      m.attr = static_cast<uint8_t>(rng());
      break;
    case 4:  // a line feed or two at the bottom scrolls everything
      console::ModelGotoXY(m, 1 + pick(m.cols), m.rows);
      console::ModelWrite(m, "\n\n");
      break;
    case 5:  // a run of blanks (or of byte 0, shown as blanks) in some colour
    case 6: {
      console::ModelGotoXY(m, 1 + pick(m.cols), 1 + pick(m.rows));
      const uint8_t blank = pick(3) == 0 ? 0 : ' ';
      for (int i = pick(m.cols + 1); i > 0; --i) console::ModelWrite(m, blank);
      break;
    }
    case 7:  // only the cursor moves
      console::ModelGotoXY(m, 1 + pick(m.cols), 1 + pick(m.rows));
      break;
    default: {
      console::ModelGotoXY(m, 1 + pick(m.cols), 1 + pick(m.rows));
      int len = pick(pick(4) == 0 ? 300 : 12);
      for (int i = 0; i < len; ++i) console::ModelWrite(m, static_cast<uint8_t>(rng()));
    }
  }
}

TEST(Render, RandomModelsAndEdits) {
  for (auto [cols, rows] : {std::pair{80, 25}, {80, 24}, {132, 43}}) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
      SCOPED_TRACE(std::to_string(cols) + "x" + std::to_string(rows) + " seed " + std::to_string(seed));
      std::mt19937 rng(seed);
      Model m;
      console::ModelInit(m, cols, rows);
      for (auto& c : m.cells) c = Cell{static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng())};
      console::ModelGotoXY(m, 1 + rng() % cols, 1 + rng() % rows);
      Shown s;
      Term t(cols, rows);
      for (int round = 0; round < 30; ++round) {
        t.Feed(Frame(m, s, cols, rows));
        ASSERT_EQ(Diff(t, m), "") << "round " << round;
        int edits = 1 + rng() % 6;
        for (int e = 0; e < edits; ++e) RandomEdit(m, rng);
        if (round % 10 == 9) console::RenderInvalidate(s);  // as after Ctrl-L
      }
    }
  }
}

TEST(Render, SendsOnlyWhatChanged) {
  Model m;
  console::ModelInit(m, 80, 25);
  console::ModelWrite(m, "Hello");
  Shown s;
  // A clear in the blanks' colour, the text, the cursor back after it.
  EXPECT_EQ(Frame(m, s), "\x1b[0;37;40m\x1b[2J\x1b[HHello");

  EXPECT_EQ(Frame(m, s), "");  // nothing changed: nothing sent

  console::ModelGotoXY(m, 1, 1);
  console::ModelWrite(m, "Hello");  // the same text again
  EXPECT_EQ(Frame(m, s), "");

  console::ModelGotoXY(m, 10, 3);
  EXPECT_EQ(Frame(m, s), "\x1b[3;10H");  // only the cursor

  console::ModelWrite(m, 'x');
  EXPECT_EQ(Frame(m, s), "x");  // the cursor is already there, and the colour right: no move, no hiding

  console::ModelWrite(m, "\by");  // one move back, then the cursor lands after y by itself
  EXPECT_EQ(Frame(m, s), "\by");

  console::ModelWrite(m, "\n\ra b");  // a prompt on the next row: one move, and a blank already shown
  EXPECT_EQ(Frame(m, s), "\r\na b");
}

// Runs of blanks at the end of a row are erased in their colour; elsewhere
// blanks are cells like any other. The screen's last cell is written with
// automatic margins off.
TEST(Render, EraseSequencesAndTheLastCell) {
  struct Case {
    const char* name;
    int x, y;
    std::string text;  // written at x, y in attribute 0x17, then the cursor to 1,1
    std::string sent;  // the frame, before the cursor's return to 1,1 (too short to hide it)
  };
  const Case cases[] = {
      {"a field's colour to the end of the row", 10, 3, std::string(71, ' '), "\x1b[3;10H\x1b[44m\x1b[K"},
      {"text then blanks in its colour", 1, 5, "ab" + std::string(78, ' '), "\x1b[5H\x1b[44mab\x1b[K"},
      {"two blanks are cheaper as cells", 78, 7, "  ", "\x1b[7;78H\x1b[44m  "},
      {"blanks inside a row", 1, 9, "   x", "\x1b[9H\x1b[44m   x"},
      {"byte 0 is a blank too", 1, 11, std::string(80, '\0'), "\x1b[11H\x1b[44m\x1b[K"},
  };
  testing_support::ForEachCase(cases, [&](const Case& c) {
    Model m;
    console::ModelInit(m, 80, 25);
    Shown s;
    Frame(m, s);  // blank: only the clear
    console::ModelGotoXY(m, c.x, c.y);
    m.attr = 0x17;
    console::ModelWriteGlyphs(m, c.text);
    console::ModelGotoXY(m, 1, 1);
    EXPECT_EQ(Frame(m, s), c.sent + "\x1b[H");
  });
  // The model scrolls when its last cell is written, so only a cell set
  // directly puts a glyph there; a terminal without delayed wrap would
  // scroll on it unless automatic margins are off.
  Model m;
  console::ModelInit(m, 80, 25);
  Shown s;
  Frame(m, s);
  m.cells.back() = Cell{'#', 0x4F};
  m.dirty.back() = 1;
  EXPECT_EQ(Frame(m, s), "\x1b[25;80H\x1b[97;41m\x1b[?7l#\x1b[?7h\x1b[H");
}

// The cursor is hidden while a frame jumps from row to row, unless the
// frame is short enough to reach the terminal in one piece; moves along
// one row never hide it.
TEST(Render, HidesTheCursorOnlyForJumpsBetweenRows) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> at;  // where a 30-cell text goes, in this order
    int x, y;                             // the cursor afterwards
    bool hidden;
  } cases[] = {
      {"two rows and back", {{1, 3}, {1, 9}}, 1, 1, true},
      {"one row, cursor there after", {{1, 3}, {40, 3}}, 72, 3, false},
      {"one row and back, short", {{1, 3}}, 1, 1, false},
  };
  testing_support::ForEachCase(cases, [&](const Case& c) {
    Model m;
    console::ModelInit(m, 80, 25);
    Shown s;
    Frame(m, s);
    for (auto [x, y] : c.at) {
      console::ModelGotoXY(m, x, y);
      console::ModelWrite(m, std::string(c.at.size() > 1 ? 30 : 8, 'x'));
    }
    console::ModelGotoXY(m, c.x, c.y);
    const std::string out = Frame(m, s);
    EXPECT_EQ(out.find("\x1b[?25l") != std::string::npos, c.hidden) << testing::PrintToString(out);
    EXPECT_EQ(out.find("\x1b[?25l") == 0 && out.size() >= 6 && out.substr(out.size() - 6) == "\x1b[?25h", c.hidden);
  });
}

// Only rows marked as changed are compared: a frame after no change is
// empty without looking at the cells, and the marks are cleared.
TEST(Render, ComparesOnlyChangedRows) {
  Model m;
  console::ModelInit(m, 80, 25);
  console::ModelWrite(m, "row one");
  Shown s;
  Frame(m, s);
  EXPECT_EQ(std::count(m.dirty.begin(), m.dirty.end(), 1), 0);

  m.cells[5 * 80] = Cell{'!', 7};  // behind the model's back: row 6 is not marked
  console::ModelGotoXY(m, 1, 3);
  console::ModelWrite(m, "row three");
  std::string out = Frame(m, s);
  EXPECT_EQ(out.find('!'), std::string::npos);
  EXPECT_NE(out.find("row three"), std::string::npos);

  console::ModelMarkAllDirty(m);  // compared again: now it goes out
  EXPECT_NE(Frame(m, s).find('!'), std::string::npos);
}

// A frame that changes most of a screen that is then mostly blank starts
// with a clear instead of blanking every old cell, and then paints the rows
// that did not change as well: the clear took them too.
TEST(Render, EraseDisplayWhenMostOfTheScreenGoes) {
  struct Case {
    const char* name;
    void (*edit)(Model&);
    size_t most;  // bytes sent at most
  } cases[] = {
      {"cleared, then a menu",
       [](Model& m) {
         console::ModelClrScr(m);
         console::ModelWrite(m, "menu");
       },
       40},
      {"rows 2-25 blanked, row 1 kept",
       [](Model& m) {
         for (int y = 2; y <= 25; ++y) {
           console::ModelGotoXY(m, 1, y);
           console::ModelClrEol(m);
         }
         console::ModelGotoXY(m, 1, 2);
       },
       90},  // the clear and row 1 again
  };
  testing_support::ForEachCase(cases, [&](const Case& c) {
    Model m;
    console::ModelInit(m, 80, 25);
    for (int y = 1; y <= 25; ++y) {
      console::ModelGotoXY(m, 1, y);
      console::ModelWrite(m, std::string(60, 'a' + y % 26));
    }
    Shown s;
    Term t(80, 25);
    t.Feed(Frame(m, s));
    c.edit(m);
    const std::string out = Frame(m, s);
    t.Feed(out);
    EXPECT_EQ(Diff(t, m), "");
    EXPECT_NE(out.find("\x1b[2J"), std::string::npos);
    EXPECT_LT(out.size(), c.most) << testing::PrintToString(out);
  });
}

TEST(Render, SmallTerminalShowsANotice) {
  Model m;
  console::ModelInit(m, 80, 25);
  console::ModelWrite(m, "screen");
  Shown s;
  Term big(80, 25);
  big.Feed(Frame(m, s));

  const std::string notice = Frame(m, s, 60, 20);
  EXPECT_NE(notice.find("80x24"), std::string::npos);
  EXPECT_NE(notice.find("60x20"), std::string::npos);
  console::ModelWrite(m, " more");  // the model keeps working
  EXPECT_EQ(Frame(m, s, 60, 20), "");  // the notice is not sent again

  Term t(80, 25);
  for (auto& g : t.cells) g.cp = 'X';  // whatever the notice left
  t.Feed(Frame(m, s));  // big enough again: everything repainted
  EXPECT_EQ(Diff(t, m), "");
}

TEST(Render, GlyphsAndColours) {
  const std::pair<uint8_t, char32_t> glyphs[] = {
      {0, ' '},       {1, 0x263A},   {27, 0x2190},  {31, 0x25BC}, {'A', 'A'},   {127, 0x2302},
      {128, 0x00C7},  {0xB0, 0x2591}, {0xC9, 0x2554}, {0xDB, 0x2588}, {0xE1, 0x00DF},
      {0xE3, 0x03C0}, {0xFF, 0x00A0},
  };
  for (auto [b, cp] : glyphs) EXPECT_EQ(console::GlyphCodePoint(b), cp) << int(b);
  EXPECT_EQ(console::GlyphUtf8(0xC9), "\xe2\x95\x94");
  for (int b = 0; b < 256; ++b) {
    for (char ch : console::GlyphUtf8(static_cast<uint8_t>(b))) {
      auto u = static_cast<uint8_t>(ch);
      EXPECT_FALSE(u < 0x20 || u == 0x7f) << "byte " << b << " shows as a control byte";
    }
  }
  // The way back for every glyph of the upper half.
  for (int b = 128; b < 256; ++b) EXPECT_EQ(console::Cp437FromCodePoint(console::GlyphCodePoint(b)), b);

  const std::pair<uint8_t, const char*> colours[] = {
      {0x07, "\x1b[0;37;40m"}, {0x1E, "\x1b[0;93;44m"}, {0x4F, "\x1b[0;97;41m"},
      {0x71, "\x1b[0;34;47m"}, {0x8C, "\x1b[0;91;40;5m"}, {0x36, "\x1b[0;33;46m"},
      {0x08, "\x1b[0;90;40m"}, {0x25, "\x1b[0;35;42m"},
  };
  for (auto [attr, sgr] : colours) {
    std::string out;
    console::AppendSgr(out, attr);
    EXPECT_EQ(out, sgr) << int(attr);
  }
}

// From a known attribute only what differs goes out, read by the Linux
// console's rules (a bright foreground stays bright until 22 or 0): every
// change from every attribute to every other lands on the new one and is
// never longer than the whole form.
TEST(Glyph, ColourChangesAreDifferences) {
  const struct {
    uint8_t from, to;
    const char* sgr;
  } cases[] = {
      {0x17, 0x14, "\x1b[31m"},     {0x07, 0x47, "\x1b[41m"},     {0x0F, 0x07, "\x1b[22;37m"},
      {0x87, 0x07, "\x1b[25m"},     {0x07, 0x1E, "\x1b[93;44m"},  {0x07, 0x07, ""},
      {0x8F, 0x17, "\x1b[0;37;44m"}, {0x0F, 0x0E, "\x1b[93m"},
  };
  for (const auto& c : cases) {
    std::string out;
    console::AppendSgr(out, c.to, c.from);
    EXPECT_EQ(out, c.sgr) << int(c.from) << " to " << int(c.to);
  }
  for (int from = 0; from < 256; ++from) {
    sgrstate::State start;
    std::string whole;
    console::AppendSgr(whole, static_cast<uint8_t>(from));
    start.Feed(whole);
    ASSERT_EQ(start.Attr(), from);
    for (int to = 0; to < 256; ++to) {
      std::string out;
      console::AppendSgr(out, static_cast<uint8_t>(to), from);
      sgrstate::State t = start;
      t.Feed(out);
      ASSERT_EQ(t.Attr(), to) << from << " to " << to << ": " << testing::PrintToString(out);
      ASSERT_LE(out.size(), console::SgrBytes(static_cast<uint8_t>(to))) << from << " to " << to;
    }
  }
}

// Bytes 32-126 and 128-255 against the C library's own CP437 converter, and
// the way back from its code points.
TEST(Glyph, MatchesTheSystemCp437Converter) {
  iconv_t cd = iconv_open("UTF-32LE", "CP437");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1)) << "no CP437 converter: " << std::strerror(errno);
  for (int b = 32; b < 256; ++b) {
    if (b == 127) continue;  // a control there: shown as a graphic, checked below
    char in = static_cast<char>(b);
    unsigned char out[4] = {};
    char* inPos = &in;
    char* outPos = reinterpret_cast<char*>(out);
    size_t inLeft = 1, outLeft = sizeof out;
    ASSERT_NE(iconv(cd, &inPos, &inLeft, &outPos, &outLeft), static_cast<size_t>(-1)) << "byte " << b;
    ASSERT_EQ(outLeft, 0u) << "byte " << b;
    const char32_t cp = out[0] | out[1] << 8 | out[2] << 16 | static_cast<char32_t>(out[3]) << 24;
    EXPECT_EQ(console::GlyphCodePoint(static_cast<uint8_t>(b)), cp) << "byte " << b;
    EXPECT_EQ(console::Cp437FromCodePoint(cp), b) << "byte " << b;
  }
  iconv_close(cd);
}

// 0 is a blank; 1-31 and 127 are the PC's graphic characters.
TEST(Glyph, ControlRangeShowsThePcGraphics) {
  const char32_t want[32] = {
      0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  //  ☺☻♥♦♣♠•
      0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // ◘○◙♂♀♪♫☼
      0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // ►◄↕‼¶§▬↨
      0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // ↑↓→←∟↔▲▼
  };
  for (int b = 0; b < 32; ++b) EXPECT_EQ(console::GlyphCodePoint(static_cast<uint8_t>(b)), want[b]) << "byte " << b;
  EXPECT_EQ(console::GlyphCodePoint(127), char32_t{0x2302});  // ⌂
}

}  // namespace
