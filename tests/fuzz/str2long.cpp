// SPDX-License-Identifier: MIT
// Str2Long against a reference parse written here from the number rules:
// spaces cut at both ends, then tabs/spaces skipped, an optional sign, and
// decimal digits (-2147483648..2147483647), "$" and hex digits or "%" and
// binary digits (the unsigned 32-bit range, same bits as signed, negated for
// "-"); anything else gives 0. Also: a result printed by Long2Str reads back
// as the same number. Inputs are cut to the 255 bytes a string can hold.
#include <algorithm>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "shared/strproc.h"

namespace {

int32_t Reference(const std::string& text) {
  size_t b = 0, e = text.size();
  while (b < e && text[b] == ' ') ++b;
  while (e > b && text[e - 1] == ' ') --e;
  while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
  bool minus = false;
  if (b < e && (text[b] == '-' || text[b] == '+')) minus = text[b++] == '-';
  unsigned base = 10;
  if (b < e && text[b] == '$') base = 16, ++b;
  else if (b < e && text[b] == '%') base = 2, ++b;
  if (b == e) return 0;
  const int64_t limit = base != 10 ? 0xFFFFFFFFll : minus ? 2147483648ll : 2147483647ll;
  int64_t v = 0;
  for (size_t i = b; i < e; ++i) {
    const char c = text[i];
    unsigned d;
    if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
    else if (base == 16 && c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
    else return 0;
    if (d >= base) return 0;
    v = v * base + d;
    if (v > limit) return 0;
  }
  if (base != 10) {
    uint32_t bits = static_cast<uint32_t>(v);
    if (minus) bits = ~bits + 1u;
    return static_cast<int32_t>(bits);
  }
  return static_cast<int32_t>(minus ? -v : v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The board's strings hold at most 255 bytes.
  const std::string text = fuzzsupport::Text(data, std::min<size_t>(size, 255));
  const int32_t got = strproc::Str2Long(text);
  FUZZ_CHECK(got == Reference(text));
  FUZZ_CHECK(strproc::Str2Long(strproc::Long2Str(got)) == got);
  return 0;
}
