// SPDX-License-Identifier: MIT
// String, date and path utilities.
#include "shared/strproc.h"

#include <ctime>

#include "console/glyph.h"

namespace strproc {

std::string Cut(std::string s) {
  if (s.size() > kMaxLen) s.resize(kMaxLen);
  return s;
}

std::string Long2Str(int32_t value) { return std::to_string(value); }

namespace {

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // 99 is above the bases used here (2, 10 and 16), so the d >= base test rejects it like a digit
  // too large for the base.
  return 99;
}

// Reads the digits of base `base` in s[i..]; false on no digit, a stray
// character or a value above `limit`.
bool ReadDigits(const std::string& s, size_t i, int base, uint64_t limit, uint64_t& out) {
  if (i >= s.size()) return false;
  uint64_t v = 0;
  for (; i < s.size(); ++i) {
    int d = DigitValue(s[i]);
    if (d >= base) return false;
    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    // Checking after each digit also keeps v from wrapping: the callers' limits fit in 32 bits, so
    // one more step by 16 fits easily in 64.
    if (v > limit) return false;
  }
  // out is written only on success; a failed parse leaves the caller's value alone.
  out = v;
  return true;
}

}  // namespace

// Returns 0 for text that is empty, malformed or out of range, so a caller cannot tell these from
// a real "0". Spaces are stripped at both ends, tabs only at the front.
int32_t Str2Long(std::string text) {
  std::string s = StripBoth(std::move(text), ' ');
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  uint64_t v = 0;
  if (i < s.size() && (s[i] == '$' || s[i] == '%')) {
    // Hexadecimal and binary: the full unsigned 32-bit range, taken as the
    // signed value with the same bits.
    int base = s[i] == '$' ? 16 : 2;
    if (!ReadDigits(s, i + 1, base, 0xFFFFFFFFull, v)) return 0;
    auto bits = static_cast<uint32_t>(v);
    // Negation modulo 2^32: "-$1" becomes 0xFFFFFFFF, which is returned as -1, the same result as
    // "$FFFFFFFF".
    if (negative) bits = 0u - bits;
    return static_cast<int32_t>(bits);
  }
  // The negative limit is one higher, so "-2147483648" parses while "2147483648" gives 0. The
  // minus is applied in 64 bits below because that magnitude does not fit an int32_t.
  if (!ReadDigits(s, i, 10, negative ? 2147483648ull : 2147483647ull, v)) return 0;
  return negative ? static_cast<int32_t>(-static_cast<int64_t>(v)) : static_cast<int32_t>(v);
}

std::string PadRight(std::string text, char fill, int16_t width) {
  if (width <= 0) return {};
  auto w = static_cast<size_t>(width);
  if (text.size() >= w) return Cut(text.substr(0, w));
  text.append(w - text.size(), fill);
  return Cut(std::move(text));
}

std::string PadLeft(std::string text, char fill, int16_t width) {
  if (width <= 0) return {};
  auto w = static_cast<size_t>(width);
  // Text that is too long keeps its left end here too, as in PadRight: "12345" at width 3 gives
  // "123".
  if (text.size() >= w) return Cut(text.substr(0, w));
  return Cut(std::string(w - text.size(), fill) + text);
}

// Only ASCII a to z change; bytes above 127 pass through as they are.
uint8_t UpCase(uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 'a' + 'A') : c; }

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(UpCase(static_cast<uint8_t>(c)));
  return Cut(std::move(text));
}

char LoCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Lower(std::string text) {
  for (char& c : text) c = LoCase(c);
  return Cut(std::move(text));
}

std::string StripLead(std::string text, char c) {
  size_t i = text.find_first_not_of(c);
  return Cut(i == std::string::npos ? std::string() : text.substr(i));
}

std::string StripTrail(std::string text, char c) {
  size_t i = text.find_last_not_of(c);
  return Cut(i == std::string::npos ? std::string() : text.substr(0, i + 1));
}

std::string StripBoth(std::string text, char c) { return StripTrail(StripLead(std::move(text), c), c); }

// Reads month, day and year from fixed positions, as in "MM/DD/YYYY", without checking the
// separators. The day starts at bit 16, the month at bit 21 and the years since 1980 at bit 25;
// the low 16 bits stay zero. "01/02/1980" gives 2097152 + 131072 = 2228224.
int32_t DateToPack(std::string date) {
  auto part = [&](size_t from, size_t n) {
    // substr throws when it starts past the end, so a part missing from a short date becomes empty
    // text and counts as 0.
    std::string s = from < date.size() ? date.substr(from, n) : std::string();
    return static_cast<uint16_t>(Str2Long(s));
  };
  uint32_t month = part(0, 2), day = part(3, 2), year = part(6, 4);
  // 32-bit wrap-around arithmetic: out-of-range parts carry into their
  // neighbours and a year before 1980 wraps into the top bits.
  uint32_t v = day * (1u << 16) + month * (1u << 21) + (year - 1980u) * (1u << 25);
  return static_cast<int32_t>(v);
}

std::string StrDate() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  // tm_mon counts from 0 and tm_year from 1900. The zero padding keeps each part at the position
  // where DateToPack reads it.
  return StrLeadZero(static_cast<uint16_t>(tm.tm_mon + 1)) + "/" + StrLeadZero(static_cast<uint16_t>(tm.tm_mday)) +
         "/" + Long2Str(tm.tm_year + 1900);
}

std::string StrBoolean(bool flag, std::string ifTrue, std::string ifFalse) {
  return Cut(flag ? std::move(ifTrue) : std::move(ifFalse));
}

std::string sRepeat(char c, uint8_t count) { return std::string(count, c); }

std::string StrResize(std::string text, uint8_t width) { return PadRight(std::move(text), ' ', width); }

std::string BkSlash(bool add, std::string path) {
  if (add) {
    while (path.size() >= 2 && path[path.size() - 1] == '/' && path[path.size() - 2] == '/') path.resize(path.size() - 2);
    // An empty path becomes "/". The loop above removes slashes in pairs, so "a//" arrives as "a"
    // and gets one back, while "a///" arrives as "a/" and stays so.
    if (path.empty() || path.back() != '/') path += '/';
  } else {
    while (!path.empty() && path.back() == '\\') path.pop_back();
  }
  return Cut(std::move(path));
}

// Pads to two digits only: 5 gives "05", and 123 stays "123".
std::string StrLeadZero(uint16_t value) {
  std::string s = std::to_string(value);
  return value < 10 ? "0" + s : s;
}

std::string Printable(std::string_view text) { return console::MaskControls(text); }

}  // namespace strproc
