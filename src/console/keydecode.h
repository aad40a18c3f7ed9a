// SPDX-License-Identifier: MIT
// The key decoder: terminal input bytes -> PC key bytes (printable bytes as
// they are, Enter 13, Backspace 8, Esc 27, extended keys as 0 + scan code).
// Pure: the caller gives the bytes received so far and the time since the
// last of them arrived, and calls again when more bytes come or time passes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

constexpr int kEscWaitMs = 100;     // a lone Esc, unless ESCDELAY says otherwise
constexpr int kSeqWaitMs = 500;     // the rest of ESC [ / ESC O or a UTF-8 character
constexpr int kPasteIdleMs = 5000;  // a paste whose end never comes ends after this

// How typed bytes of 128-255 are read.
enum class Input {
  Utf8,      // UTF-8 characters, mapped to CP437; 0x9B and C2 9B are CSI
  Cp437,     // each byte is the CP437 character itself
  EightBit,  // another 8-bit set (TypedCell); where its 0x80-0x9F are C1
             // controls (C1Controls), 0x9B and 0x8F are CSI and SS3
};

// What the decoder knows of the terminal.
struct KeyConfig {
  int escWaitMs = kEscWaitMs;
  Input input = Input::Utf8;
  bool scoKeys = false;      // SCO-style keys: ESC[M..ESC[X F1-F12, ESC[I/ESC[G PgUp/PgDn
  bool delIsDelete = false;  // byte 127 is the Delete key, not Backspace
};

// The configuration for a terminal: TERM, ESCDELAY (milliseconds; absent
// or not a number: kEscWaitMs) and the input character set.
KeyConfig KeyConfigFor(const char* term, const char* escDelay, Input input);

// Decodes the first key of bytes (not empty). The answer is Complete or
// NeedMore, never NotMine: bytes that make no key are swallowed.
Decoded DecodeKey(std::string_view bytes, int msSinceLastByte, const KeyConfig& cfg = {});

// One key byte, and whether it came in a bracketed paste.
struct Key {
  uint8_t byte;
  bool pasted;
};

// What the decoder carries from one call to the next.
struct KeyState {
  bool afterCr = false;  // the last byte was CR: a LF or NUL right after it is the same Enter
  bool inPaste = false;  // between ESC[200~ and ESC[201~
};

// Decodes all complete keys at the front of pending into keys (appending)
// and removes their bytes. A paste gives its printable characters only,
// marked as pasted. Returns how long, in all since the last byte, to wait
// before calling again for the undecided rest, or -1 when there is nothing
// to wait for.
int DecodeInput(std::string& pending, int msSinceLastByte, const KeyConfig& cfg, KeyState& state,
                std::vector<Key>& keys);

// The same with the default configuration and no state kept; pasted
// characters come out as keys like typed ones.
int DecodeAvailable(std::string& pending, int msSinceLastByte, std::string& keys);

}  // namespace console
