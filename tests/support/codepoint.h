// SPDX-License-Identifier: MIT
// glibc's own reading of one byte of an 8-bit character set, for tests that
// check the console's tables against the system's converters.
#pragma once

#include <iconv.h>

#include <cstdint>

namespace testing_support {

// The code point of byte in set, or -1 when the set has no character there
// (or the system cannot convert from it).
inline long CodePoint(const char* set, uint8_t byte) {
  iconv_t cd = iconv_open("UTF-32LE", set);
  if (cd == reinterpret_cast<iconv_t>(-1)) return -1;
  char in = static_cast<char>(byte), out[8];
  char *ip = &in, *op = out;
  size_t il = 1, ol = sizeof out;
  const bool ok = iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && ol == sizeof out - 4;
  iconv_close(cd);
  if (!ok) return -1;
  long cp = 0;
  for (int i = 3; i >= 0; --i) cp = (cp << 8) | static_cast<uint8_t>(out[i]);
  return cp;
}

}  // namespace testing_support
