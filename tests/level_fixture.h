// Helpers of the level editor's screen tests: distinct record images, a
// board with a levels.dat, and runs of the whole program on the headless
// console.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "level-editor/program.h"
#include "shared/global.h"
#include "support/board.h"
#include "support/wrapped.h"

namespace levelfix {

using testing_support::Bytes;

constexpr size_t kRec = 88;
constexpr size_t kFull = kRec * 255;

inline Bytes Image(const TLevelRec& r) {
  const auto* p = reinterpret_cast<const uint8_t*>(&r);
  return Bytes(p, p + sizeof r);
}

inline TLevelRec FromImage(const Bytes& b, size_t at = 0) {
  TLevelRec r;
  std::memcpy(&r, b.data() + at, sizeof r);
  return r;
}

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

// A board whose data directory holds levels.dat with the given bytes, or
// no levels.dat at all.
struct Board {
  testing_support::TempBoard board;
  std::string dat = board.DataDir() + "levels.dat";
  Board() = default;
  explicit Board(const Bytes& contents) { testing_support::WriteFile(dat, contents); }
  Bytes File() const { return testing_support::ReadFile(dat); }
};

// Runs the whole program once on a fresh headless console. Returns its exit
// status, or -1 when it asked for a key after the script ran out (the screen
// is then left as it was, for inspection).
inline int RunKeys(std::string_view keys) {
  // Each run forms the INI file name afresh, as a new process would.
  global::FileConfigI = ".ini";
  console::OpenHeadless();
  console::PushKeys(keys);
  try {
    return leveledit::Run();
  } catch (const console::ScriptEnd&) {
    std::free(global::Cfg);  // left behind by the interrupted run
    global::Cfg = nullptr;
    return -1;
  }
}

inline Bytes Level(int k) { return Image(*global::ULevels[k]); }

inline std::string ScreenText() {
  std::string all;
  for (int y = 1; y <= console::Rows(); ++y) all += console::RowText(y) + "\n";
  return all;
}

// The text of row y from column x on (trailing blanks cut).
inline std::string TextFrom(int x, int y) {
  std::string row = console::RowText(y);
  return row.size() < static_cast<size_t>(x) ? std::string() : row.substr(static_cast<size_t>(x - 1));
}

// The menu's message, its rows joined into the one line it is.
inline std::string MenuMessage() {
  std::vector<std::string> rows;
  for (int y = leveledit::kMessageRow; y <= console::Rows(); ++y) rows.push_back(console::RowText(y));
  return testing_support::JoinWrapped(rows, static_cast<size_t>(console::Cols() - 1));
}

}  // namespace levelfix
