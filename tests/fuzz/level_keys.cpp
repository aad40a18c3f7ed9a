// SPDX-License-Identifier: MIT
// Random key streams into the level editor. The input: one byte for the
// file's shape (low 3 bits: missing, short, whole, longer, ...; the rest a
// size within that shape), one byte that seeds the contents (damaged length
// bytes included), then the PC key bytes (at most 1024 are used).
//
// A model of the screens' key grammar (menu: Space/2/P down, 8/H up, Enter
// chooses; edit screen: a field key runs the field editor, ] and [ step, J
// asks for a number, Q or Esc leaves) follows the keys and tells whether
// the run ends, when levels.dat is saved, and which fields of which levels
// may have been edited before the last save. Quit after a field was edited
// since the last save may ask whether to quit without saving (the model
// cannot tell whether the edit changed a byte): then y or Y ends the run,
// any other key (an extended key with its scan code) goes back to the menu
// on quit; so each such quit is a point where the run may end. After the
// run, with "before" the old file's records filled up with zeros to 255:
//   - the run ends (status 0) at one of the model's end points, with the
//     same keys left over, or wants more keys (-1) where the model does;
//   - never saved: nothing was written, and levels.dat is byte for byte as
//     before (or still missing);
//   - saved: the file is max(old length, 255 records) long, the bytes after
//     the 255th record are as before, and a field of a level differs from
//     before only when it was edited before the last save (so the Reserved
//     bytes never change); a changed text has a length within its capacity;
//   - the INI file is as before.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/fuzz_programs.h"
#include "shared/strproc.h"

namespace {

using fuzzprograms::Bytes;
using levelfix::kFull;
using levelfix::kRec;

struct Field {
  char key;  // its command on the edit screen; 0: none
  size_t at, size;
  int capacity;  // for a text: its capacity; 0 for a number
};

constexpr Field kFields[] = {
    {'1', offsetof(TLevelRec, Description), 31, 30}, {'2', offsetof(TLevelRec, UserNote), 31, 30},
    {'3', offsetof(TLevelRec, DailyTime), 2, 0},     {'4', offsetof(TLevelRec, CallTime), 2, 0},
    {'5', offsetof(TLevelRec, MaxCalls), 1, 0},      {'D', offsetof(TLevelRec, MaxBankDaily), 1, 0},
    {'E', offsetof(TLevelRec, MaxBank), 1, 0},       {'6', offsetof(TLevelRec, StartMenu), 9, 8},
    {'7', offsetof(TLevelRec, FilePoints), 2, 0},    {'8', offsetof(TLevelRec, MaxDLs), 2, 0},
    {'9', offsetof(TLevelRec, MaxDLKB), 2, 0},       {'A', offsetof(TLevelRec, FileRatio), 1, 0},
    {'B', offsetof(TLevelRec, PostRatio), 1, 0},     {0, offsetof(TLevelRec, Reserved), 2, 0},
};
// The fields cover the whole record.
static_assert([] {
  size_t at = 0;
  for (const Field& f : kFields) at = f.at == at ? at + f.size : 0;
  return at == sizeof(TLevelRec);
}());

int FieldOf(int key) {
  for (int i = 0; i < static_cast<int>(std::size(kFields)); ++i)
    if (kFields[i].key != 0 && kFields[i].key == key) return i;
  return -1;
}

// What the run has done when it ends at some point.
struct Outcome {
  int saves = 0;
  bool saved[256][std::size(kFields)] = {};  // edited before the last save
};

struct Model {
  bool dirty = false;  // a field was edited since the load or the last save
  Outcome now;
  bool edited[256][std::size(kFields)] = {};  // by level, field
  std::vector<std::pair<size_t, Outcome>> ends;  // keys left over where the run may end, and its state then
  bool runsOut = false;  // the run may want more keys than there are
};

// The edit screen; false when the script ran out.
bool EditScreen(fuzzprograms::KeyScript& in, Model& m) {
  int level = 1;
  for (;;) {
    const int k = in.ScreenKey();
    if (k < 0) return false;
    const int key = fuzzprograms::KeyScript::Up(k);
    if (int f = FieldOf(key); f >= 0) {
      m.edited[level][f] = true;
      m.dirty = true;
      if (!in.Field()) return false;
    } else if (key == ']') {
      if (level < 255) ++level;
    } else if (key == '[') {
      if (level > 1) --level;
    } else if (key == 'J') {
      std::string line;
      if (!in.Line(line)) return false;
      const int32_t n = strproc::Str2Long(line);
      if (n > 0 && n < 256) level = n;
    } else if (key == 'Q' || key == 27) {
      return true;
    }
  }
}

Model Follow(std::string_view keys) {
  fuzzprograms::KeyScript in{keys};
  Model m;
  m.runsOut = true;
  int which = 1;
  for (;;) {
    const int k = in.ScreenKey();
    if (k < 0) return m;
    if (k == ' ' || k == '2' || k == 'P') which = which == 3 ? 1 : which + 1;
    if (k == '8' || k == 'H') which = which == 1 ? 3 : which - 1;
    if (k != 13) continue;
    if (which == 1 && !EditScreen(in, m)) return m;
    if (which == 2) {
      ++m.now.saves;
      std::memcpy(m.now.saved, m.edited, sizeof m.now.saved);
      m.dirty = false;
    }
    if (which == 3) {
      m.ends.emplace_back(keys.size() - in.pos, m.now);  // quit without a question
      if (!m.dirty) {
        m.runsOut = false;
        return m;
      }
      const int answer = in.Next();
      if (answer < 0) return m;
      if (answer == 0 && in.Next() < 0) return m;
      if (answer == 'y' || answer == 'Y') m.ends.emplace_back(keys.size() - in.pos, m.now);
    }
  }
}

// -1: no file.
long LengthFor(uint8_t shape) {
  const long x = shape >> 3;
  switch (shape & 7) {
    case 0: return -1;
    case 1: return x * static_cast<long>(kRec) + (x & 3) * 7;  // short, sometimes a partial record
    case 6: return static_cast<long>(kFull) + x * 9 + 1;        // longer than the table
    case 7: return 128 * static_cast<long>(kRec) + x;           // half the table
    default: return static_cast<long>(kFull);
  }
}

int Check(const fuzzprograms::Session& in) {
  const long length = LengthFor(in.shape);
  const Bytes old = length < 0 ? Bytes() : levelfix::Pattern(static_cast<size_t>(length), in.seed);

  levelfix::Board board;
  if (length >= 0) testing_support::WriteFile(board.dat, old);
  const std::string ini = fuzzprograms::IniText(board);
  const Model model = Follow(in.keys);
  fuzzprograms::Writes() = 0;
  const int status = levelfix::RunKeys(in.keys);
  FUZZ_CHECK(status == 0 || status == levelfix::kKeysUsedUp);
  const Outcome* end = status == levelfix::kKeysUsedUp && model.runsOut ? &model.now : nullptr;
  if (status == 0) {
    for (const auto& [left, outcome] : model.ends)
      if (left == console::KeysLeft()) end = &outcome;
  } else {
    FUZZ_CHECK(console::KeysLeft() == 0);
  }
  FUZZ_CHECK(end != nullptr);
  FUZZ_CHECK(fuzzprograms::IniText(board) == ini);

  if (end->saves == 0) {
    FUZZ_CHECK(fuzzprograms::Writes() == 0);
    FUZZ_CHECK(testing_support::Exists(board.dat) == (length >= 0));
    FUZZ_CHECK(board.File() == old);
    return 0;
  }

  const Bytes now = board.File();
  FUZZ_CHECK(now.size() == std::max(old.size(), kFull));
  FUZZ_CHECK(std::equal(now.begin() + static_cast<long>(kFull), now.end(),
                        old.begin() + static_cast<long>(std::min(old.size(), kFull))));
  Bytes before = old;
  before.resize(kFull, 0);
  for (size_t k = 1; k <= 255; ++k) {
    const uint8_t* rec = now.data() + (k - 1) * kRec;
    const uint8_t* was = before.data() + (k - 1) * kRec;
    for (size_t f = 0; f < std::size(kFields); ++f) {
      if (std::memcmp(rec + kFields[f].at, was + kFields[f].at, kFields[f].size) == 0) continue;
      FUZZ_CHECK(end->saved[k][f]);
      if (kFields[f].capacity > 0) FUZZ_CHECK(rec[kFields[f].at] <= kFields[f].capacity);
    }
  }
  return 0;
}

}  // namespace

FUZZ_SESSION_TARGET(Check)
