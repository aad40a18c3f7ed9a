// The text side of an import: the TOML is read with toml++ and every table
// is checked against the record's fields (types, ranges, text lengths, the
// six codes, level numbers) before anything is applied. Every error carries
// the line and column of the value or key it is about.
#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>

#include <toml++/toml.h>

#include "vantrel-dat/vdat.h"

namespace vdat {

namespace {

std::string TypeName(const toml::node& n) {
  switch (n.type()) {
    case toml::node_type::string: return "a string";
    case toml::node_type::integer: return "an integer";
    case toml::node_type::floating_point: return "a floating-point number";
    case toml::node_type::boolean: return "a boolean";
    case toml::node_type::date: return "a date";
    case toml::node_type::time: return "a time";
    case toml::node_type::date_time: return "a date-time";
    case toml::node_type::array: return "an array";
    case toml::node_type::table: return "a table";
    default: return "nothing";
  }
}

std::string CodePointText(char32_t cp) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
  return buf;
}

// toml++ 3.3 (Debian's) reaches an unreachable point, undefined behaviour,
// when it tests some non-ASCII characters for whitespace (its table has no
// answer for U+00A1-U+0499, U+2C5E-U+3057 and U+FB26-U+FEFE but three). It
// does that for any character outside a string and a comment (where TOML
// allows no non-ASCII one anyway), and in a multi-line basic string right
// after a backslash or after the line break of a line-ending backslash.
// Such a text is refused here, with the character's position, before
// toml++ reads it.
bool TripsParser(char32_t cp) {
  if (cp <= 0xA0 || cp >= 0xFEFF || cp == 0x3000) return false;
  const char32_t bucket = (cp - 0xA0) / 0x3FA;
  return bucket == 0 || bucket == 11 || bucket == 63;
}

class Guard {
 public:
  explicit Guard(std::string_view text) : s_(text) {}

  std::optional<Error> Check() {
    enum { Normal, Comment, Basic, Literal, MultiBasic, MultiLiteral } state = Normal;
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (state == Normal) {
        if (c == '#') state = Comment;
        else if (c == '"') state = Three("\"\"\"") ? MultiBasic : Basic;
        else if (c == '\'') state = Three("'''") ? MultiLiteral : Literal;
        else if (NonAscii()) return Refuse("outside a string; texts go in quotes");
      } else if (state == Comment || state == Basic || state == Literal) {
        if (c == '\n' || (state == Basic && c == '"') || (state == Literal && c == '\'')) state = Normal;
        else if (state == Basic && c == '\\') Next();
      } else if (state == MultiBasic && c == '\\') {
        Next();
        if (i_ < s_.size() && Trips()) return Refuse("after a backslash is not taken");
        if (i_ < s_.size() && !Blank()) {
          Next();  // an ordinary escape
          continue;
        }
        while (i_ < s_.size() && Blank()) Next();
        if (i_ < s_.size() && Trips()) return Refuse("after a line-ending backslash is not taken; write it as an escape");
        continue;
      } else if (const char q = state == MultiBasic ? '"' : '\''; Three(std::string(3, q))) {
        // The closing quotes; up to two more before them belong to the text.
        state = Normal;
        Next();
        for (int k = 0; k < 2 && i_ < s_.size() && s_[i_] == q; ++k) Next();
        continue;
      }
      Next();
    }
    return std::nullopt;
  }

 private:
  bool NonAscii() const { return static_cast<unsigned char>(s_[i_]) >= 0x80; }
  bool Trips() const {
    size_t at = i_;
    return TripsParser(NextCodePoint(s_, at));
  }
  bool Blank() const { return std::string_view(" \t\r\n").find(s_[i_]) != std::string_view::npos; }

  // True, and past the first two of them, when the three quotes start here.
  bool Three(std::string_view quotes) {
    if (s_.substr(i_, 3) != quotes) return false;
    Next();
    Next();
    return true;
  }

  // One character on (a whole UTF-8 sequence), counting lines and columns.
  void Next() {
    if (s_[i_] == '\n') {
      ++line_;
      column_ = 0;
    }
    ++column_;
    NextCodePoint(s_, i_);
  }

  Error Refuse(const std::string& where) {
    size_t at = i_;
    char32_t cp = NextCodePoint(s_, at);
    return {line_, column_, "character " + CodePointText(cp) + " " + where};
  }

  std::string_view s_;
  size_t i_ = 0;
  int line_ = 1;
  int column_ = 1;
};

struct Checker {
  const Layout& layout;
  std::vector<Error> errors;

  void Add(const toml::node& at, const std::string& message) { Add(at.source(), message); }
  void Add(const toml::source_region& at, const std::string& message) {
    errors.push_back({static_cast<int>(at.begin.line), static_cast<int>(at.begin.column), message});
  }

  // A TOML string as CP437 bytes of at most capacity characters.
  bool Text(const toml::node& n, const std::string& what, int capacity, std::string& out) {
    const auto* s = n.as_string();
    if (!s) {
      Add(n, what + " must be a string, not " + TypeName(n));
      return false;
    }
    char32_t bad = 0;
    if (!ToCp437(s->get(), out, &bad)) {
      Add(n, what + " holds " + CodePointText(bad) + ", which has no CP437 character");
      return false;
    }
    if (static_cast<int>(out.size()) > capacity) {
      Add(n, what + " is " + std::to_string(out.size()) + " characters long; it holds at most " +
                 std::to_string(capacity));
      return false;
    }
    return true;
  }

  bool Integer(const toml::node& n, const std::string& what, int64_t lo, int64_t hi, int64_t& out) {
    const auto* i = n.as_integer();
    if (!i) {
      Add(n, what + " must be an integer, not " + TypeName(n));
      return false;
    }
    out = i->get();
    if (out < lo || out > hi) {
      Add(n, what + " = " + std::to_string(out) + " is out of range " + std::to_string(lo) + " to " +
                 std::to_string(hi));
      return false;
    }
    return true;
  }

  bool Codes(const toml::node& n, const std::string& what, int capacity, std::vector<std::string>& out) {
    const auto* a = n.as_array();
    if (!a) {
      Add(n, what + " must be an array of six strings, not " + TypeName(n));
      return false;
    }
    if (a->size() != 6) {
      Add(n, what + " holds " + std::to_string(a->size()) + " codes; it takes exactly 6");
      return false;
    }
    bool ok = true;
    out.assign(6, "");
    for (size_t i = 0; i < 6; ++i) ok = Text((*a)[i], what + " code " + std::to_string(i + 1), capacity, out[i]) && ok;
    return ok;
  }

  bool FieldValue(const Field& f, const toml::node& n, const std::string& what, Value& v) {
    switch (f.type) {
      case Type::Text: return Text(n, what, f.capacity, v.text);
      case Type::Codes: return Codes(n, what, f.capacity, v.codes);
      case Type::Char: {
        std::string c;
        if (!Text(n, what, 255, c)) return false;
        if (c.size() != 1) {
          Add(n, what + " must be exactly one character");
          return false;
        }
        v.num = static_cast<uint8_t>(c[0]);
        return true;
      }
      case Type::Mean: {
        const auto* s = n.as_string();
        if (!s || (s->get() != "good" && s->get() != "bad")) {
          Add(n, what + " must be \"good\" or \"bad\"");
          return false;
        }
        v.num = s->get() == "good" ? 1 : 0;
        return true;
      }
      default: {
        int64_t lo, hi;
        RangeOf(f.type, lo, hi);
        return Integer(n, what, lo, hi, v.num);
      }
    }
  }

  // The fields of one table into e; label names the record in messages.
  void Fields(const toml::table& t, const std::string& label, Entry& e) {
    e.values.assign(layout.fields.size(), std::nullopt);
    for (auto&& [key, node] : t) {
      if (layout.kind == Kind::Level && key.str() == "number") continue;
      const std::string_view name = key.str();
      auto it = std::find_if(layout.fields.begin(), layout.fields.end(),
                             [name](const Field& f) { return name == f.name; });
      if (it == layout.fields.end()) {
        Add(key.source(), label + ": unknown key '" + Printable(key.str()) + "'");
        continue;
      }
      Value v;
      if (FieldValue(*it, node, label + " " + it->name, v)) e.values[static_cast<size_t>(it - layout.fields.begin())] = v;
    }
  }

  // A level table's number: 1-255, each at most once.
  bool Number(const toml::table& t, std::vector<int>& firstLine, int64_t& number) {
    const toml::node* n = t.get("number");
    if (!n) {
      Add(t, "level table without a number");
      return false;
    }
    if (!Integer(*n, "level number", 1, 255, number)) return false;
    int& first = firstLine[static_cast<size_t>(number)];
    if (first != 0) {
      Add(*n, "level " + std::to_string(number) + " is given twice (first at line " + std::to_string(first) + ")");
      return false;
    }
    first = static_cast<int>(n->source().begin.line);
    return true;
  }

  void Tables(const toml::array& list, std::vector<Entry>& entries) {
    std::vector<int> firstLine(256, 0);
    int64_t position = 0;
    for (const toml::node& item : list) {
      ++position;
      const auto* t = item.as_table();
      if (!t) {
        Add(item, std::string(layout.table) + " " + std::to_string(position) + " must be a table, not " +
                      TypeName(item));
        continue;
      }
      Entry e;
      bool ok = true;
      std::string label = std::string(layout.table) + " " + std::to_string(position);
      if (layout.kind == Kind::Level) {
        ok = Number(*t, firstLine, e.number);
        label = ok ? "level " + std::to_string(e.number) : "level";
      } else {
        e.number = position;
      }
      size_t before = errors.size();
      Fields(*t, label, e);
      if (layout.kind == Kind::Protocol)
        for (size_t i = 0; i < layout.fields.size(); ++i)
          if (!t->get(layout.fields[i].name)) Add(*t, label + ": missing key '" + layout.fields[i].name + "'");
      if (ok && errors.size() == before) entries.push_back(std::move(e));
    }
  }
};

}  // namespace

std::vector<Error> ParseText(Kind kind, std::string_view text, const std::string& source,
                             std::vector<Entry>& entries) {
  entries.clear();
  if (std::optional<Error> unsafe = Guard(text).Check()) return {*unsafe};
  toml::parse_result parsed = toml::parse(text, std::string_view(source));
  if (!parsed) {
    const toml::parse_error& e = parsed.error();
    return {{static_cast<int>(e.source().begin.line), static_cast<int>(e.source().begin.column),
             Printable(e.description())}};
  }
  const Layout& layout = LayoutOf(kind);
  Checker c{layout, {}};
  for (auto&& [key, node] : parsed.table()) {
    if (key.str() != layout.table) {
      c.Add(key.source(), "unknown key '" + Printable(key.str()) + "': this text is for " + layout.file +
                              ", which holds only [[" + layout.table + "]] tables");
      continue;
    }
    const auto* list = node.as_array();
    if (!list) {
      c.Add(node, std::string(layout.table) + " must be an array of tables ([[" + layout.table + "]]), not " +
                      TypeName(node));
      continue;
    }
    c.Tables(*list, entries);
  }
  std::stable_sort(c.errors.begin(), c.errors.end(),
                   [](const Error& a, const Error& b) { return a.line != b.line ? a.line < b.line : a.column < b.column; });
  if (!c.errors.empty()) entries.clear();
  return c.errors;
}

std::string TomlToJson(std::string_view text) {
  toml::parse_result parsed = toml::parse(text);
  if (!parsed) return "";
  std::ostringstream out;
  out << toml::json_formatter{static_cast<const toml::node&>(parsed.table())} << "\n";
  return out.str();
}

}  // namespace vdat
