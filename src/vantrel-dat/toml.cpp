// SPDX-License-Identifier: MIT
// The text side of an import: the TOML is read table by table, by the
// reader of the plain form (plain.cpp) or with toml++, and every table is
// checked against the record's fields (types, ranges, text lengths, the six
// codes, level numbers) before anything is applied. Every error carries the
// line and column of the value or key it is about.
#include <algorithm>
#include <cstdio>
#include <string>

// toml++ 3.3 asserts, before it reports the error, that a table header's key
// starts as a key does ("[[" and a line break fails it), and without NDEBUG
// asserts abort, with it they become assumptions the compiler may build on.
// So its assertions are neither checked nor assumed here.
#ifdef NDEBUG
#undef NDEBUG
#endif
#define TOML_ASSERT(expr) static_cast<void>(0)
#include <toml++/toml.h>

#include "console/utf8.h"
#include "vantrel-dat/layout.h"
#include "vantrel-dat/plain.h"
#include "vantrel-dat/text.h"
#include "vantrel-dat/toml.h"

namespace vdat {

namespace {

std::string TypeName(Type t) {
  switch (t) {
    case Type::String: return "a string";
    case Type::Integer: return "an integer";
    case Type::Float: return "a floating-point number";
    case Type::Boolean: return "a boolean";
    case Type::Date: return "a date";
    case Type::Time: return "a time";
    case Type::DateTime: return "a date-time";
    case Type::Array: return "an array";
    case Type::Table: return "a table";
    default: return "nothing";
  }
}

Type TypeOf(const toml::node& n) {
  switch (n.type()) {
    case toml::node_type::string: return Type::String;
    case toml::node_type::integer: return Type::Integer;
    case toml::node_type::floating_point: return Type::Float;
    case toml::node_type::boolean: return Type::Boolean;
    case toml::node_type::date: return Type::Date;
    case toml::node_type::time: return Type::Time;
    case toml::node_type::date_time: return Type::DateTime;
    case toml::node_type::array: return Type::Array;
    case toml::node_type::table: return Type::Table;
    default: return Type::None;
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

// The line and column of byte at in text.
Error ErrorAt(std::string_view text, size_t at, std::string message) {
  int line = 1, column = 1;
  for (size_t i = 0; i < at;) {
    if (text[i] == '\n') line++, column = 1;
    else ++column;
    NextCodePoint(text, i);
  }
  return {line, column, std::move(message)};
}

// The text for toml++; an error for a character of the sheltering range
// itself, written or named by an escape (none of them is a CP437
// character), which could not be told apart when mapped back. ASCII but
// the backslash goes as it is, a run at a time.
std::string Shelter(std::string_view text, std::optional<Error>& refused) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  auto refuse = [&](char32_t cp, size_t at) {
    if (cp >= kSheltersFirst && cp <= kSheltersLast && !refused)
      refused = ErrorAt(text, at, "character " + CodePointText(cp) + " is not taken");
  };
  bool escaped = false;  // after a backslash that starts an escape
  for (size_t i = 0; i < text.size();) {
    if (!escaped) {
      size_t run = i;
      while (run < text.size() && static_cast<unsigned char>(text[run]) < 0x80 && text[run] != '\\') ++run;
      out.append(text.substr(i, run - i));
      i = run;
      if (i == text.size()) break;
    }
    const size_t at = i;
    char32_t cp = NextCodePoint(text, i);
    refuse(cp, at);
    if (escaped && (cp == 'u' || cp == 'U')) {
      const size_t digits = cp == 'u' ? 4 : 8;
      const std::string hex(text.substr(i, digits));
      if (hex.size() == digits && hex.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos)
        refuse(static_cast<char32_t>(std::stoul(hex, nullptr, 16)), at);
    }
    escaped = !escaped && cp == '\\';
    bool moved = false;
    for (const auto& s : kShelters)
      if (cp >= s[0] && cp <= s[1] && cp != 0x3000) cp = s[2] + (cp - s[0]), moved = true;
    if (moved)
      utf8::Append(cp, out);
    else
      out.append(text.substr(at, i - at));  // as it was, a broken sequence too (toml++ reports it)
  }
  return out;
}

std::string Unshelter(std::string_view text) {
  // The Private Use Area's characters of the shelters start with byte 0xEE.
  if (text.find('\xEE') == std::string_view::npos) return std::string(text);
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

// A place toml++ gives, in a piece that starts after lineShift lines of the text.
Position PositionOf(const toml::source_position& p, int lineShift) {
  return {static_cast<int>(p.line) + lineShift, static_cast<int>(p.column)};
}

// toml++'s table t as the checks take it, its lines shifted by lineShift.
void Convert(const toml::table& from, int lineShift, Table& t) {
  auto at = [lineShift](const toml::source_position& p) { return PositionOf(p, lineShift); };
  auto text = [&t](std::string_view s, uint32_t& begin, uint32_t& size) {
    begin = static_cast<uint32_t>(t.store.size());
    t.store += Unshelter(s);
    size = static_cast<uint32_t>(t.store.size() - begin);
  };
  // A value; an array's values are added by the caller.
  auto node = [&](const toml::node& n) {
    Node v;
    v.type = TypeOf(n);
    v.begin = at(n.source().begin);
    v.end = at(n.source().end);
    if (const auto* s = n.as_string()) text(s->get(), v.at, v.size);
    if (const auto* i = n.as_integer()) v.num = i->get();
    return v;
  };
  t.Clear();
  t.begin = at(from.source().begin);
  t.isInline = from.is_inline();
  for (auto&& [key, value] : from) {
    Table::Key k;
    text(key.str(), k.at, k.size);
    k.place = at(key.source().begin);
    k.value = node(value);
    if (const auto* a = value.as_array()) {
      k.value.at = static_cast<uint32_t>(t.items.size());
      k.value.size = static_cast<uint32_t>(a->size());
      for (const toml::node& item : *a) t.items.push_back(node(item));
    }
    t.keys.push_back(k);
  }
}

// What a value is, for messages: the record's label and the field's name,
// and the code's number in a list of codes. The words are made only for a
// message.
struct What {
  const std::string& label;
  const char* field;
  int code = 0;
  std::string Words() const {
    return label + " " + field + (code ? " code " + std::to_string(code) : std::string());
  }
};

struct Checker {
  const Layout& layout;
  std::vector<Error> errors;
  std::vector<Place>* places = nullptr;
  std::vector<int> firstLine = std::vector<int>(256, 0);  // of each level number
  int64_t position = 0;                                    // of the last table
  Value value = {};  // the one being read, kept for its memory

  void Add(Position p, const std::string& message) { errors.push_back({p.line, p.column, message}); }

  // A TOML string as CP437 bytes of at most capacity characters.
  bool Text(const Table& t, const Node& n, const What& what, int capacity, std::string& out) {
    if (n.type != Type::String) {
      Add(n.begin, what.Words() + " must be a string, not " + TypeName(n.type));
      return false;
    }
    const std::string_view text = t.Text(n);
    char32_t bad = 0;
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
      out.assign(text);  // ASCII is its own CP437, byte for byte
    else if (!ToCp437(text, out, &bad)) {
      Add(n.begin, what.Words() + " holds " + CodePointText(bad) + ", which has no CP437 character");
      return false;
    }
    if (static_cast<int>(out.size()) > capacity) {
      Add(n.begin, what.Words() + " is " + std::to_string(out.size()) + " characters long; it holds at most " +
                       std::to_string(capacity));
      return false;
    }
    return true;
  }

  bool Integer(const Node& n, const What& what, int64_t lo, int64_t hi, int64_t& out) {
    if (n.type != Type::Integer) {
      Add(n.begin, what.Words() + " must be an integer, not " + TypeName(n.type));
      return false;
    }
    out = n.num;
    if (out < lo || out > hi) {
      Add(n.begin, what.Words() + " = " + std::to_string(out) + " is out of range " + std::to_string(lo) + " to " +
                       std::to_string(hi));
      return false;
    }
    return true;
  }

  bool Codes(const Table& t, const Node& n, const What& what, int capacity, std::vector<std::string>& out) {
    if (n.type != Type::Array) {
      Add(n.begin, what.Words() + " must be an array of six strings, not " + TypeName(n.type));
      return false;
    }
    if (n.size != 6) {
      Add(n.begin, what.Words() + " holds " + std::to_string(n.size) + " codes; it takes exactly 6");
      return false;
    }
    bool ok = true;
    out.resize(6);
    for (int i = 0; i < 6; ++i)
      ok = Text(t, t.Item(n, static_cast<size_t>(i)), What{what.label, what.field, i + 1}, capacity,
                out[static_cast<size_t>(i)]) &&
           ok;
    return ok;
  }

  bool FieldValue(const Table& t, const Field& f, const Node& n, const What& what, Value& v) {
    switch (f.kind) {
      case FieldKind::Text: return Text(t, n, what, f.capacity, v.text);
      case FieldKind::Codes: return Codes(t, n, what, f.capacity, v.codes);
      case FieldKind::Char: {
        std::string& c = v.text;
        if (!Text(t, n, what, 255, c)) return false;
        if (c.size() != 1) {
          Add(n.begin, what.Words() + " must be exactly one character");
          return false;
        }
        v.num = static_cast<uint8_t>(c[0]);
        return true;
      }
      case FieldKind::Mean: {
        if (n.type != Type::String || (t.Text(n) != "good" && t.Text(n) != "bad")) {
          Add(n.begin, what.Words() + " must be \"good\" or \"bad\"");
          return false;
        }
        v.num = t.Text(n) == "good" ? 1 : 0;
        return true;
      }
      default: {
        const FieldRange range = RangeOf(f.kind);
        return Integer(n, what, range.lo, range.hi, v.num);
      }
    }
  }

  // The fields of one table into e; label names the record in messages.
  // Gives a bit for each field of the layout that the table names.
  uint64_t Fields(const Table& t, const std::string& label, Entry& e) {
    e.record.assign(static_cast<size_t>(layout.recSize), 0);
    uint64_t named = 0;
    for (const Table::Key& k : t.keys) {
      const std::string_view name = t.Name(k);
      if (layout.kind == Kind::Level && name == "number") continue;
      auto it = std::find_if(layout.fields.begin(), layout.fields.end(),
                             [name](const Field& f) { return name == f.name; });
      if (it == layout.fields.end()) {
        std::vector<std::string> names;
        for (const Field& f : layout.fields) names.push_back(f.name);
        const std::string near = Nearest(name, names);
        Add(k.place, label + ": unknown key '" + Printable(std::string(name)) + "'" +
                         (near.empty() ? "" : " (did you mean '" + near + "'?)"));
        continue;
      }
      const auto i = static_cast<size_t>(it - layout.fields.begin());
      named |= uint64_t{1} << i;
      if (FieldValue(t, *it, k.value, What{label, it->name}, value)) SetValue(layout, e, i, value);
    }
    return named;
  }

  // A level table's number: 1-255, each at most once.
  bool Number(const Table& t, int64_t& number) {
    const Node* n = t.Get("number");
    if (!n) {
      Add(t.begin, "level table without a number");
      return false;
    }
    static const std::string level = "level";
    if (!Integer(*n, What{level, "number"}, 1, 255, number)) return false;
    int& first = firstLine[static_cast<size_t>(number)];
    if (first != 0) {
      Add(n->begin,
          "level " + std::to_string(number) + " is given twice (first at line " + std::to_string(first) + ")");
      return false;
    }
    first = n->begin.line;
    return true;
  }

  void Note(const Table& t) {
    Place p;
    p.header = t.begin;
    p.isInline = t.isInline;
    p.values.assign(layout.fields.size(), std::nullopt);
    for (const Table::Key& k : t.keys) {
      const ValuePlace at{k.value.begin, k.value.end};
      if (layout.kind == Kind::Level && t.Name(k) == "number") p.number = at;
      for (size_t i = 0; i < layout.fields.size(); ++i)
        if (t.Name(k) == layout.fields[i].name) p.values[i] = at;
    }
    places->push_back(std::move(p));
  }

  // The next table of the text.
  void Check(const Table& t, std::vector<Entry>& entries) {
    ++position;
    Entry e;
    bool ok = true;
    std::string label = std::string(layout.table) + " " + std::to_string(position);
    if (layout.kind == Kind::Level) {
      ok = Number(t, e.number);
      label = ok ? "level " + std::to_string(e.number) : "level";
    } else {
      e.number = position;
    }
    size_t before = errors.size();
    const uint64_t named = Fields(t, label, e);
    if (layout.kind == Kind::Protocol)
      for (size_t i = 0; i < layout.fields.size(); ++i)
        if (!(named >> i & 1)) Add(t.begin, label + ": missing key '" + layout.fields[i].name + "'");
    if (ok && errors.size() == before) {
      entries.push_back(std::move(e));
      if (places) Note(t);
    }
  }

  void Tables(const toml::array& list, int lineShift, std::vector<Entry>& entries) {
    Table table;
    for (const toml::node& item : list) {
      const auto* t = item.as_table();
      if (!t) {
        ++position;
        Add(PositionOf(item.source().begin, lineShift), std::string(layout.table) + " " + std::to_string(position) +
                                                            " must be a table, not " + TypeName(TypeOf(item)));
        continue;
      }
      Convert(*t, lineShift, table);
      Check(table, entries);
    }
  }

  // The keys of a text's root table: only the layout's array of tables.
  void Root(const toml::table& root, std::vector<Entry>& entries) {
    for (auto&& [key, node] : root) {
      if (key.str() != layout.table) {
        Add(PositionOf(key.source().begin, 0), "unknown key '" + Printable(Unshelter(key.str())) +
                                                   "': this text is for " + layout.file + ", which holds only [[" +
                                                   layout.table + "]] tables");
        continue;
      }
      const auto* list = node.as_array();
      if (!list) {
        Add(PositionOf(node.source().begin, 0), std::string(layout.table) + " must be an array of tables ([[" +
                                                    layout.table + "]]), not " + TypeName(TypeOf(node)));
        continue;
      }
      Tables(*list, 0, entries);
    }
  }

  std::vector<Error> Sorted(std::vector<Entry>& entries) {
    std::stable_sort(errors.begin(), errors.end(), [](const Error& a, const Error& b) {
      return a.line != b.line ? a.line < b.line : a.column < b.column;
    });
    if (!errors.empty()) {
      entries.clear();
      if (places) places->clear();
    }
    return std::move(errors);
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

// The kind whose array of tables a root table holds alone among the two.
std::optional<Kind> KindOfRoot(const toml::table& root) {
  std::optional<Kind> found;
  for (Kind k : {Kind::Protocol, Kind::Level})
    if (root.contains(LayoutOf(k).table)) {
      if (found) return std::nullopt;
      found = k;
    }
  return found;
}

// The whole text read at once.
std::vector<Error> WholeText(std::optional<Kind>& kind, bool& readable, std::string_view text,
                             const std::string& source, std::vector<Entry>& entries, std::vector<Place>* places) {
  std::optional<Error> refused;
  const std::string sheltered = Shelter(text, refused);
  readable = !refused;
  if (refused) return {*refused};
  toml::parse_result parsed = toml::parse(std::string_view(sheltered), std::string_view(source));
  if (!parsed) {
    readable = false;
    const toml::parse_error& e = parsed.error();
    return {{static_cast<int>(e.source().begin.line), static_cast<int>(e.source().begin.column),
             Printable(Unshelter(OperatorsWords(e.description(), sheltered, e.source().begin)))}};
  }
  if (!kind) kind = KindOfRoot(parsed.table());
  if (!kind) return {};
  Checker c{LayoutOf(*kind), {}, places};
  c.Root(parsed.table(), entries);
  return c.Sorted(entries);
}

// Where a piece of the text starts: a line whose first characters but
// blanks are "[[".
bool StartsPiece(std::string_view text, size_t at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  return text.compare(at, 2, "[[") == 0;
}

// The text table by table: each piece from a [[header]] line to the next
// one read alone, by the plain reader when it takes it, else by toml++.
// Nothing when a piece does not read alone or holds anything but tables of
// the one kind (the text before the first header: nothing but comments and
// blank lines), so that the whole text is read at once: an error is then
// placed as toml++ places it in the whole.
std::optional<std::vector<Error>> ByTables(std::optional<Kind>& kind, std::string_view text,
                                           const std::string& source, std::vector<Entry>& entries,
                                           std::vector<Place>* places, Reading& how) {
  std::optional<Checker> c;
  Table table;
  int line = 1;  // of the piece's start
  for (size_t at = 0; at < text.size();) {
    size_t end = at, lines = 0;  // the piece [at, end) and the line breaks in it
    do {
      const size_t nl = text.find('\n', end);
      end = nl == std::string_view::npos ? text.size() : nl + 1;
      lines += nl != std::string_view::npos;
    } while (end < text.size() && !StartsPiece(text, end));
    const std::string_view piece = text.substr(at, end - at);
    const bool head = at == 0 && !StartsPiece(text, 0);  // the lines before the first header
    std::optional<Kind> plain;
    if (head ? PlainBlank(piece) : (plain = ReadPlain(piece, line, table)) && (!kind || *plain == *kind)) {
      if (plain) {
        kind = plain;
        if (!c) c.emplace(Checker{LayoutOf(*kind), {}, places});
        c->Check(table, entries);
        ++how.plain;
      }
    } else {
      std::optional<Error> refused;  // named by the whole text's reading, which finds it first
      const std::string sheltered = Shelter(piece, refused);
      if (refused) return std::nullopt;
      toml::parse_result parsed = toml::parse(std::string_view(sheltered), std::string_view(source));
      if (!parsed) return std::nullopt;
      const toml::table& root = parsed.table();
      ++how.pieces;
      if (head) {
        if (!root.empty()) return std::nullopt;
      } else {
        const std::optional<Kind> k = KindOfRoot(root);
        if (root.size() != 1 || !k || (kind && *k != *kind) || !root.begin()->second.is_array()) return std::nullopt;
        kind = k;
        if (!c) c.emplace(Checker{LayoutOf(*kind), {}, places});
        c->Tables(*root.begin()->second.as_array(), line - 1, entries);
      }
    }
    at = end;
    line += static_cast<int>(lines);
  }
  if (!c) return std::vector<Error>{};
  return c->Sorted(entries);
}

std::vector<Error> Parse(std::optional<Kind>& kind, bool& readable, std::string_view text, const std::string& source,
                         std::vector<Entry>& entries, std::vector<Place>* places, Reading* how) {
  entries.clear();
  if (places) places->clear();
  readable = true;
  const std::optional<Kind> asked = kind;
  Reading counted;
  Reading& h = how ? *how : counted;
  h = {};
  if (std::optional<std::vector<Error>> errors = ByTables(kind, text, source, entries, places, h)) return *errors;
  entries.clear();
  if (places) places->clear();
  kind = asked;
  h.whole = true;
  return WholeText(kind, readable, text, source, entries, places);
}

}  // namespace

std::optional<Value> ValueOf(const Layout& l, const Entry& e, size_t i) {
  if (!(e.given >> i & 1)) return std::nullopt;
  return l.fields[i].get(e.record.data());
}

void SetValue(const Layout& l, Entry& e, size_t i, const Value& v) {
  e.given |= uint64_t{1} << i;
  l.fields[i].set(e.record.data(), v);
}

std::vector<Error> ParseText(Kind kind, std::string_view text, const std::string& source,
                             std::vector<Entry>& entries, std::vector<Place>* places, Reading* how) {
  std::optional<Kind> k = kind;
  bool readable = true;
  return Parse(k, readable, text, source, entries, places, how);
}

std::vector<Error> ParseWholeText(Kind kind, std::string_view text, const std::string& source,
                                  std::vector<Entry>& entries, std::vector<Place>* places) {
  entries.clear();
  if (places) places->clear();
  std::optional<Kind> k = kind;
  bool readable = true;
  return WholeText(k, readable, text, source, entries, places);
}

std::vector<Error> ParseTextOfKind(std::optional<Kind>& kind, bool& readable, std::string_view text,
                                   const std::string& source, std::vector<Entry>& entries) {
  return Parse(kind, readable, text, source, entries, nullptr, nullptr);
}

}  // namespace vdat
