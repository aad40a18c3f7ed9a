// SPDX-License-Identifier: MIT
// The level editor over a damaged levels.dat: the input is the file (of any
// length). The program loads it, shows every level on the edit screen, one
// after the other, and goes back to the menu, where the key script ends (a
// quit would release the table). Checked: the menu waits for a key, the
// table in memory is the file's first 255 records (zeros where the file is
// short), nothing was written, and levels.dat and the INI file are byte for
// byte as before.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_programs.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) { return fuzzprograms::Initialize(argc, argv); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzzprograms::Bytes file(data, data + size);
  levelfix::Board board(file);
  const std::string ini = fuzzprograms::IniText(board);

  // Enter on "edit levels", every level in turn, back to the menu.
  const std::string keys = "\r" + std::string(leveledit::kLevels - 1, ']') + "Q";
  fuzzprograms::Writes() = 0;
  FUZZ_CHECK(levelfix::RunKeys(keys) == levelfix::kKeysUsedUp);
  FUZZ_CHECK(console::KeysLeft() == 0);
  FUZZ_CHECK(fuzzprograms::Writes() == 0);

  fuzzprograms::Bytes table = file;
  table.resize(levelfix::kFull, 0);
  for (int k = 1; k <= leveledit::kLevels; ++k) {
    const size_t at = static_cast<size_t>(k - 1) * levelfix::kRec;
    FUZZ_CHECK(levelfix::Level(k) == fuzzprograms::Bytes(table.begin() + at, table.begin() + at + levelfix::kRec));
  }
  FUZZ_CHECK(board.File() == file);
  FUZZ_CHECK(fuzzprograms::IniText(board) == ini);
  return 0;
}
