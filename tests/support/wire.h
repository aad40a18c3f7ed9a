// SPDX-License-Identifier: MIT
// Bytes on the wire per operator action, through the real output path: a
// whole program (its library) runs in this process on the real terminal
// back end. The terminal is a pseudo-terminal (raw mode is set on it); once
// it is taken over, standard input and output are switched to two pipes, so
// that the caller types keys into one and takes the frames out of the other
// exactly as the terminal would get them. A second thread types each action
// once the program waits for a key again (its thread blocked in poll with no
// timeout, every typed byte read), then takes what was sent meanwhile.
//
// Each action also gets its floor from the screen model before and after it:
// the glyph bytes of the changed cells (a blank changed only in its
// foreground colour, which does not show, is no change) plus the cheapest
// cursor moves and the colour changes they need, each of only what differs
// from the colour in effect (read from the bytes sent before); blanks to the end of a
// row as one erase (and one placement of the cursor
// when it ends elsewhere). A first paint's floor, and a repaint's, is a
// clear plus the non-blank cells. The end of a program also sends the bytes
// that leave the terminal as it was found.
//
// Used by bench/wire_bench.cpp and tests/wire_test.cpp.
#pragma once

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "console/console.h"
#include "console/glyph.h"
#include "console/model.h"
#include "console/sgr.h"
#include "shared/global.h"
#include "support/sgr_state.h"

namespace wire {


struct Snapshot {
  int cols = 0, rows = 0, x = 1, y = 1;
  std::vector<console::Cell> cells;
};

inline Snapshot Take() {
  const console::Model& m = console::ConsoleModel();
  Snapshot s{m.cols, m.rows, m.x, m.y, {}};
  for (int y = 1; y <= m.rows; ++y)
    for (int x = 1; x <= m.cols; ++x) s.cells.push_back(console::ModelAt(m, x, y));
  return s;
}

inline bool IsBlank(console::Cell c) { return c.ch == ' ' || c.ch == 0; }

// The screen right after a clear in the colour most of `like`'s blanks have.
inline Snapshot Cleared(const Snapshot& like) {
  std::map<uint8_t, int> count;
  for (console::Cell c : like.cells)
    if (IsBlank(c)) ++count[c.attr];
  uint8_t attr = 7;
  for (auto [a, n] : count)
    if (n > count[attr]) attr = a;
  Snapshot s{like.cols, like.rows, 1, 1, {}};
  s.cells.assign(like.cells.size(), console::Cell{' ', attr});
  return s;
}

// A blank shows only its background (and blink): its foreground colour does not show.
inline bool Same(console::Cell a, console::Cell b) {
  if (IsBlank(a) && IsBlank(b)) return (a.attr & 0xF0) == (b.attr & 0xF0);
  return a.attr == b.attr && a.ch == b.ch;
}

inline size_t Digits(int n) { return n >= 100 ? 3 : n >= 10 ? 2 : 1; }
inline size_t CupBytes(int x, int y) { return x == 1 && y == 1 ? 3 : 3 + Digits(y) + (x == 1 ? 0 : 1 + Digits(x)); }

// The cheapest cursor move from x0, y0 (x0 0: unknown) to x, y.
inline size_t MoveBytes(int x0, int y0, int x, int y) {
  size_t best = CupBytes(x, y);
  if (x0 > 0 && y0 == y && x == 1) best = 1;                                   // CR
  else if (x0 > 0 && y0 == y && x == x0 - 1) best = 1;                       // BS
  else if (x0 > 0 && y0 == y) best = std::min(best, 3 + (std::abs(x - x0) == 1 ? 0 : Digits(std::abs(x - x0))));  // CUF, CUB
  else if (x0 > 0 && y == y0 + 1 && x == 1) best = 2;                          // CR LF
  return best;
}


// The least a frame from `before` to `after` can send (see the top): per
// run of changed cells a cursor placement unless the cursor stands there
// already, a colour change of what differs wherever a cell's colour differs
// from the one in effect (inEffect at the start, -1: unknown), the glyphs.
inline size_t Floor(const Snapshot& before, const Snapshot& after, int inEffect = -1) {
  using console::SgrBytes;
  size_t bytes = 0;
  int endX = before.x, endY = before.y;  // where the cursor is after the last run
  int attr = inEffect;
  for (int y = 1; y <= after.rows; ++y) {
    for (int x = 1; x <= after.cols;) {
      size_t i = static_cast<size_t>(y - 1) * after.cols + (x - 1);
      if (Same(before.cells[i], after.cells[i])) {
        ++x;
        continue;
      }
      if (x != endX || y != endY) {
        size_t move = MoveBytes(endX, endY, x, y);
        // Or the unchanged cells in between written again in the colour in effect.
        if (endY == y && endX > 0 && endX < x) {
          size_t again = 0;
          for (int gx = endX; gx < x && again < move; ++gx) {
            const console::Cell c = after.cells[static_cast<size_t>(y - 1) * after.cols + (gx - 1)];
            again += c.attr == attr || (IsBlank(c) && (c.attr & 0xF0) == (attr & 0xF0)) ? console::GlyphUtf8(c.ch).size()
                                                                                            : move;
          }
          move = std::min(move, again);
        }
        bytes += move;
      }
      for (; x <= after.cols && !Same(before.cells[i], after.cells[i]); ++x, ++i) {
        // Blanks of one look to the end of the row: an erase to the end of the line.
        int bx = x;
        while (bx <= after.cols && IsBlank(after.cells[i + (bx - x)]) &&
               (after.cells[i + (bx - x)].attr & 0xF0) == (after.cells[i].attr & 0xF0))
          ++bx;
        if (bx > after.cols && after.cols - x + 1 > 3) {
          // Only the background shows in an erase.
          const uint8_t look = static_cast<uint8_t>(attr < 0 ? after.cells[i].attr
                                                             : (attr & 0x0F) | (after.cells[i].attr & 0xF0));
          if (attr < 0 || (after.cells[i].attr & 0xF0) != (attr & 0xF0)) bytes += SgrBytes(look, attr);
          bytes += 3;
          attr = look;
          x = after.cols + 1;
          break;
        }
        if (after.cells[i].attr != attr) bytes += SgrBytes(after.cells[i].attr, attr);
        attr = after.cells[i].attr;
        bytes += console::GlyphUtf8(after.cells[i].ch).size();
      }
      endX = x;
      endY = y;
    }
  }
  if (after.x != endX || after.y != endY) bytes += MoveBytes(endX, endY, after.x, after.y);
  return bytes;
}

struct Action {
  std::string name;     // empty: typed, not reported
  std::string keys;     // as a terminal sends them
  bool repaint = false;  // a whole paint: its floor is that of a first paint
};

// A clear (its colour, ESC[2J) plus the cells that differ from it.
inline size_t PaintFloor(const Snapshot& after) {
  const Snapshot clear = Cleared(after);
  return console::SgrBytes(clear.cells[0].attr) + 4 + Floor(clear, after, clear.cells[0].attr);
}

struct Figure {
  size_t bytes = 0, floor = 0;
};
using Figures = std::map<std::string, Figure>;

[[noreturn]] inline void Die(const char* what) {
  std::fprintf(stderr, "wire: %s\n", what);
  std::abort();
}

// True when thread tid of this process waits in poll() without a timeout.
inline bool WaitsForInput(long tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long nr = -1;
  std::string args[3];
  if (!(in >> nr >> args[0] >> args[1] >> args[2])) return false;
  const long timeout = static_cast<long>(std::stoul(args[2], nullptr, 16));
  return (nr == SYS_poll && static_cast<int>(timeout) == -1) || (nr == SYS_ppoll && timeout == 0);
}

inline int Unread(int fd) {
  int n = 0;
  ioctl(fd, FIONREAD, &n);
  return n;
}

// Waits until the program has read every typed byte and waits for more.
inline void WaitUntilIdle(long tid, int keysIn) {
  for (int i = 0; i < 20000; ++i) {
    if (Unread(keysIn) == 0 && WaitsForInput(tid)) return;
    usleep(500);
  }
  Die("the program did not come back to its key wait within 10 s");
}

inline std::string Drain(int fd) {
  std::string got;
  char buf[65536];
  for (int n = Unread(fd); n > 0; n = Unread(fd)) {
    ssize_t r = read(fd, buf, std::min<size_t>(sizeof buf, static_cast<size_t>(n)));
    if (r <= 0) break;
    got.append(buf, static_cast<size_t>(r));
  }
  return got;
}


// Runs one program session: `firstPaint` names its first screen, then each
// action is typed in turn; the last one ends the program. The figures of
// the named actions.
template <typename Run>
Figures Session(Run run, const std::string& firstPaint, const std::vector<Action>& actions) {
  Figures figures;
  auto Record = [&](const std::string& name, size_t bytes, size_t floor) {
    if (!name.empty()) figures[name] = Figure{bytes, floor};
  };
  int master = -1, slave = -1;
  struct winsize ws = {25, 80, 0, 0};
  if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) Die("openpty");
  const int savedIn = dup(STDIN_FILENO), savedOut = dup(STDOUT_FILENO);
  std::fflush(stdout);
  dup2(slave, STDIN_FILENO);
  dup2(slave, STDOUT_FILENO);
  std::string why;
  if (!console::OpenTerminal(&why)) Die(why.c_str());
  int keys[2], out[2];
  if (pipe(keys) != 0 || pipe(out) != 0) Die("pipe");
  fcntl(out[1], F_SETPIPE_SZ, 1 << 20);  // a frame never waits for this bench
  dup2(keys[0], STDIN_FILENO);
  dup2(out[1], STDOUT_FILENO);
  const long tid = syscall(SYS_gettid);

  std::thread typist([&] {
    sgrstate::State colours;  // the terminal's, from what it was sent
    auto Sent = [&] {
      std::string bytes = Drain(out[0]);
      colours.Feed(bytes);
      return bytes.size();
    };
    WaitUntilIdle(tid, keys[0]);
    Record(firstPaint, Sent(), PaintFloor(Take()));
    for (size_t i = 0; i + 1 < actions.size(); ++i) {
      Snapshot before = Take();
      const int inEffect = colours.Attr();
      if (write(keys[1], actions[i].keys.data(), actions[i].keys.size()) < 0) Die("write");
      WaitUntilIdle(tid, keys[0]);
      const Snapshot after = Take();
      Record(actions[i].name, Sent(), actions[i].repaint ? PaintFloor(after) : Floor(before, after, inEffect));
    }
    const int inEffect = colours.Attr();
    Snapshot before = Take();
    if (write(keys[1], actions.back().keys.data(), actions.back().keys.size()) < 0) Die("write");
    std::string last;
    char buf[65536];
    for (ssize_t r; (r = read(out[0], buf, sizeof buf)) > 0;) last.append(buf, static_cast<size_t>(r));
    Record(actions.back().name, last.size(), Floor(before, Take(), inEffect));
  });
  global::ResetStartState();
  run();
  console::Close();  // the last frame and leaving the terminal
  dup2(savedIn, STDIN_FILENO);
  dup2(savedOut, STDOUT_FILENO);
  close(out[1]);  // the typist reads the end of the last action
  typist.join();
  for (int fd : {savedIn, savedOut, keys[0], keys[1], out[0], master, slave}) close(fd);
  return figures;
}

}  // namespace wire
