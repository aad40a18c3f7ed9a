// The key decoder: terminal input bytes -> PC key bytes (printable bytes as
// they are, Enter 13, Backspace 8, Esc 27, extended keys as 0 + scan code).
// Pure: the caller gives the bytes received so far and the time since the
// last of them arrived, and calls again when more bytes come or time passes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace console {

// The three answers of a sequence parser.
enum class Match {
  Complete,  // the first `used` bytes form a key (or junk to swallow)
  NotMine,   // these bytes do not start what this parser reads
  NeedMore,  // a prefix: wait for more bytes (up to waitMs in all)
};

struct Decoded {
  Match match = Match::NotMine;
  size_t used = 0;   // bytes consumed (Complete)
  std::string keys;  // PC key bytes produced (Complete); empty when swallowed
  int waitMs = 0;    // NeedMore: after this long since the last byte, the
                     // same bytes decode to a Complete answer
};

constexpr int kEscWaitMs = 50;   // a lone Esc
constexpr int kSeqWaitMs = 500;  // the rest of ESC [ / ESC O or a UTF-8 character

// Decodes the first key of bytes (not empty). The answer is Complete or
// NeedMore, never NotMine: bytes that make no key are swallowed.
Decoded DecodeKey(std::string_view bytes, int msSinceLastByte);

// Decodes all complete keys at the front of pending into keys (appending)
// and removes their bytes. Returns how long, in all since the last byte, to
// wait before calling again for the undecided rest, or -1 when none is left.
int DecodeAvailable(std::string& pending, int msSinceLastByte, std::string& keys);

}  // namespace console
