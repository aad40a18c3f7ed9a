// SPDX-License-Identifier: MIT
// The screen tests' fixture for both programs: a board with one data file in
// a temporary directory, record images, runs of a whole program on the
// headless console with a key script, and the screen it left.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "support/board.h"

namespace testing_support {

// The bytes of a record as they stand in its file, and back.
template <class Rec>
Bytes Image(const Rec& r) {
  const auto* p = reinterpret_cast<const uint8_t*>(&r);
  return Bytes(p, p + sizeof r);
}

template <class Rec>
Rec FromImage(const Bytes& b, size_t at = 0) {
  Rec r;
  std::memcpy(&r, b.data() + at, sizeof r);
  return r;
}

// b with the bytes from `at` on overwritten by v.
inline void Patch(Bytes& b, size_t at, const Bytes& v) {
  std::copy(v.begin(), v.end(), b.begin() + static_cast<long>(at));
}

// A board (see TempBoard) whose data directory holds `file` with the given
// bytes, or no such file at all.
struct DataBoard {
  TempBoard board;
  std::string dat;
  explicit DataBoard(const std::string& file) : dat(board.DataDir() + file) {}
  DataBoard(const std::string& file, const Bytes& contents) : DataBoard(file) { WriteFile(dat, contents); }
  Bytes File() const { return ReadFile(dat); }
};

// What RunKeys returns when the program asked for a key after its script was
// used up; the screen is then left as it was, for inspection.
constexpr int kKeysUsedUp = -1;

// Runs a whole program (its Run()) once on a fresh headless console with the
// key script, from the start-up state of a new process. Returns its exit
// status, or kKeysUsedUp.
int RunKeys(int (*program)(), std::string_view keys);

std::vector<std::string> ScreenRows();  // every row, trailing blanks cut
std::string ScreenText();               // the same rows, each ended by "\n"
// The text of row y from column x on (trailing blanks cut).
std::string TextFrom(int x, int y);

// The whole screen: every cell, row by row, and the cursor.
struct Cells {
  std::vector<console::Cell> cells;
  int x = 0, y = 0;
};
Cells ScreenCells();

}  // namespace testing_support
