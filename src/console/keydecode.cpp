// SPDX-License-Identifier: MIT
// The key decoder. Escape sequences of the Linux console, xterm (normal and
// application cursor mode, Sun function keys), tmux/screen, rxvt, PuTTY (and
// its VT100+ and SCO modes) and the SCO console family are read by small
// parsers tried in turn; each answers complete / not mine / need more. The
// key a sequence means comes from tables, by final byte and by the number
// of a "~" or "z" sequence; modifier parameters are read and dropped.
#include "console/keydecode.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "console/glyph.h"
#include "console/keys.h"
#include "console/utf8.h"

namespace console {

namespace {

constexpr char kEsc = 0x1b;
constexpr size_t kMaxSequence = 32;  // longer "sequences" are junk

using namespace keys;  // the scan codes

struct ByFinal {
  char final;
  uint8_t scan;
};

// CSI <params> final (xterm, tmux, PuTTY, Linux; a-d are rxvt's Shift-arrows).
constexpr ByFinal kCsiFinals[] = {
    {'A', kUp},   {'B', kDown},   {'C', kRight},  {'D', kLeft}, {'H', kHome}, {'F', kEnd},
    {'E', kCenter}, {'G', kCenter}, {'Z', kShiftTab}, {'P', kF1}, {'Q', kF2},  {'R', kF3},
    {'S', kF4},   {'a', kUp},     {'b', kDown},   {'c', kRight}, {'d', kLeft},
};

// SS3 final (application cursor mode, xterm F1-F4; a-d are rxvt's
// Ctrl-arrows; w is End of PuTTY's rxvt keys, and keypad 7 only in the
// application keypad mode that the console switches off).
constexpr ByFinal kSs3Finals[] = {
    {'A', kUp},  {'B', kDown},  {'C', kRight}, {'D', kLeft}, {'H', kHome},
    {'F', kEnd}, {'E', kCenter}, {'P', kF1},   {'Q', kF2},   {'R', kF3},
    {'S', kF4},  {'a', kUp},    {'b', kDown},  {'c', kRight}, {'d', kLeft},
    {'w', kEnd},
};

// The SCO family (scoansi, cons25, putty-sco): F1-F12 as CSI M..X, PgUp
// and PgDn as CSI I and CSI G, Insert as CSI L. Where these finals mean
// something else elsewhere (CSI G keypad 5 on the Linux console and PuTTY,
// CSI P..S F1-F4 on old xterms, CSI I focus-in, CSI M a mouse report), TERM
// decides: this table is used only for a SCO terminal.
constexpr ByFinal kScoFinals[] = {
    {'M', kF1}, {'N', kF2}, {'O', kF3}, {'P', kF4},  {'Q', kF5},   {'R', kF6},
    {'S', kF7}, {'T', kF8}, {'U', kF9}, {'V', kF10}, {'W', kF11},  {'X', kF12},
    {'I', kPgUp}, {'G', kPgDn}, {'L', kInsert},
};

// CSI L is Insert in the ansi entry too, and nothing else anywhere.
constexpr ByFinal kCsiMoreFinals[] = {{'L', kInsert}};

// SS3 T..Z and [ are F5-F12 of PuTTY's VT100+ keyboard.
constexpr ByFinal kSs3PuttyF[] = {
    {'T', kF5}, {'U', kF6}, {'V', kF7}, {'W', kF8}, {'X', kF9}, {'Y', kF10}, {'Z', kF11}, {'[', kF12},
};

// SS3 keys of the application keypad (a terminal that ignores the switch
// to the numeric keypad) that stand for plain bytes; 7 is End above.
constexpr ByFinal kSs3Keypad[] = {
    {'M', 13},  {'j', '*'}, {'k', '+'}, {'l', ','}, {'m', '-'}, {'n', '.'}, {'o', '/'},
    {'p', '0'}, {'q', '1'}, {'r', '2'}, {'s', '3'}, {'t', '4'}, {'u', '5'}, {'v', '6'},
    {'x', '8'}, {'y', '9'},
};

struct ByNumber {
  int number;
  uint8_t scan;
};

// CSI <n> ~ (rxvt ends the same with $ for Shift, ^ for Ctrl, @ for both).
// 25-34 are Shift-F3..F10 on rxvt, PuTTY and the Linux console.
constexpr ByNumber kTilde[] = {
    {1, kHome}, {2, kInsert}, {3, kDelete}, {4, kEnd},  {5, kPgUp}, {6, kPgDn},
    {7, kHome}, {8, kEnd},    {11, kF1},    {12, kF2},  {13, kF3},  {14, kF4},
    {15, kF5},  {17, kF6},    {18, kF7},    {19, kF8},  {20, kF9},  {21, kF10},
    {23, kF11}, {24, kF12},   {25, kF3},    {26, kF4},  {28, kF5},  {29, kF6},
    {31, kF7},  {32, kF8},    {33, kF9},    {34, kF10},
};

// CSI <n> z: xterm's Sun function keys. F11 and F12 are 192z and 193z in
// the terminfo entry, 234z and 235z from some keyboards; both are taken.
constexpr ByNumber kSunZ[] = {
    {214, kHome}, {220, kEnd},  {216, kPgUp}, {222, kPgDn}, {2, kInsert},  {3, kDelete},
    {218, kCenter}, {224, kF1}, {225, kF2},   {226, kF3},   {227, kF4},    {228, kF5},
    {229, kF6},   {230, kF7},   {231, kF8},   {232, kF9},   {233, kF10},   {234, kF11},
    {235, kF12},  {192, kF11},  {193, kF12},
};

template <typename Table>
std::optional<uint8_t> Find(const Table& table, char final) {
  for (const auto& e : table) {
    if (e.final == final) return e.scan;
  }
  return std::nullopt;
}

template <typename Table>
std::optional<uint8_t> FindNumber(const Table& table, int number) {
  for (const auto& e : table) {
    if (e.number == number) return e.scan;
  }
  return std::nullopt;
}

Decoded Complete(size_t used, std::string keys = {}) {
  return Decoded{Match::Complete, used, std::move(keys), 0};
}

Decoded Extended(size_t used, uint8_t scan) {
  return Complete(used, std::string{'\0', static_cast<char>(scan)});
}

Decoded NeedMore(int waitMs) { return Decoded{Match::NeedMore, 0, {}, waitMs}; }

// An unfinished sequence: wait for the rest, or swallow it once it is late.
Decoded Unfinished(std::string_view bytes, int ms) {
  if (ms < kSeqWaitMs && bytes.size() < kMaxSequence) return NeedMore(kSeqWaitMs);
  return Complete(bytes.size());
}

// The Linux console's F1-F5: ESC [ [ A..E.
Decoded ParseLinuxF(std::string_view b, int ms, const KeyConfig&) {
  if (b.size() < 3 || b[1] != '[' || b[2] != '[') return {};
  if (b.size() == 3) return Unfinished(b, ms);
  char f = b[3];
  if (f >= 'A' && f <= 'E') return Extended(4, static_cast<uint8_t>(kF1 + (f - 'A')));
  return Complete(f >= 0x20 && f <= 0x7e ? 4 : 3);  // unknown: swallowed
}

// The first number of a parameter string ("15;5" -> 15), 1 when absent.
int FirstNumber(std::string_view params) {
  int n = 0;
  bool any = false;
  for (char c : params) {
    if (c < '0' || c > '9') break;
    n = n * 10 + (c - '0');
    any = true;
    if (n > 9999) break;
  }
  return any ? n : 1;
}

// ESC [ <parameter bytes> <intermediate bytes> <final byte>, with rxvt's
// '$' taken as a final byte.
Decoded ParseCsi(std::string_view b, int ms, const KeyConfig& cfg) {
  if (b.size() < 2 || b[1] != '[') return {};
  size_t i = 2;
  while (i < b.size() && b[i] >= 0x30 && b[i] <= 0x3f) ++i;
  const std::string_view params = b.substr(2, i - 2);
  while (i < b.size() && b[i] >= 0x20 && b[i] <= 0x2f && b[i] != '$') ++i;
  if (i == b.size()) {
    if (i == 2 && ms >= kSeqWaitMs) return Complete(1, "\x1b");  // Esc, then '['
    return Unfinished(b, ms);
  }
  const char final = b[i];
  if (final < 0x20 || final > 0x7e) return Complete(i);  // broken off: swallow the start
  const size_t used = i + 1;
  const bool plainParams = params.empty() || (params[0] >= '0' && params[0] <= ';');
  if (!plainParams || i != 2 + params.size()) return Complete(used);  // private or intermediate: not a key
  // The numbered keys always carry their number: ESC [ @ is Insert or a
  // function key on other terminals, never Home.
  const bool numbered = !params.empty() && params[0] >= '0' && params[0] <= '9';
  if (final == '~' || final == '$' || final == '^' || final == '@') {
    if (auto scan = FindNumber(kTilde, FirstNumber(params)); scan && numbered) return Extended(used, *scan);
    return Complete(used);
  }
  if (final == 'z') {
    if (auto scan = FindNumber(kSunZ, FirstNumber(params)); scan && numbered) return Extended(used, *scan);
    return Complete(used);
  }
  // Letter keys carry a parameter only as "1;<modifier>".
  if (FirstNumber(params) != 1) return Complete(used);
  if (cfg.scoKeys) {
    if (auto scan = Find(kScoFinals, final)) return Extended(used, *scan);
  }
  if (auto scan = Find(kCsiFinals, final)) return Extended(used, *scan);
  if (auto scan = Find(kCsiMoreFinals, final)) return Extended(used, *scan);
  return Complete(used);
}

// ESC O [<modifier digits>] <final byte>.
Decoded ParseSs3(std::string_view b, int ms, const KeyConfig&) {
  if (b.size() < 2 || b[1] != 'O') return {};
  size_t i = 2;
  while (i < b.size() && ((b[i] >= '0' && b[i] <= '9') || b[i] == ';')) ++i;
  if (i == b.size()) {
    if (i == 2 && ms >= kSeqWaitMs) return Complete(1, "\x1b");  // Esc, then 'O'
    return Unfinished(b, ms);
  }
  const char final = b[i];
  if (final < 0x20 || final > 0x7e) return Complete(i);
  if (auto scan = Find(kSs3Finals, final)) return Extended(i + 1, *scan);
  if (auto scan = Find(kSs3PuttyF, final)) return Extended(i + 1, *scan);
  if (auto key = Find(kSs3Keypad, final)) return Complete(i + 1, std::string(1, static_cast<char>(*key)));
  return Complete(i + 1);
}

Decoded (*const kParsers[])(std::string_view, int, const KeyConfig&) = {ParseLinuxF, ParseCsi, ParseSs3};

// Esc and what may follow it.
Decoded DecodeEscape(std::string_view b, int ms, const KeyConfig& cfg) {
  if (b.size() == 1) return ms < cfg.escWaitMs ? NeedMore(cfg.escWaitMs) : Complete(1, "\x1b");
  for (auto parse : kParsers) {
    Decoded d = parse(b, ms, cfg);
    if (d.match != Match::NotMine) return d;
  }
  if (b[1] == kEsc) {
    // Esc before a whole sequence is a Meta/Alt prefix (rxvt, PuTTY): the
    // modifier is dropped like the others. Esc Esc alone is two Escs.
    Decoded rest = DecodeEscape(b.substr(1), ms, cfg);
    if (rest.match == Match::NeedMore) return rest;
    if (rest.used > 1 && (rest.keys.empty() || rest.keys[0] == '\0')) {
      return Complete(rest.used + 1, rest.keys);
    }
  }
  return Complete(1, "\x1b");  // Esc, then the next byte on its own
}

// An 8-bit CSI or SS3 (0x9B / 0x8F, or C2 9B / C2 8F in UTF-8), read as
// ESC [ or ESC O followed by the rest. introLen: the introducer's length.
Decoded DecodeEightBitIntro(std::string_view b, size_t introLen, char kind, int ms, const KeyConfig& cfg) {
  std::string seq = {kEsc, kind};
  seq.append(b.substr(introLen));
  Decoded d = DecodeEscape(seq, ms, cfg);
  if (d.match == Match::NeedMore) return d;
  // Broken off right after the introducer: swallow the introducer alone.
  if (d.used <= 2) return Complete(introLen);
  d.used = d.used - 2 + introLen;
  return d;
}

// A UTF-8 character, mapped to its CP437 byte or dropped.
Decoded DecodeUtf8(std::string_view b, int ms) {
  const utf8::Char c = utf8::Decode(b);
  if (c.status == utf8::Status::Incomplete) return ms < kSeqWaitMs ? NeedMore(kSeqWaitMs) : Complete(c.len);
  if (c.status == utf8::Status::Invalid) return Complete(c.len);  // broken: drop what was read
  int ch = Cp437FromCodePoint(c.cp);
  return ch < 128 ? Complete(c.len) : Complete(c.len, std::string(1, static_cast<char>(ch)));
}

// A byte 128-255 and what follows it, by the input character set. A byte
// of an 8-bit set that CP437 lacks is dropped alone.
Decoded DecodeHigh(std::string_view b, int ms, const KeyConfig& cfg) {
  const auto c = static_cast<uint8_t>(b[0]);
  if (cfg.input == Input::Cp437) return Complete(1, std::string(1, static_cast<char>(c)));
  const bool eightBit = cfg.input == Input::EightBit;
  if ((c == 0x9b || c == 0x8f) && (!eightBit || C1Controls())) {
    return DecodeEightBitIntro(b, 1, c == 0x9b ? '[' : 'O', ms, cfg);
  }
  if (eightBit) {
    const int cell = TypedCell(c);
    return cell < 0 ? Complete(1) : Complete(1, std::string(1, static_cast<char>(cell)));
  }
  if (c == 0xc2 && b.size() >= 2 && (b[1] == '\x9b' || b[1] == '\x8f')) {
    return DecodeEightBitIntro(b, 2, b[1] == '\x9b' ? '[' : 'O', ms, cfg);
  }
  return DecodeUtf8(b, ms);
}

// The bytes of a bracketed paste's start and end.
constexpr std::string_view kPasteStart = "\x1b[200~";
constexpr std::string_view kPasteEnd = "\x1b[201~";

// Inside a paste: the next character as pasted text (printable only), the
// end of the paste, a start marker (swallowed whole), or NeedMore for a
// piece of either marker.
Decoded DecodePasted(std::string_view b, int ms, const KeyConfig& cfg, KeyState& st) {
  const auto c = static_cast<uint8_t>(b[0]);
  if (c == kEsc) {
    for (std::string_view marker : {kPasteEnd, kPasteStart}) {
      const size_t n = std::min(b.size(), marker.size());
      if (b.substr(0, n) != marker.substr(0, n)) continue;
      if (n == marker.size()) {
        if (marker == kPasteEnd) st.inPaste = false;
        return Complete(n);
      }
      if (ms < kSeqWaitMs) return NeedMore(kSeqWaitMs);
    }
    return Complete(1);  // a control byte: dropped
  }
  if (c < 0x80) return Complete(1, c >= 0x20 && c != 0x7f ? std::string(1, static_cast<char>(c)) : "");
  Decoded d = DecodeHigh(b, ms, cfg);
  // Only characters: an 8-bit sequence inside a paste gives nothing.
  if (d.match == Match::Complete && (d.keys.size() != 1 || static_cast<uint8_t>(d.keys[0]) < 0x80)) d.keys.clear();
  return d;
}

}  // namespace

KeyConfig KeyConfigFor(const char* term, const char* escDelay, Input input) {
  KeyConfig cfg;
  cfg.input = input;
  if (escDelay && *escDelay) {
    char* end = nullptr;
    long ms = std::strtol(escDelay, &end, 10);
    if (*end == '\0' && ms >= 0) cfg.escWaitMs = static_cast<int>(std::min(ms, 10000L));
  }
  const std::string_view t = term ? term : "";
  auto starts = [&](std::string_view p) { return t.substr(0, p.size()) == p; };
  // The SCO console family: scoansi (and other sco*), FreeBSD's syscons
  // (cons25 and its relatives), PuTTY in SCO mode.
  cfg.scoKeys = starts("sco") || starts("cons") || starts("putty-sco");
  // On scoansi and cons25, Backspace sends 8 and Delete 127; PuTTY's SCO
  // mode, like nearly every other terminal, sends 127 for Backspace.
  cfg.delIsDelete = cfg.scoKeys && !starts("putty-sco");
  return cfg;
}

Decoded DecodeKey(std::string_view b, int ms, const KeyConfig& cfg) {
  const auto c = static_cast<uint8_t>(b[0]);
  if (c == kEsc) return DecodeEscape(b, ms, cfg);
  if (c >= 0x80) return DecodeHigh(b, ms, cfg);
  switch (c) {
    case 0:
      return Complete(1);  // would read as the start of an extended key
    case 13:
      // CR LF and CR NUL (telnet, some terminals' Enter) are one Enter.
      if (b.size() >= 2 && (b[1] == '\n' || b[1] == '\0')) return Complete(2, "\r");
      return Complete(1, "\r");
    case 10:
      return Complete(1, "\r");
    case 127:
      return cfg.delIsDelete ? Extended(1, kDelete) : Complete(1, "\b");
    default:
      return Complete(1, std::string(1, static_cast<char>(c)));
  }
}

int DecodeInput(std::string& pending, int ms, const KeyConfig& cfg, KeyState& st, std::vector<Key>& keys) {
  size_t pos = 0;
  int wait = -1;
  while (pos < pending.size()) {
    const std::string_view rest = std::string_view(pending).substr(pos);
    // The LF or NUL of a CR LF / CR NUL whose CR came in an earlier read.
    if (st.afterCr && (rest[0] == '\n' || rest[0] == '\0')) {
      st.afterCr = false;
      ++pos;
      continue;
    }
    const bool pasted = st.inPaste;
    Decoded d = pasted ? DecodePasted(rest, ms, cfg, st) : DecodeKey(rest, ms, cfg);
    if (d.match == Match::NeedMore) {
      wait = d.waitMs;
      break;
    }
    if (!pasted && rest.substr(0, d.used) == kPasteStart) st.inPaste = true;
    st.afterCr = !pasted && rest[d.used - 1] == '\r';
    for (char k : d.keys) keys.push_back(Key{static_cast<uint8_t>(k), pasted});
    pos += d.used;
  }
  pending.erase(0, pos);
  if (st.inPaste && pending.empty()) {
    // A paste whose end never comes (a lost byte, a hand-typed start) must
    // not leave the program deaf to keys.
    if (ms >= kPasteIdleMs) st.inPaste = false;
    else wait = kPasteIdleMs;
  }
  return wait;
}

int DecodeAvailable(std::string& pending, int ms, std::string& keys) {
  KeyState st;
  std::vector<Key> decoded;
  const int wait = DecodeInput(pending, ms, KeyConfig{}, st, decoded);
  for (const Key& k : decoded) keys.push_back(static_cast<char>(k.byte));
  return st.inPaste && pending.empty() ? -1 : wait;
}

}  // namespace console
