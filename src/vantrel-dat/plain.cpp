// SPDX-License-Identifier: MIT
// The plain form that export writes, read without toml++: a header line,
// then lines of `key = value`, comments and blank lines. Anything else, and
// anything toml++ would refuse, makes the reader give up, and the piece is
// then read by toml++ as before; so what this reader takes it reads as
// toml++ does, to the line and column (columns count characters, as
// toml++ counts them).
#include <string>

#include "console/utf8.h"
#include "vantrel-dat/plain.h"

namespace vdat {

namespace {

bool IsBareKey(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// More keys than a table of either record has (13 fields and a number).
constexpr size_t kMostKeys = 64;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct Reader {
  std::string_view s;
  Table& t;
  size_t i = 0;
  int line = 1;
  size_t lineStart = 0;
  size_t wide = 0;  // the bytes after the first of each character read so far on this line

  Position At() const { return {line, static_cast<int>(i - lineStart - wide) + 1}; }
  bool End() const { return i == s.size(); }
  void Blanks() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  }

  // A character at i of two bytes or more, taken when it is whole UTF-8
  // and not one of the sheltering range.
  bool Wide(std::string* out) {
    const utf8::Char c = utf8::Decode(s.substr(i));
    if (c.status != utf8::Status::Ok || (c.cp >= kSheltersFirst && c.cp <= kSheltersLast)) return false;
    if (out) out->append(s.substr(i, c.len));
    i += c.len;
    wide += c.len - 1;
    return true;
  }

  // From '#' to the end of the line: no control character but the tab (as
  // toml++ wants) and no backslash (which could name a sheltered character).
  bool Comment() {
    for (++i; i < s.size() && s[i] != '\n';) {
      const auto b = static_cast<unsigned char>(s[i]);
      if (b >= 0x80) {
        if (!Wide(nullptr)) return false;
      } else if ((b < 0x20 && b != '\t') || b == 0x7F || b == '\\') {
        return false;
      } else {
        ++i;
      }
    }
    return true;
  }

  // Blanks, perhaps a comment, and the end of the line or of the text.
  bool LineEnd() {
    Blanks();
    if (i < s.size() && s[i] == '#' && !Comment()) return false;
    if (End()) return true;
    if (s[i] != '\n') return false;
    ++i;
    ++line;
    lineStart = i;
    wide = 0;
    return true;
  }

  // After a value: what may follow one.
  bool Ends(bool inArray) const {
    if (End()) return true;
    const char c = s[i];
    return c == ' ' || c == '\t' || c == '\n' || c == '#' || (inArray && (c == ',' || c == ']'));
  }

  bool Integer(Node& v) {
    v.type = Type::Integer;
    const bool negative = s[i] == '-';
    if (negative) ++i;
    if (End() || s[i] < '0' || s[i] > '9') return false;
    if (s[i] == '0') {
      ++i;
      v.num = 0;
      return !negative;  // -0 is left to toml++
    }
    int64_t n = 0;
    for (int digits = 0; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
      if (++digits > 18) return false;  // 18 digits always fit; toml++ judges more
      else n = n * 10 + (s[i] - '0');
    v.num = negative ? -n : n;
    return true;
  }

  bool Word(Node& v, std::string_view word, int64_t value) {
    if (s.substr(i, word.size()) != word) return false;
    i += word.size();
    v.type = Type::Boolean;
    v.num = value;
    return true;
  }

  // A one-line basic string; its characters go to the store.
  bool String(Node& v) {
    v.type = Type::String;
    if (s.substr(i, 3) == "\"\"\"") return false;  // a multi-line string
    ++i;
    v.at = static_cast<uint32_t>(t.store.size());
    for (;;) {
      size_t run = i;  // printable ASCII but the quote and the backslash, taken as it is
      while (run < s.size()) {
        const auto c = static_cast<unsigned char>(s[run]);
        if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') break;
        ++run;
      }
      t.store.append(s.substr(i, run - i));
      i = run;
      if (End()) return false;
      const auto b = static_cast<unsigned char>(s[i]);
      if (b == '"') break;
      if (b == '\\') {
        if (!Escape()) return false;
      } else if (b >= 0x80) {
        if (!Wide(&t.store)) return false;
      } else if (b == '\t') {
        t.store += '\t';
        ++i;
      } else {
        return false;  // a control character
      }
    }
    ++i;
    v.size = static_cast<uint32_t>(t.store.size() - v.at);
    return true;
  }

  bool Escape() {
    if (i + 1 >= s.size()) return false;
    const char e = s[i + 1];
    const char* simple = "b\bt\tn\nf\fr\r\"\"\\\\";
    for (const char* p = simple; *p; p += 2)
      if (e == p[0]) {
        t.store += p[1];
        i += 2;
        return true;
      }
    if (e != 'u' && e != 'U') return false;
    const size_t digits = e == 'u' ? 4 : 8;
    if (s.size() - i - 2 < digits) return false;
    char32_t cp = 0;
    for (size_t k = 0; k < digits; ++k) {
      const int d = HexDigit(s[i + 2 + k]);
      if (d < 0) return false;
      cp = cp * 16 + static_cast<char32_t>(d);
    }
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || (cp >= kSheltersFirst && cp <= kSheltersLast)) return false;
    utf8::Append(cp, t.store);
    i += 2 + digits;
    return true;
  }

  // An array on one line of values that are no arrays, without a comma
  // after the last.
  bool Array(Node& v) {
    v.type = Type::Array;
    ++i;
    Blanks();
    const size_t first = t.items.size();
    if (i < s.size() && s[i] == ']') {
      ++i;
    } else {
      for (;;) {
        Node e;
        if (!Value(e, true)) return false;
        t.items.push_back(e);
        Blanks();
        if (End()) return false;
        if (s[i] == ']') {
          ++i;
          break;
        }
        if (s[i] != ',') return false;
        ++i;
        Blanks();
        if (i < s.size() && s[i] == ']') return false;  // a comma at the end is left to toml++
      }
    }
    v.at = static_cast<uint32_t>(first);
    v.size = static_cast<uint32_t>(t.items.size() - first);
    return true;
  }

  bool Value(Node& v, bool inArray) {
    if (End()) return false;
    v.begin = At();
    bool ok = false;
    switch (s[i]) {
      case '"': ok = String(v); break;
      case '[': ok = !inArray && Array(v); break;
      case 't': ok = Word(v, "true", 1); break;
      case 'f': ok = Word(v, "false", 0); break;
      default: ok = (s[i] == '-' || (s[i] >= '0' && s[i] <= '9')) && Integer(v); break;
    }
    v.end = At();
    return ok && Ends(inArray);
  }

  bool KeyValue() {
    Table::Key k;
    k.place = At();
    const size_t from = i;
    while (i < s.size() && IsBareKey(s[i])) ++i;
    if (i == from) return false;
    const std::string_view name = s.substr(from, i - from);
    // Given twice: toml++ words the error. A table of more keys than a
    // record has fields holds unknown ones anyway: toml++ finds a key given
    // twice among them without a search of every key before it.
    if (t.keys.size() >= kMostKeys || t.Get(name)) return false;
    k.at = static_cast<uint32_t>(t.store.size());
    k.size = static_cast<uint32_t>(name.size());
    t.store.append(name);
    Blanks();
    if (End() || s[i] != '=') return false;
    ++i;
    Blanks();
    if (!Value(k.value, false)) return false;
    t.keys.push_back(k);
    return LineEnd();
  }

  // Blank lines, comments and key = value lines to the end.
  bool Lines() {
    while (!End()) {
      Blanks();
      if (End()) break;
      if (s[i] == '\n' || s[i] == '#') {
        if (!LineEnd()) return false;
      } else if (!KeyValue()) {
        return false;
      }
    }
    return true;
  }
};

}  // namespace

std::optional<Kind> ReadPlain(std::string_view piece, int line, Table& t) {
  t.Clear();
  t.isInline = false;
  Reader r{piece, t};
  r.line = line;
  r.Blanks();
  t.begin = r.At();
  std::optional<Kind> kind;
  for (Kind k : {Kind::Protocol, Kind::Level}) {
    const std::string header = std::string("[[") + LayoutOf(k).table + "]]";
    if (piece.substr(r.i, header.size()) == header) {
      kind = k;
      r.i += header.size();
      break;
    }
  }
  if (!kind || !r.LineEnd() || !r.Lines()) return std::nullopt;
  return kind;
}

bool PlainBlank(std::string_view text) {
  Table t;
  Reader r{text, t};
  while (!r.End()) {
    r.Blanks();
    if (!r.End() && r.s[r.i] != '\n' && r.s[r.i] != '#') return false;
    if (!r.LineEnd()) return false;
  }
  return true;
}

}  // namespace vdat
