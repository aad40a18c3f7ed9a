// SPDX-License-Identifier: MIT
// The key decoder, fed the way the console feeds it. The input is a list of
// reads: a control byte (low 4 bits: the read's length - 1; high 4 bits: the
// pause after it, from a table around the decoder's timeouts) and then the
// bytes of the read. Checked:
//   - every DecodeKey answer is Complete (1..n bytes used, at most 2 key
//     bytes) or NeedMore with a wait later than now, and once that wait has
//     passed the same bytes give a Complete answer;
//   - the keys are PC key bytes: 0 only ever followed by a known scan code;
//   - a pause never leaves bytes waiting for a moment that has passed, and
//     after the last read everything is decoded within a few timeouts;
//   - the keys do not depend on how the bytes were split into reads (when
//     no pause reaches a timeout);
//   - without Esc and bytes >= 128, the keys are the bytes with CR/LF as 13
//     (CR LF and CR NUL as one), DEL as 8 and NUL dropped;
//   - all but the last also with the keys of the SCO family, a Latin-1
//     terminal with ESCDELAY=200 and a CP437 terminal.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/glyph.h"
#include "console/keydecode.h"
#include "fuzz/fuzz_support.h"

namespace {

using console::Decoded;
using console::Match;

constexpr int kPauses[16] = {0, 0, 0, 1, 10, 30, 99, 100, 101, 250, 300, 499, 500, 501, 1000, 60000};

bool KnownScan(uint8_t s) {
  return s == 15 || (s >= 59 && s <= 68) || s == 71 || s == 72 || s == 73 || (s >= 75 && s <= 77) ||
         (s >= 79 && s <= 83) || s == 133 || s == 134;
}

void CheckKeys(const std::string& keys) {
  for (size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] != '\0') continue;
    FUZZ_CHECK(i + 1 < keys.size());
    FUZZ_CHECK(KnownScan(static_cast<uint8_t>(keys[++i])));
  }
}

void CheckAnswer(std::string_view bytes, int ms, const console::KeyConfig& cfg = {}) {
  const Decoded d = console::DecodeKey(bytes, ms, cfg);
  if (d.match == Match::NeedMore) {
    FUZZ_CHECK(d.waitMs > ms && d.waitMs <= console::kSeqWaitMs);
    const Decoded late = console::DecodeKey(bytes, d.waitMs, cfg);
    FUZZ_CHECK(late.match == Match::Complete);
    return;
  }
  FUZZ_CHECK(d.match == Match::Complete);
  FUZZ_CHECK(d.used >= 1 && d.used <= bytes.size());
  FUZZ_CHECK(d.keys.size() <= 2);
  CheckKeys(d.keys);
}

// The console's decoder state; pasted characters count as keys here.
struct Decoder {
  console::KeyConfig cfg;
  console::KeyState state;

  int Decode(std::string& pending, int ms, std::string& keys) {
    std::vector<console::Key> decoded;
    const int wait = console::DecodeInput(pending, ms, cfg, state, decoded);
    for (const console::Key& k : decoded) keys.push_back(static_cast<char>(k.byte));
    return wait;
  }
};

// Lets time pass with bytes pending: decodes at each wait the decoder asks
// for, up to `pause` ms after the last byte.
void Wait(Decoder& d, std::string& pending, std::string& keys, int wait, int pause) {
  for (int rounds = 0; wait >= 0 && wait <= pause; ++rounds) {
    FUZZ_CHECK(rounds < 8);
    const int next = d.Decode(pending, wait, keys);
    FUZZ_CHECK(next < 0 || next > wait);
    wait = next;
  }
  FUZZ_CHECK(wait < 0 || !pending.empty() || d.state.inPaste);
  FUZZ_CHECK(wait >= 0 || pending.empty());
}

struct Read {
  std::string bytes;
  int pause;
};

// The keys a console gets from these reads; with noPauses, every read
// follows the one before at once and only the end waits.
std::string Feed(const std::vector<Read>& reads, bool noPauses, const console::KeyConfig& cfg = {}) {
  Decoder d{cfg, {}};
  std::string pending, keys;
  for (const Read& r : reads) {
    pending += r.bytes;
    const int wait = d.Decode(pending, 0, keys);
    FUZZ_CHECK(wait != 0);
    if (!noPauses) Wait(d, pending, keys, wait, r.pause);
  }
  const int wait = d.Decode(pending, 0, keys);
  Wait(d, pending, keys, wait, 1 << 30);
  FUZZ_CHECK(!d.state.inPaste);
  FUZZ_CHECK(pending.empty());
  return keys;
}

}  // namespace

// The other terminals' configurations: SCO keys with 127 as Delete, a
// Latin-1 terminal with a longer ESCDELAY, a CP437 terminal.
std::vector<console::KeyConfig> OtherConfigs() {
  console::KeyConfig sco = console::KeyConfigFor("scoansi", nullptr, console::Input::Utf8);
  console::KeyConfig latin1 = console::KeyConfigFor("xterm", "200", console::Input::EightBit);
  console::KeyConfig cp437 = console::KeyConfigFor("putty-sco", nullptr, console::Input::Cp437);
  return {sco, latin1, cp437};
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzzsupport::AbsolutePaths(argc, argv, {FUZZ_DICT});
  console::UseCharset(console::Charset::EightBit, "ISO-8859-1");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<Read> reads;
  std::string all;
  bool timed = false;
  for (size_t i = 0; i < size;) {
    const uint8_t control = data[i++];
    const size_t n = std::min<size_t>((control & 15u) + 1u, size - i);
    Read r{fuzzsupport::Text(data + i, n), kPauses[control >> 4]};
    i += n;
    if (r.pause >= console::kEscWaitMs) timed = true;
    all += r.bytes;
    reads.push_back(std::move(r));
  }

  for (size_t at = 0; at < all.size(); ++at) {
    const std::string_view rest = std::string_view(all).substr(at);
    CheckAnswer(rest, 0);
    CheckAnswer(rest, console::kEscWaitMs);
    CheckAnswer(rest, console::kSeqWaitMs);
  }

  const std::string keys = Feed(reads, false);
  CheckKeys(keys);
  FUZZ_CHECK(keys.size() <= 2 * all.size());

  // A sequence left unfinished for 32 bytes is dropped as junk; when its
  // bytes come in several reads, what follows the drop reads as keys. Only
  // a run of 30 parameter bytes after ESC [ or ESC O gets there.
  bool junkRun = false;
  for (size_t at = 0, run = 0; at < all.size(); ++at) {
    run = all[at] >= 0x20 && all[at] <= 0x3f ? run + 1 : 0;
    junkRun = junkRun || run >= 30;
  }
  if (!timed) FUZZ_CHECK(keys == Feed(reads, true));
  if (!junkRun) FUZZ_CHECK(Feed({{all, 0}}, true) == Feed(reads, true));

  bool plain = true, afterCr = false;
  std::string expect;
  for (char c : all) {
    const auto b = static_cast<uint8_t>(c);
    plain = plain && b != 27 && b < 128;
    if (afterCr && (b == 10 || b == 0)) {  // CR LF and CR NUL are one Enter
      afterCr = false;
      continue;
    }
    afterCr = b == 13;
    if (b == 10 || b == 13) expect += '\r';
    else if (b == 127) expect += '\b';
    else if (b != 0) expect += c;
  }
  if (plain) FUZZ_CHECK(keys == expect);

  // The same laws under the other terminals' configurations.
  for (const console::KeyConfig& cfg : OtherConfigs()) {
    for (size_t at = 0; at < all.size(); ++at) {
      const std::string_view rest = std::string_view(all).substr(at);
      CheckAnswer(rest, 0, cfg);
      CheckAnswer(rest, cfg.escWaitMs, cfg);
      CheckAnswer(rest, console::kSeqWaitMs, cfg);
    }
    const std::string other = Feed(reads, false, cfg);
    CheckKeys(other);
    FUZZ_CHECK(other.size() <= 2 * all.size());
    if (!timed && cfg.escWaitMs >= console::kEscWaitMs) FUZZ_CHECK(other == Feed(reads, true, cfg));
    if (!junkRun) FUZZ_CHECK(Feed({{all, 0}}, true, cfg) == Feed(reads, true, cfg));
  }
  return 0;
}
