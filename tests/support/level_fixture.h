// SPDX-License-Identifier: MIT
// The level editor's side of the screen tests' fixture (support/fixture.h):
// level records, a board with a levels.dat, runs of the whole program.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "level-editor/program.h"
#include "shared/global.h"
#include "support/fixture.h"
#include "support/wrapped.h"

namespace levelfix {

using testing_support::Bytes;
using testing_support::kKeysUsedUp;
using testing_support::Patch;
using testing_support::ScreenText;
using testing_support::TextFrom;

constexpr size_t kRec = 88;
constexpr size_t kFull = kRec * 255;

inline Bytes Image(const TLevelRec& r) { return testing_support::Image(r); }
inline TLevelRec FromImage(const Bytes& b, size_t at = 0) { return testing_support::FromImage<TLevelRec>(b, at); }

// n bytes in which every record, and every byte within it, differs from the
// others; length bytes come out as anything from 0 to 255, so damaged ones
// (longer than their field) are among them.
inline Bytes Pattern(size_t n, unsigned seed = 1) {
  Bytes b(n);
  unsigned x = seed * 2654435761u + 12345u;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    b[i] = static_cast<uint8_t>(x >> 16);
  }
  return b;
}

// A level with plain, valid contents (for tests that read the screen).
inline TLevelRec Plain(const std::string& description) {
  TLevelRec r{};
  r.Description.Set(description);
  r.UserNote.Set("note of " + description);
  r.DailyTime.Set(-1234);
  r.CallTime.Set(45);
  r.MaxCalls = 5;
  r.MaxBankDaily = 14;
  r.MaxBank = 15;
  r.StartMenu.Set("MAIN");
  r.FilePoints.Set(65535);
  r.MaxDLs.Set(8);
  r.MaxDLKB.Set(9999);
  r.FileRatio = 10;
  r.PostRatio = 11;
  r.Reserved[0] = 0xA5;
  r.Reserved[1] = 0x5A;
  return r;
}

// levels.dat with level k described as "Level k" and plain values.
inline Bytes NamedTable() {
  Bytes all;
  for (int k = 1; k <= 255; ++k) {
    Bytes r = Image(Plain("Level " + std::to_string(k)));
    all.insert(all.end(), r.begin(), r.end());
  }
  return all;
}

// The table with level k's description set to text, as the editor sets it.
inline Bytes WithDescription(Bytes table, int k, const std::string& text) {
  const size_t at = static_cast<size_t>(k - 1) * kRec;
  TLevelRec r = FromImage(table, at);
  r.Description.Set(text);
  Patch(table, at, Image(r));
  return table;
}

// A board whose data directory holds levels.dat with the given bytes, or
// no levels.dat at all.
struct Board : testing_support::DataBoard {
  Board() : DataBoard("levels.dat") {}
  explicit Board(const Bytes& contents) : DataBoard("levels.dat", contents) {}
};

inline int RunKeys(std::string_view keys) { return testing_support::RunKeys(leveledit::Run, keys); }

// Level k of the table the last run left; empty when the run ended with
// the table freed (a failed load).
inline Bytes Level(int k) { return global::ULevels[k] ? Image(*global::ULevels[k]) : Bytes{}; }

// That whole table, as levels.dat would hold it.
inline Bytes Table() {
  Bytes t;
  for (int k = 1; k <= leveledit::kLevels; ++k) {
    Bytes r = Level(k);
    t.insert(t.end(), r.begin(), r.end());
  }
  return t;
}

// The menu's message, its rows joined into the one line it is.
inline std::string MenuMessage() {
  std::vector<std::string> rows;
  for (int y = leveledit::kMessageRow; y <= console::Rows(); ++y) rows.push_back(console::RowText(y));
  return testing_support::JoinWrapped(rows, static_cast<size_t>(console::Cols() - 1));
}

}  // namespace levelfix
