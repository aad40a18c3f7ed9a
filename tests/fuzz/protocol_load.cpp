// SPDX-License-Identifier: MIT
// The protocol editor over a damaged protocol.dat: the input is the file.
// The program lists it, opens the first and the last record on the edit
// screen and leaves each (which writes the record back as it was read), and
// quits. Checked: a normal end, every whole record listed, and protocol.dat
// and the INI file byte for byte as before.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_programs.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) { return fuzzprograms::Initialize(argc, argv); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzzprograms::Bytes file(data, data + size);
  protofix::Board board(file);
  const std::string ini = fuzzprograms::IniText(board);
  const int64_t count = static_cast<int64_t>(size / protedit::kProtRecSize);

  std::string keys = count > 0 ? "E1\rQ" : "";
  if (count > 1) keys += "E" + std::to_string(count) + "\rQ";
  keys += "Q";
  FUZZ_CHECK(protofix::RunKeys(keys) == 0);
  FUZZ_CHECK(console::KeysLeft() == 0);
  FUZZ_CHECK(protedit::E.Num == count);
  FUZZ_CHECK(board.File() == file);
  FUZZ_CHECK(fuzzprograms::IniText(board) == ini);
  return 0;
}
