// SPDX-License-Identifier: MIT
// Texts of the records in TOML: CP437 bytes shown as their console glyphs in
// UTF-8, and escapes for the bytes a reader could not see or tell apart.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "console/glyph.h"
#include "console/utf8.h"
#include "vantrel-dat/layout.h"
#include "vantrel-dat/text.h"

namespace vdat {

namespace {

std::string Escape(uint8_t b) {
  switch (b) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '\b': return "\\b";
    case '\t': return "\\t";
    case '\n': return "\\n";
    case '\f': return "\\f";
    case '\r': return "\\r";
    default: break;
  }
  // Byte 0 shows as a blank like the space, 255 as a no-break space.
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\u%04X", b == 255 ? 0xA0u : static_cast<unsigned>(b));
  return buf;
}

bool NeedsEscape(uint8_t b) { return b < 32 || b == 127 || b == 255 || b == '"' || b == '\\'; }

int ByteOf(char32_t cp) {
  if (cp < 0x80) return static_cast<int>(cp);
  if (int b = console::Cp437FromCodePoint(cp); b >= 0) return b;
  // The graphic characters the console shows for bytes 1-31 and 127.
  for (int b = 1; b < 128; b = b == 31 ? 127 : b + 1)
    if (console::GlyphCodePoint(static_cast<uint8_t>(b)) == cp) return b;
  return -1;
}

}  // namespace

char32_t NextCodePoint(std::string_view s, size_t& i) {
  const utf8::Char c = utf8::Decode(s.substr(i));
  i += c.len;
  return c.status == utf8::Status::Ok ? c.cp : 0xFFFD;
}

std::string Quote(std::string_view cp437) {
  std::string out = "\"";
  for (char c : cp437) {
    auto b = static_cast<uint8_t>(c);
    if (NeedsEscape(b))
      out += Escape(b);
    else
      out += console::GlyphUtf8(b);
  }
  out += '"';
  return out;
}

bool ToCp437(std::string_view utf8, std::string& cp437, char32_t* bad) {
  cp437.clear();
  for (size_t i = 0; i < utf8.size();) {
    char32_t cp = NextCodePoint(utf8, i);
    int b = ByteOf(cp);
    if (b < 0) {
      *bad = cp;
      return false;
    }
    cp437 += static_cast<char>(b);
  }
  return true;
}

std::string Format(const Field& f, const Value& v) {
  switch (f.kind) {
    case FieldKind::Text: return Quote(v.text);
    case FieldKind::Char: return Quote(std::string(1, static_cast<char>(v.num)));
    case FieldKind::Mean: return v.num != 0 ? "\"good\"" : "\"bad\"";
    case FieldKind::Codes: {
      std::string out = "[";
      for (size_t i = 0; i < v.codes.size(); ++i) out += (i ? ", " : "") + Quote(v.codes[i]);
      return out + "]";
    }
    default: return std::to_string(v.num);
  }
}

// Edits between two words: letters replaced, added, removed, or two
// neighbours swapped, one each.
static size_t Distance(std::string_view a, std::string_view b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i)
    for (size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

std::string Nearest(std::string_view word, const std::vector<std::string>& names) {
  // Short words are nearly anything at two edits: one edit for them.
  const size_t most = word.size() <= 4 ? 1 : 2;
  std::string best;
  size_t bestDistance = most + 1;
  for (const std::string& n : names) {
    size_t dist = Distance(word, n);
    if (dist < bestDistance) best = n, bestDistance = dist;
  }
  return best;
}

}  // namespace vdat
