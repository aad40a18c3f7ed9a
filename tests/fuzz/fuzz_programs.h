// SPDX-License-Identifier: MIT
// What the fuzz targets of the two whole programs share. They run a program
// with the screen tests' fixture (levelfix::RunKeys, protofix::RunKeys): a
// fresh board directory (INI file and data/) for each run, the start-up
// state of a new process, kKeysUsedUp when the program asks for a key after
// its script is used up.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "shared/shfile.h"
#include "support/level_fixture.h"
#include "support/protocol_fixture.h"

namespace fuzzprograms {

using testing_support::Bytes;

// The key script as the programs' input routines take it, for the targets'
// models of what a key stream does. Every read gives -1 (and the routine
// false) once the script is used up: the run ends there.
struct KeyScript {
  std::string_view keys;
  size_t pos = 0;
  bool prefix = false;  // the key just read is an extended key's 0 (a 0 after such a 0 is its scan code)

  int Next() {
    const int k = pos < keys.size() ? static_cast<uint8_t>(keys[pos++]) : -1;
    prefix = k == 0 && !prefix;
    return k;
  }
  static int Up(int k) { return k >= 'a' && k <= 'z' ? k - 32 : k; }

  // The next key a screen or a field acts on: F1 (an extended key's 0,
  // then 59) opens the help box, and the key after it only closes it (an
  // extended key counts as one). Other scan codes stay for the screen to
  // read as keys. -1 when the script ran out.
  int ScreenKey() {
    for (;;) {
      const int k = Next();
      if (!prefix || pos >= keys.size() || static_cast<uint8_t>(keys[pos]) != 59) return k;
      Next();  // F1
      const int close = Next();
      if (close < 0 || (close == 0 && Next() < 0)) return -1;
    }
  }

  // The field line editor: keys up to Enter or Esc; an extended key (0)
  // takes its scan code along, and F1 its help box.
  bool Field() {
    for (;;) {
      const int k = ScreenKey();
      if (k < 0 || (k == 0 && Next() < 0)) return false;
      if (k == 13 || k == 27) return true;
    }
  }
  // The plain line input: printable bytes (not 127) up to 255, Backspace
  // removes the last one, Enter ends it; an extended key is dropped whole.
  bool Line(std::string& line) {
    line.clear();
    for (;;) {
      const int k = Next();
      if (k < 0 || (k == 0 && Next() < 0)) return false;
      if (k == 13) return true;
      if (k == 8 && !line.empty()) line.pop_back();
      if (k >= 32 && k != 127 && line.size() < 255) line.push_back(static_cast<char>(k));
    }
  }
};

// Counts the writes that reach the file layer, so a target can tell a run
// that wrote nothing.
inline int& Writes() {
  static int n = 0;
  return n;
}

inline void CountWrites() {
  static ssize_t (*const real)(int, const void*, size_t) = shfile::Sys.write;
  static ssize_t (*const realAt)(int, const void*, size_t, off_t) = shfile::Sys.pwrite;
  shfile::Sys.write = [](int fd, const void* buf, size_t n) {
    ++Writes();
    return real(fd, buf, n);
  };
  shfile::Sys.pwrite = [](int fd, const void* buf, size_t n, off_t at) {
    ++Writes();
    return realAt(fd, buf, n, at);
  };
}

// For a target's LLVMFuzzerInitialize (its result): absolute corpus paths
// (each run changes into its own board directory), the target's default
// flags, and fsync made free, since it costs milliseconds and proves nothing
// here.
inline int Initialize(int* argc, char*** argv, std::initializer_list<const char*> defaults = {}) {
  fuzzsupport::AbsolutePaths(argc, argv, defaults);
  shfile::Sys.fsync = [](int) { return 0; };
  CountWrites();
  return 0;
}

// A key-stream target: its input is one byte for the data file's shape, one
// that seeds the file's contents, then the PC key bytes, at most kMaxKeys of
// them. Its libFuzzer flags ask for inputs of a whole session from the start
// (short key streams rarely get past the first prompt) and name its
// dictionary.
constexpr size_t kMaxKeys = 1024;

inline int InitializeSessions(int* argc, char*** argv, const char* dict) {
  return Initialize(argc, argv, {"-max_len=1026", "-len_control=0", dict});
}

struct Session {
  uint8_t shape = 0, seed = 0;
  std::string keys;
};

// Nothing for an input too short to be one.
inline std::optional<Session> ReadSession(const uint8_t* data, size_t size) {
  if (size < 2) return std::nullopt;
  return Session{data[0], data[1], fuzzsupport::Text(data + 2, std::min(size - 2, kMaxKeys))};
}

// Defines the two libFuzzer entry points of a key-stream target: its flags
// (InitializeSessions, with the target's dictionary) and each input read as
// a Session and given to check, an int(const Session&) that returns 0.
#define FUZZ_SESSION_TARGET(check)                                                         \
  extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {                           \
    return fuzzprograms::InitializeSessions(argc, argv, FUZZ_DICT);                        \
  }                                                                                        \
  extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {                \
    const std::optional<fuzzprograms::Session> in = fuzzprograms::ReadSession(data, size); \
    return in ? check(*in) : 0;                                                            \
  }

// The board's INI file, to compare before and after a run.
inline std::string IniText(const testing_support::DataBoard& b) {
  return testing_support::ReadText(b.board.Path("vantrel.ini"));
}

}  // namespace fuzzprograms
