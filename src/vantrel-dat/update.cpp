// SPDX-License-Identifier: MIT
// Export over an existing text: the operator's text takes the values of a
// fresh export where they stand, and everything else in it stays as it was
// written. ParseText gives every value's line and column, so a changed value is
// a byte range to replace; a table's lines (the comments right above its
// header to the next table's) are the unit that is kept, dropped or added.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "protocol-editor/protocol_record.h"
#include "vantrel-dat/export.h"
#include "vantrel-dat/layout.h"
#include "vantrel-dat/plan.h"
#include "vantrel-dat/text.h"
#include "vantrel-dat/toml.h"
#include "vantrel-dat/update.h"

namespace vdat {

namespace {

// Byte offsets of a text's lines and columns, as toml++ counts them. The
// places asked for come in the order of the text, a table's values close
// together, so a line's start is found from the last one asked for.
class Lines {
 public:
  explicit Lines(std::string_view t) : text_(t), bom_(t.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0) {}

  size_t Offset(const Position& p) {
    const size_t start = StartOf(p.line);
    if (start == std::string_view::npos) return text_.size();
    return Walk(start + (p.line == 1 ? bom_ : 0), p.column - 1);
  }
  // A value's bytes; one on a single line is walked from its start on.
  std::pair<size_t, size_t> Range(const ValuePlace& v) {
    const size_t from = Offset(v.begin);
    if (v.end.line == v.begin.line && v.begin.column >= 1 && v.end.column >= v.begin.column && from < text_.size())
      return {from, Walk(from, v.end.column - v.begin.column)};
    return {from, Offset(v.end)};
  }
  // The start of the line holding byte at (the end of the text: its last line).
  size_t LineStart(size_t at) const {
    const size_t x = std::min(at, text_.size());
    const size_t nl = x == 0 ? std::string_view::npos : text_.rfind('\n', x - 1);
    return nl == std::string_view::npos ? 0 : nl + 1;
  }
  // After the line break that ends the line holding byte at.
  size_t NextLine(size_t at) const {
    const size_t nl = text_.find('\n', at);
    return nl == std::string_view::npos ? text_.size() : nl + 1;
  }
  // The line before the one starting at `at` is blank, or a comment.
  bool Above(size_t at, bool comment) const {
    const size_t start = LineStart(at - 1);
    std::string_view line = text_.substr(start, at - start);
    const size_t first = line.find_first_not_of(" \t\r\n");
    return comment ? first != std::string_view::npos && line[first] == '#' : first == std::string_view::npos;
  }

 private:
  // Where line l (from 1) starts; npos for a line the text does not have.
  size_t StartOf(int l) {
    if (l <= 0) return std::string_view::npos;
    while (line_ < l) {
      const size_t nl = text_.find('\n', start_);
      if (nl == std::string_view::npos) return std::string_view::npos;
      start_ = nl + 1, ++line_;
    }
    while (line_ > l) start_ = LineStart(start_ - 1), --line_;
    return start_;
  }
  // From byte at, columns characters on, but not past the end of its line;
  // eight bytes at a time where they are ASCII and no line break.
  size_t Walk(size_t at, int columns) const {
    constexpr uint64_t kOnes = 0x0101010101010101, kHigh = 0x8080808080808080, kBreaks = 0x0A0A0A0A0A0A0A0A;
    for (int c = 0; c < columns && at < text_.size();) {
      uint64_t w;
      if (columns - c >= 8 && text_.size() - at >= 8) {
        std::memcpy(&w, text_.data() + at, 8);
        const uint64_t breaks = w ^ kBreaks;  // a zero byte for each line break
        if (((w | ((breaks - kOnes) & ~breaks)) & kHigh) == 0) {
          at += 8, c += 8;
          continue;
        }
      }
      if (text_[at] == '\n') break;
      if (static_cast<unsigned char>(text_[at]) < 0x80) ++at;
      else NextCodePoint(text_, at);
      ++c;
    }
    return at;
  }

  std::string_view text_;
  size_t bom_ = 0;  // toml++ skips a byte order mark: line 1's columns start after it
  int line_ = 1;    // the line asked for last, and its start
  size_t start_ = 0;
};

struct Span {
  size_t from = 0, to = 0;
};

// One [[table]] of a text, as byte offsets.
struct Table {
  size_t start = 0;  // its lines begin: blank lines, then the comment lines right above the header
  size_t last = 0;   // after the line where its last value ends
  size_t end = 0;    // its lines end: the next table's start, or the end of the text
  size_t values = 0;  // where the bytes of its values to be replaced start in Tables::values
};

// The tables of a text, and the bytes of the values to be replaced: a
// table's in field order.
struct Tables {
  std::vector<Table> list;
  std::vector<Span> values;
};

// The tables of a text as ParseText placed them, as byte offsets, with the
// bytes of the values whose bits replaced[table] has; an error for a table
// not written under a [[header]] of its own.
std::optional<Error> Locate(const Layout& layout, std::string_view text, Lines& lines,
                            const std::vector<Place>& places, const std::vector<uint64_t>& replaced,
                            Tables& tables) {
  tables.list.reserve(places.size());
  size_t bound = 0;  // the previous table's last line
  for (size_t p = 0; p < places.size(); ++p) {
    const Place& t = places[p];
    if (t.isInline)
      return Error{t.header.line, t.header.column,
                   std::string("an update in place takes [[") + layout.table + "]] tables, not inline ones"};
    Table tb;
    tb.values = tables.values.size();
    const size_t header = lines.LineStart(lines.Offset(t.header));
    size_t lastEnd = header;
    auto note = [&](const ValuePlace& v) {
      const auto [from, to] = lines.Range(v);
      lastEnd = std::max(lastEnd, to > from ? to - 1 : from);
      return Span{from, to};
    };
    if (t.number) note(*t.number);
    for (size_t i = 0; i < layout.fields.size(); ++i)
      if (t.values[i]) {
        const Span s = note(*t.values[i]);
        if (replaced[p] >> i & 1) tables.values.push_back(s);
      }
    tb.last = lines.NextLine(lastEnd);
    tb.start = header;
    while (tb.start > bound && lines.Above(tb.start, true)) tb.start = lines.LineStart(tb.start - 1);
    while (tb.start > bound && lines.Above(tb.start, false)) tb.start = lines.LineStart(tb.start - 1);
    if (!tables.list.empty()) tables.list.back().end = tb.start;
    tb.end = text.size();
    bound = tb.last;
    tables.list.push_back(tb);
  }
  return std::nullopt;
}

// The name of the protocol record rec, as its field reads it.
std::string_view NameOf(const uint8_t* rec) {
  const auto& name = reinterpret_cast<const protedit::TProtRec*>(rec)->Name;
  return {reinterpret_cast<const char*>(name.chars), static_cast<size_t>(name.Length())};
}

// Protocols paired in order: the names' longest common run, and between two
// such pairs the remaining tables and records by position, as after a
// rename. old and now index the tables and records taken part in.
std::vector<std::pair<int, int>> PairInOrder(const std::vector<std::string_view>& was,
                                             const std::vector<std::string_view>& is,
                                             const std::vector<int>& old, const std::vector<int>& now) {
  std::vector<std::pair<int, int>> out;
  out.reserve(std::max(old.size(), now.size()));
  const int n = static_cast<int>(old.size()), m = static_cast<int>(now.size());
  auto same = [&](int i, int j) { return was[static_cast<size_t>(old[i])] == is[static_cast<size_t>(now[j])]; };
  int head = 0, tail = 0;
  while (head < n && head < m && same(head, head)) ++head;
  while (tail < n - head && tail < m - head && same(n - 1 - tail, m - 1 - tail)) ++tail;
  // The names' longest common run over the middle; a middle too large for
  // the table pairs by position.
  const int a = n - head - tail, b = m - head - tail;
  std::vector<std::pair<int, int>> anchors;
  if (a > 0 && b > 0 && static_cast<int64_t>(a) * b <= (int64_t{1} << 22)) {
    std::vector<uint32_t> len(static_cast<size_t>(a + 1) * (b + 1), 0);
    auto at = [&](int i, int j) -> uint32_t& { return len[static_cast<size_t>(i) * (b + 1) + j]; };
    for (int i = a - 1; i >= 0; --i)
      for (int j = b - 1; j >= 0; --j)
        at(i, j) = same(head + i, head + j) ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
    for (int i = 0, j = 0; i < a && j < b;) {
      if (same(head + i, head + j)) anchors.emplace_back(head + i++, head + j++);
      else if (at(i + 1, j) >= at(i, j + 1)) ++i;
      else ++j;
    }
  }
  anchors.emplace_back(n - tail, m - tail);  // the end of the middle
  auto add = [&](int i, int j) { out.emplace_back(i < 0 ? -1 : old[i], j < 0 ? -1 : now[j]); };
  for (int k = 0; k < head; ++k) add(k, k);
  int i = head, j = head;
  for (auto [ai, aj] : anchors) {
    for (; i < ai && j < aj; ++i, ++j) add(i, j);
    for (; i < ai; ++i) add(i, -1);
    for (; j < aj; ++j) add(-1, j);
    if (ai < n - tail) add(i++, j++);
  }
  for (int k = 0; k < tail; ++k) add(n - tail + k, m - tail + k);
  return out;
}

// Old tables paired with the fresh records, in the order of the result:
// {old, fresh}, -1 for a table that goes or a record that comes. Levels pair
// by number, the added ones last in number order (the file's m levels are
// numbered from 1).
std::vector<std::pair<int, int>> PairLevels(const std::vector<Entry>& old, int m) {
  std::vector<std::pair<int, int>> out;
  std::vector<bool> taken(static_cast<size_t>(m), false);
  for (const Entry& e : old) {
    const int j = e.number <= m ? static_cast<int>(e.number) - 1 : -1;
    out.emplace_back(static_cast<int>(&e - old.data()), j);
    if (j >= 0) taken[static_cast<size_t>(j)] = true;
  }
  for (int j = 0; j < m; ++j)
    if (!taken[static_cast<size_t>(j)]) out.emplace_back(-1, j);
  return out;
}

// Protocols pair by name first: a name that only one table and one record
// have pairs them wherever each stands, so that a protocol that moved takes
// its table along; the rest pair in order (PairInOrder).
std::vector<std::pair<int, int>> PairProtocols(const std::vector<std::string_view>& old,
                                               const std::vector<std::string_view>& now) {
  const int n = static_cast<int>(old.size()), m = static_cast<int>(now.size());
  std::vector<std::pair<int, int>> out;
  if (old == now) {  // the same names in the same order: each table keeps its record
    for (int i = 0; i < n; ++i) out.emplace_back(i, i);
    return out;
  }
  // The names each side has once, paired; of those in the old order, the
  // longest run whose fresh positions rise stays in order, the others moved.
  std::unordered_map<std::string_view, std::pair<int, int>> names;  // name: {old, fresh}; -2 when given twice
  names.reserve(old.size());
  for (int i = 0; i < n; ++i) {
    auto [it, fresh] = names.try_emplace(old[static_cast<size_t>(i)], i, -1);
    if (!fresh) it->second.first = -2;
  }
  for (int j = 0; j < m; ++j)
    if (auto it = names.find(now[static_cast<size_t>(j)]); it != names.end())
      it->second.second = it->second.second == -1 ? j : -2;
  std::vector<std::pair<int, int>> byName;
  for (const auto& [name, p] : names)
    if (p.first >= 0 && p.second >= 0) byName.push_back(p);
  std::sort(byName.begin(), byName.end());
  // The longest rising run of fresh positions (patience sorting).
  std::vector<size_t> ends, before(byName.size());
  for (size_t k = 0; k < byName.size(); ++k) {
    auto at = std::lower_bound(ends.begin(), ends.end(), byName[k].second,
                               [&](size_t e, int j) { return byName[e].second < j; });
    before[k] = at == ends.begin() ? SIZE_MAX : *std::prev(at);
    if (at == ends.end()) ends.push_back(k);
    else *at = k;
  }
  std::vector<bool> moved(byName.size(), true);
  for (size_t k = ends.empty() ? SIZE_MAX : ends.back(); k != SIZE_MAX; k = before[k]) moved[k] = false;
  std::vector<bool> oldMoved(old.size(), false), nowMoved(now.size(), false);
  std::vector<std::pair<int, int>> moves;
  for (size_t k = 0; k < byName.size(); ++k)
    if (moved[k]) {
      oldMoved[static_cast<size_t>(byName[k].first)] = nowMoved[static_cast<size_t>(byName[k].second)] = true;
      moves.push_back(byName[k]);
    }
  std::vector<int> restOld, restNow;
  for (int i = 0; i < n; ++i)
    if (!oldMoved[static_cast<size_t>(i)]) restOld.push_back(i);
  for (int j = 0; j < m; ++j)
    if (!nowMoved[static_cast<size_t>(j)]) restNow.push_back(j);
  const std::vector<std::pair<int, int>> rest = PairInOrder(old, now, restOld, restNow);
  if (moves.empty()) return rest;
  // Each moved pair where its record now stands: right before the first
  // pair of a later record (the records of rest rise).
  std::sort(moves.begin(), moves.end(), [](const auto& x, const auto& y) { return x.second < y.second; });
  out.reserve(rest.size() + moves.size());
  size_t k = 0;
  for (const auto& p : rest) {
    if (p.second >= 0)
      while (k < moves.size() && moves[k].second < p.second) out.push_back(moves[k++]);
    out.push_back(p);
  }
  out.insert(out.end(), moves.begin() + static_cast<std::ptrdiff_t>(k), moves.end());
  return out;
}

struct Edit {
  size_t from, to;
  std::string text;
};

// piece after text, on a line of its own.
void Join(std::string& text, std::string_view piece) {
  if (!piece.empty() && !text.empty() && text.back() != '\n') text += '\n';
  text += piece;
}

// old[from, to) with the edits (sorted here) applied, joined to text; an
// edit at `to` that adds lines starts a line of its own.
void JoinEdited(std::string& text, std::string_view old, size_t from, size_t to, std::vector<Edit>& edits) {
  if (to == from && edits.empty()) return;  // an empty piece (no edit's text is empty)
  if (!text.empty() && text.back() != '\n') text += '\n';
  const size_t piece = text.size();
  std::stable_sort(edits.begin(), edits.end(), [](const Edit& x, const Edit& y) { return x.from < y.from; });
  size_t pos = from;
  for (const Edit& e : edits) {
    if (e.from > pos) text.append(old.substr(pos, e.from - pos));
    if (e.from == to && !e.text.empty() && text.size() > piece && text.back() != '\n') text += '\n';
    text += e.text;
    pos = std::max(pos, e.to);
  }
  if (to > pos) text.append(old.substr(pos, to - pos));
}

// A comment line that differs from the other only in its numbers.
bool SameButNumbers(std::string_view a, std::string_view b) {
  auto shape = [](std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i)
      if (s[i] < '0' || s[i] > '9') out += s[i];
      else if (i == 0 || s[i - 1] < '0' || s[i - 1] > '9') out += '0';
    return out;
  };
  return !a.empty() && a[0] == '#' && !b.empty() && b[0] == '#' && shape(a) == shape(b);
}

// Whether entries are what a reading of the file's export gives: one for
// each record (levels in number order), each giving every field with the
// record's value.
bool ReadsAsFile(Kind kind, const Bytes& file, const std::vector<Entry>& entries) {
  const Layout& l = LayoutOf(kind);
  const int64_t records = ShapeOf(kind, static_cast<int64_t>(file.size())).records;
  if (static_cast<int64_t>(entries.size()) != records) return false;
  std::vector<const Entry*> order;
  for (const Entry& e : entries) order.push_back(&e);
  if (kind == Kind::Level)
    std::sort(order.begin(), order.end(), [](const Entry* x, const Entry* y) { return x->number < y->number; });
  const uint64_t every = (uint64_t{1} << l.fields.size()) - 1;
  for (int64_t r = 0; r < records; ++r) {
    const Entry& e = *order[static_cast<size_t>(r)];
    if (e.number != r + 1 || e.given != every) return false;
    const uint8_t* rec = file.data() + r * l.recSize;
    if (std::memcmp(e.record.data(), rec, static_cast<size_t>(l.recSize)) == 0) continue;  // the same bytes
    for (size_t k = 0; k < l.fields.size(); ++k)
      if (!SameValue(l, e, k, rec)) return false;
  }
  return true;
}

}  // namespace

std::vector<Error> UpdateText(Kind kind, std::string_view old, const Bytes& file, const std::string& name,
                              const std::string& source, std::string& out) {
  if (old.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    out = ExportToml(kind, file, name);
    return {};
  }
  const Layout& layout = LayoutOf(kind);
  std::vector<Entry> was;
  std::vector<Place> op;
  std::vector<Error> errors = ParseText(kind, old, source, was, &op);
  if (!errors.empty()) return errors;
  const int records = static_cast<int>(ShapeOf(kind, static_cast<int64_t>(file.size())).records);
  // Record j of the file, and one of its values.
  auto rec = [&](int j) { return file.data() + int64_t{j} * layout.recSize; };
  auto value = [&](int j, size_t k) { return layout.fields[k].get(rec(j)); };
  const size_t recSize = static_cast<size_t>(layout.recSize);
  const uint64_t every = (uint64_t{1} << layout.fields.size()) - 1;  // a table that gives every field
  std::vector<std::pair<int, int>> pairs;
  if (kind == Kind::Level) {
    pairs = PairLevels(was, records);
  } else {
    std::vector<std::string_view> oldNames, nowNames;  // the protocols' names
    oldNames.reserve(was.size());
    for (const Entry& e : was) oldNames.push_back(NameOf(e.record.data()));
    nowNames.reserve(static_cast<size_t>(records));
    for (int j = 0; j < records; ++j) nowNames.push_back(NameOf(rec(j)));
    pairs = PairProtocols(oldNames, nowNames);
  }
  // The values of each old table that differ from its record's.
  std::vector<uint64_t> replaced(was.size(), 0);
  for (const auto& [i, j] : pairs) {
    if (i < 0 || j < 0) continue;
    const Entry& e = was[static_cast<size_t>(i)];
    if (e.given == every && std::memcmp(e.record.data(), rec(j), recSize) == 0) continue;  // the same bytes
    for (size_t k = 0; k < layout.fields.size(); ++k)
      if (e.given >> k & 1 && !SameValue(layout, e, k, rec(j))) replaced[static_cast<size_t>(i)] |= uint64_t{1} << k;
  }
  Lines ol(old);
  Tables ot;
  if (std::optional<Error> e = Locate(layout, old, ol, op, replaced, ot)) return {*e};
  std::vector<Place>().swap(op);

  // The result: the old text's lines before its first table, then each
  // table's lines in the order of the records, an old table's with its
  // changed values replaced, a new record's as the export writes them.
  std::string text;
  text.reserve(old.size() + old.size() / 16);
  // The first line, when it is the header of an export, tells the new counts.
  const size_t firstTable = ot.list.empty() ? old.size() : ot.list[0].start;
  const std::string_view oldFirst = old.substr(0, old.find('\n'));
  const std::string freshFirst = ExportHeader(kind, file, name);
  std::vector<Edit> edits;
  if (oldFirst != freshFirst && SameButNumbers(oldFirst, freshFirst) && (ot.list.empty() || oldFirst.size() < firstTable))
    edits.push_back({0, oldFirst.size(), freshFirst});
  JoinEdited(text, old, 0, firstTable, edits);
  for (const auto& [i, j] : pairs) {
    if (j < 0) continue;  // a table whose record is gone
    if (i < 0) {
      Join(text, ExportTable(kind, file, j));
      continue;
    }
    const size_t t = static_cast<size_t>(i);
    const Table& o = ot.list[t];
    edits.clear();
    std::string added;  // the fields a level table leaves out, as export writes them
    size_t s = o.values;
    for (size_t k = 0; k < layout.fields.size(); ++k) {
      if (!(was[t].given >> k & 1)) {
        added += ValueLine(layout.fields[k], value(j, k));
      } else if (replaced[t] >> k & 1) {
        edits.push_back({ot.values[s].from, ot.values[s].to, Format(layout.fields[k], value(j, k))});
        ++s;
      }
    }
    if (!added.empty()) edits.push_back({o.last, o.last, std::move(added)});
    JoinEdited(text, old, o.start, o.end, edits);
  }

  // What the result reads as must be what the export holds; the old text
  // itself reads as it did.
  std::vector<Entry> back;
  if (text == old) back = std::move(was);
  else if (!ParseText(kind, text, source, back).empty()) back.clear();
  if (!ReadsAsFile(kind, file, back))
    return {{1, 1, "this text cannot be updated in place"}};
  out = std::move(text);
  return {};
}

}  // namespace vdat
