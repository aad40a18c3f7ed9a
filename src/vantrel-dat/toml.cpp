// SPDX-License-Identifier: MIT
// The text side of an import: the TOML is read with toml++ and every table
// is checked against the record's fields (types, ranges, text lengths, the
// six codes, level numbers) before anything is applied. Every error carries
// the line and column of the value or key it is about.
#include <algorithm>
#include <cstdio>
#include <string>

#include <toml++/toml.h>

#include "console/utf8.h"
#include "vantrel-dat/layout.h"
#include "vantrel-dat/text.h"
#include "vantrel-dat/toml.h"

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
// when it tests one of these characters for whitespace: its table has no
// answer for U+00A1-U+0499, U+2C5E-U+3057 and U+FB26-U+FEFE (but U+3000).
// It tests characters outside strings, and inside multi-line strings after
// a backslash. So toml++ is given the text with each of them in its own
// place in the Private Use Area (one character for one, so lines and
// columns stay), and everything read back is mapped back.
constexpr char32_t kShelters[][3] = {
    // first, last, where the range is kept
    {0xA1, 0x499, 0xE000},
    {0x2C5E, 0x3057, 0xE400},
    {0xFB26, 0xFEFE, 0xE800},
};
constexpr char32_t kSheltersFirst = 0xE000, kSheltersLast = 0xEBFF;

// The text for toml++; an error for a character of the sheltering range
// itself, written or named by an escape (none of them is a CP437
// character), which could not be told apart when mapped back.
std::string Shelter(std::string_view text, std::optional<Error>& refused) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  int line = 1, column = 1;
  auto refuse = [&](char32_t cp) {
    if (cp >= kSheltersFirst && cp <= kSheltersLast && !refused)
      refused = Error{line, column, "character " + CodePointText(cp) + " is not taken"};
  };
  bool escaped = false;  // after a backslash that starts an escape
  for (size_t i = 0; i < text.size();) {
    const size_t at = i;
    char32_t cp = NextCodePoint(text, i);
    refuse(cp);
    if (escaped && (cp == 'u' || cp == 'U')) {
      const size_t digits = cp == 'u' ? 4 : 8;
      const std::string hex(text.substr(i, digits));
      if (hex.size() == digits && hex.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos)
        refuse(static_cast<char32_t>(std::stoul(hex, nullptr, 16)));
    }
    escaped = !escaped && cp == '\\';
    bool moved = false;
    for (const auto& s : kShelters)
      if (cp >= s[0] && cp <= s[1] && cp != 0x3000) cp = s[2] + (cp - s[0]), moved = true;
    if (moved)
      utf8::Append(cp, out);
    else
      out.append(text.substr(at, i - at));  // as it was, a broken sequence too (toml++ reports it)
    if (text[at] == '\n') line++, column = 1;
    else ++column;
  }
  return out;
}

std::string Unshelter(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t at = i;
    char32_t cp = NextCodePoint(text, i);
    bool moved = false;
    for (const auto& s : kShelters)
      if (cp >= s[2] && cp <= s[2] + (s[1] - s[0])) cp = s[0] + (cp - s[2]), moved = true;
    if (moved)
      utf8::Append(cp, out);
    else
      out.append(text.substr(at, i - at));
  }
  return out;
}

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
    if (!ToCp437(Unshelter(s->get()), out, &bad)) {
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
    switch (f.kind) {
      case FieldKind::Text: return Text(n, what, f.capacity, v.text);
      case FieldKind::Codes: return Codes(n, what, f.capacity, v.codes);
      case FieldKind::Char: {
        std::string c;
        if (!Text(n, what, 255, c)) return false;
        if (c.size() != 1) {
          Add(n, what + " must be exactly one character");
          return false;
        }
        v.num = static_cast<uint8_t>(c[0]);
        return true;
      }
      case FieldKind::Mean: {
        const auto* s = n.as_string();
        if (!s || (s->get() != "good" && s->get() != "bad")) {
          Add(n, what + " must be \"good\" or \"bad\"");
          return false;
        }
        v.num = s->get() == "good" ? 1 : 0;
        return true;
      }
      default: {
        const FieldRange range = RangeOf(f.kind);
        return Integer(n, what, range.lo, range.hi, v.num);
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
        std::vector<std::string> names;
        for (const Field& f : layout.fields) names.push_back(f.name);
        const std::string near = Nearest(name, names);
        Add(key.source(), label + ": unknown key '" + Printable(Unshelter(key.str())) + "'" +
                              (near.empty() ? "" : " (did you mean '" + near + "'?)"));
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

// Where a toml++ message is to be read in the operator's words.
enum class At { Any, LineEnd, Letter };

// toml++'s messages that an operator meets, in the words of what the
// operator most likely did: the part of its text that names where it was
// ("Error while parsing <where>: "), a piece of the rest, where in the line
// it stopped, and ours: %s stands for the last thing toml++ quotes (the
// character it saw, a key). The first row that
// fits is taken; a message no row fits is given as toml++ wrote it.
struct Said {
  const char* where;  // "" for anywhere
  const char* text;
  At at;
  const char* ours;
};
constexpr Said kSaid[] = {
    {"string", "control characters", At::LineEnd,
     "missing closing quote? a \"string\" ends on its line (\"\"\"...\"\"\" for more lines)"},
    {"literal string", "control characters", At::LineEnd, "missing closing quote? a 'string' ends on its line"},
    {"", "control characters other than TAB", At::Any,
     "a control character in a string: write it as an escape in \"...\" (\\u0001)"},
    {"string", "encountered end-of-file", At::Any, "missing closing quote? the text ends inside a string"},
    {"literal string", "encountered end-of-file", At::Any, "missing closing quote? the text ends inside a string"},
    {"string", "unknown escape sequence", At::Any,
     "%s is no escape: a backslash in \"...\" is written \\\\ (or use '...', which has no escapes)"},
    {"value", "could not determine value type", At::Letter, "a string must be in quotes: \"...\""},
    {"value", "could not determine value type", At::Any, "no value here: a number, or a string in quotes"},
    {"array", "encountered end-of-file", At::Any, "missing closing ']'? the text ends inside a list"},
    {"array", "expected comma or closing ']'", At::Any, "missing ',' between two values of a list? (saw %s)"},
    {"key-value pair", "expected '='", At::Any, "missing '='? a line is one key, '=' and a value: max_dls = 10"},
    {"key-value pair", "expected value", At::Any, "missing value after '='"},
    {"key-value pair", "cannot redefine existing", At::Any, "%s is given twice in one table"},
    {"key-value pair", "expected a comment or whitespace", At::Any,
     "more after the value (%s): a line holds one key = value and perhaps a # comment"},
    {"table header", "expected ']'", At::Any, "missing ']'? a table's header ends with ]]"},
    {"table header", "expected a comment or whitespace", At::Any, "more after the header (%s): a table's header is a line of its own"},
    {"decimal integer", "leading zeroes are prohibited", At::Any, "a number does not begin with 0 (10, not 010)"},
    {"root table", "expected keys, tables, whitespace or comments", At::Any,
     "a line begins with a key (max_dls = 10), a [[table]] header or a # comment, not %s"},
};

// The character at a line and column (columns count characters) of text;
// '\n' at the end of a line or of the text.
char32_t CharAt(std::string_view text, uint32_t line, uint32_t column) {
  size_t at = 0;
  for (uint32_t l = 1; l < line && at < text.size(); ++l) {
    const size_t nl = text.find('\n', at);
    at = nl == std::string_view::npos ? text.size() : nl + 1;
  }
  for (uint32_t c = 1; c < column && at < text.size() && text[at] != '\n'; ++c) NextCodePoint(text, at);
  if (at >= text.size() || text[at] == '\r') return '\n';
  return NextCodePoint(text, at);
}

// A toml++ error (its description, where it stopped in text) for the operator.
std::string OperatorsWords(std::string_view said, std::string_view text, const toml::source_position& pos) {
  constexpr std::string_view kLead = "Error while parsing ";
  const size_t colon = said.find(": ");
  if (said.substr(0, kLead.size()) != kLead || colon == std::string_view::npos) return std::string(said);
  const std::string_view where = said.substr(kLead.size(), colon - kLead.size()), rest = said.substr(colon + 2);
  const char32_t c = CharAt(text, pos.line, pos.column);
  for (const Said& s : kSaid) {
    if ((*s.where && where != s.where) || rest.find(s.text) == std::string_view::npos) continue;
    if (s.at == At::LineEnd && c != '\n') continue;
    if (s.at == At::Letter && !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80)) continue;
    const size_t close = rest.rfind('\''), open = close == 0 || close == std::string_view::npos
                                                      ? std::string_view::npos
                                                      : rest.rfind('\'', close - 1);
    const std::string quoted(open == std::string_view::npos ? std::string_view("it") : rest.substr(open, close - open + 1));
    std::string out;
    for (const char* p = s.ours; *p; ++p)
      if (p[0] == '%' && p[1] == 's') out += quoted, ++p;
      else out += *p;
    return out;
  }
  return std::string(said);
}

}  // namespace

std::vector<Error> ParseText(Kind kind, std::string_view text, const std::string& source,
                             std::vector<Entry>& entries) {
  entries.clear();
  std::optional<Error> refused;
  const std::string sheltered = Shelter(text, refused);
  if (refused) return {*refused};
  toml::parse_result parsed = toml::parse(std::string_view(sheltered), std::string_view(source));
  if (!parsed) {
    const toml::parse_error& e = parsed.error();
    return {{static_cast<int>(e.source().begin.line), static_cast<int>(e.source().begin.column),
             Printable(Unshelter(OperatorsWords(e.description(), sheltered, e.source().begin)))}};
  }
  const Layout& layout = LayoutOf(kind);
  Checker c{layout, {}};
  for (auto&& [key, node] : parsed.table()) {
    if (key.str() != layout.table) {
      c.Add(key.source(), "unknown key '" + Printable(Unshelter(key.str())) + "': this text is for " + layout.file +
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

std::string TomlInput(std::string_view text) {
  std::optional<Error> refused;
  return Shelter(text, refused);
}

std::optional<Kind> KindOfText(std::string_view text, bool& readable) {
  std::optional<Error> refused;
  const std::string sheltered = Shelter(text, refused);
  toml::parse_result parsed = toml::parse(std::string_view(sheltered));
  readable = !refused && parsed;
  if (!readable) return std::nullopt;
  std::optional<Kind> found;
  for (Kind k : {Kind::Protocol, Kind::Level})
    if (parsed.table().contains(LayoutOf(k).table)) {
      if (found) return std::nullopt;
      found = k;
    }
  return found;
}

}  // namespace vdat
