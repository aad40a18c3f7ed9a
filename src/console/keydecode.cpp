// The key decoder. Escape sequences of the Linux console, xterm (normal and
// application cursor mode), tmux/screen, rxvt and PuTTY are read by small
// parsers tried in turn; each answers complete / not mine / need more. The
// key a sequence means comes from two tables, by final byte and by the
// number of a "~" sequence; modifier parameters are read and dropped.
#include "console/keydecode.h"

#include <cstdint>
#include <optional>

#include "console/glyph.h"

namespace console {

namespace {

constexpr char kEsc = 0x1b;
constexpr size_t kMaxSequence = 32;  // longer "sequences" are junk

// PC scan codes.
enum Scan : uint8_t {
  kShiftTab = 15, kF1 = 59, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10,
  kHome = 71, kUp = 72, kPgUp = 73, kLeft = 75, kCenter = 76, kRight = 77,
  kEnd = 79, kDown = 80, kPgDn = 81, kInsert = 82, kDelete = 83,
  kF11 = 133, kF12 = 134,
};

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

// SS3 final (application cursor mode, xterm F1-F4; a-d are rxvt's Ctrl-arrows).
constexpr ByFinal kSs3Finals[] = {
    {'A', kUp},  {'B', kDown},  {'C', kRight}, {'D', kLeft}, {'H', kHome},
    {'F', kEnd}, {'E', kCenter}, {'P', kF1},   {'Q', kF2},   {'R', kF3},
    {'S', kF4},  {'a', kUp},    {'b', kDown},  {'c', kRight}, {'d', kLeft},
};

// SS3 keys of the application keypad that stand for plain bytes.
constexpr ByFinal kSs3Keypad[] = {
    {'M', 13},  {'j', '*'}, {'k', '+'}, {'l', ','}, {'m', '-'}, {'n', '.'}, {'o', '/'},
    {'p', '0'}, {'q', '1'}, {'r', '2'}, {'s', '3'}, {'t', '4'}, {'u', '5'}, {'v', '6'},
    {'w', '7'}, {'x', '8'}, {'y', '9'},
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

template <typename Table>
std::optional<uint8_t> Find(const Table& table, char final) {
  for (const auto& e : table) {
    if (e.final == final) return e.scan;
  }
  return std::nullopt;
}

std::optional<uint8_t> FindNumber(int number) {
  for (const auto& e : kTilde) {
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
Decoded ParseLinuxF(std::string_view b, int ms) {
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
Decoded ParseCsi(std::string_view b, int ms) {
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
  if (final == '~' || final == '$' || final == '^' || final == '@') {
    if (auto scan = FindNumber(FirstNumber(params))) return Extended(used, *scan);
    return Complete(used);
  }
  // Letter keys carry a parameter only as "1;<modifier>".
  if (FirstNumber(params) != 1) return Complete(used);
  if (auto scan = Find(kCsiFinals, final)) return Extended(used, *scan);
  return Complete(used);
}

// ESC O [<modifier digits>] <final byte>.
Decoded ParseSs3(std::string_view b, int ms) {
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
  if (auto key = Find(kSs3Keypad, final)) return Complete(i + 1, std::string(1, static_cast<char>(*key)));
  return Complete(i + 1);
}

Decoded (*const kParsers[])(std::string_view, int) = {ParseLinuxF, ParseCsi, ParseSs3};

// Esc and what may follow it.
Decoded DecodeEscape(std::string_view b, int ms) {
  if (b.size() == 1) return ms < kEscWaitMs ? NeedMore(kEscWaitMs) : Complete(1, "\x1b");
  for (auto parse : kParsers) {
    Decoded d = parse(b, ms);
    if (d.match != Match::NotMine) return d;
  }
  if (b[1] == kEsc) {
    // Esc before a whole sequence is a Meta/Alt prefix (rxvt, PuTTY): the
    // modifier is dropped like the others. Esc Esc alone is two Escs.
    Decoded rest = DecodeEscape(b.substr(1), ms);
    if (rest.match == Match::NeedMore) return rest;
    if (rest.used > 1 && (rest.keys.empty() || rest.keys[0] == '\0')) {
      return Complete(rest.used + 1, rest.keys);
    }
  }
  return Complete(1, "\x1b");  // Esc, then the next byte on its own
}

// A UTF-8 character, mapped to its CP437 byte or dropped.
Decoded DecodeUtf8(std::string_view b, int ms) {
  const auto lead = static_cast<uint8_t>(b[0]);
  size_t len = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : 2;
  if (lead < 0xc2 || lead > 0xf4) return Complete(1);  // not a lead byte
  char32_t cp = lead & (0x3f >> (len - 1));
  for (size_t i = 1; i < len; ++i) {
    if (i == b.size()) return ms < kSeqWaitMs ? NeedMore(kSeqWaitMs) : Complete(i);
    const auto c = static_cast<uint8_t>(b[i]);
    if ((c & 0xc0) != 0x80) return Complete(i);  // broken: drop what was read
    cp = (cp << 6) | (c & 0x3f);
  }
  const bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
  if (overlong || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return Complete(len);
  int ch = Cp437FromCodePoint(cp);
  return ch < 128 ? Complete(len) : Complete(len, std::string(1, static_cast<char>(ch)));
}

}  // namespace

Decoded DecodeKey(std::string_view b, int ms) {
  const auto c = static_cast<uint8_t>(b[0]);
  if (c == kEsc) return DecodeEscape(b, ms);
  if (c >= 0x80) return DecodeUtf8(b, ms);
  switch (c) {
    case 0:
      return Complete(1);  // would read as the start of an extended key
    case 10:
    case 13:
      return Complete(1, "\r");
    case 127:
      return Complete(1, "\b");
    default:
      return Complete(1, std::string(1, static_cast<char>(c)));
  }
}

int DecodeAvailable(std::string& pending, int ms, std::string& keys) {
  size_t pos = 0;
  int wait = -1;
  while (pos < pending.size()) {
    Decoded d = DecodeKey(std::string_view(pending).substr(pos), ms);
    if (d.match == Match::NeedMore) {
      wait = d.waitMs;
      break;
    }
    keys += d.keys;
    pos += d.used;
  }
  pending.erase(0, pos);
  return wait;
}

}  // namespace console
