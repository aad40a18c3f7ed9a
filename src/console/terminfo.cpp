// SPDX-License-Identifier: MIT
// The colours of a terminal, from its compiled terminfo entry (term(5)).
#include "console/terminfo.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace console {

namespace {

constexpr int kLegacyMagic = 0432, kExtendedMagic = 01036;
constexpr size_t kColorsIndex = 13;      // the place of "colors" among the numbers
constexpr size_t kMostEntryBytes = 1 << 16;

// The little-endian number of `size` bytes at pos, sign-extended.
int32_t NumberAt(std::string_view b, size_t pos, size_t size) {
  uint32_t v = 0;
  for (size_t i = size; i-- > 0;) v = v << 8 | static_cast<uint8_t>(b[pos + i]);
  if (size == 2) return static_cast<int16_t>(v);
  return static_cast<int32_t>(v);
}

}  // namespace

std::optional<int> ColorsOfEntry(std::string_view b) {
  if (b.size() < 12) return std::nullopt;
  const int magic = NumberAt(b, 0, 2);
  if (magic != kLegacyMagic && magic != kExtendedMagic) return std::nullopt;
  const size_t width = magic == kLegacyMagic ? 2 : 4;
  const int names = NumberAt(b, 2, 2), booleans = NumberAt(b, 4, 2), numbers = NumberAt(b, 6, 2);
  if (names < 0 || booleans < 0 || numbers < 0) return std::nullopt;
  size_t at = 12 + static_cast<size_t>(names) + static_cast<size_t>(booleans);
  at += at % 2;  // the numbers start on an even byte
  if (static_cast<size_t>(numbers) <= kColorsIndex) return -1;
  const size_t pos = at + kColorsIndex * width;
  if (pos + width > b.size()) return std::nullopt;
  const int32_t colors = NumberAt(b, pos, width);
  return colors < 0 ? -1 : colors;  // -1 absent, -2 cancelled
}

std::optional<int> TerminfoColors(const std::string& term) {
  if (term.empty() || term.find('/') != std::string::npos || term[0] == '.') return std::nullopt;
  std::vector<std::string> dirs;
  auto add = [&](const char* dir) {
    if (dir && *dir) dirs.emplace_back(dir);
  };
  add(std::getenv("TERMINFO"));
  if (const char* home = std::getenv("HOME"); home && *home) dirs.push_back(std::string(home) + "/.terminfo");
  const char* const kDefaults[] = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};
  if (const char* list = std::getenv("TERMINFO_DIRS")) {
    std::string_view rest = list;
    for (;;) {
      const size_t colon = rest.find(':');
      const std::string_view dir = rest.substr(0, colon);
      if (dir.empty()) {
        for (const char* d : kDefaults) add(d);  // an empty element stands for the defaults
      } else {
        dirs.emplace_back(dir);
      }
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  for (const char* d : kDefaults) add(d);

  static const char kHex[] = "0123456789abcdef";
  const unsigned char first = static_cast<unsigned char>(term[0]);
  const std::string letter(1, term[0]), hex = {kHex[first >> 4], kHex[first & 15]};
  for (const std::string& dir : dirs) {
    for (const std::string& sub : {letter, hex}) {
      // By plain calls: a stream would set up the C++ locale machinery,
      // a tenth of the start-up's instructions.
      const int fd = open((dir + "/" + sub + "/" + term).c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      char entry[kMostEntryBytes];  // on the stack, not cleared: only what is read counts
      size_t got = 0;
      while (got < kMostEntryBytes) {
        const ssize_t n = read(fd, entry + got, kMostEntryBytes - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
      }
      close(fd);
      return ColorsOfEntry(std::string_view(entry, got));
    }
  }
  return std::nullopt;
}

bool WithoutColour(const char* noColor, std::optional<int> colors) {
  if (noColor && *noColor) return true;
  return colors && *colors < 8;
}

}  // namespace console
