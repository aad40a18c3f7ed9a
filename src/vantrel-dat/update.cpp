// SPDX-License-Identifier: MIT
// Export over an existing text: the operator's text takes the values of a
// fresh export where they stand, and everything else in it stays as it was
// written. ParseText gives every value's line and column, so a changed value is
// a byte range to replace; a table's lines (the comments right above its
// header to the next table's) are the unit that is kept, dropped or added.
#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "vantrel-dat/export.h"
#include "vantrel-dat/layout.h"
#include "vantrel-dat/text.h"
#include "vantrel-dat/toml.h"
#include "vantrel-dat/update.h"

namespace vdat {

namespace {

// Byte offsets of a text's lines; toml++ counts lines and characters.
struct Lines {
  std::string_view text;
  std::vector<size_t> starts{0};
  size_t bom = 0;  // toml++ skips a byte order mark: line 1's columns start after it

  explicit Lines(std::string_view t) : text(t), bom(t.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0) {
    for (size_t i = 0; i < t.size(); ++i)
      if (t[i] == '\n') starts.push_back(i + 1);
  }

  size_t Offset(const Position& p) const {
    if (p.line <= 0 || static_cast<size_t>(p.line) > starts.size()) return text.size();
    size_t at = starts[static_cast<size_t>(p.line) - 1] + (p.line == 1 ? bom : 0);
    for (int c = 1; c < p.column && at < text.size() && text[at] != '\n'; ++c) NextCodePoint(text, at);
    return at;
  }
  size_t LineStart(size_t at) const {
    return *std::prev(std::upper_bound(starts.begin(), starts.end(), std::min(at, text.size())));
  }
  // After the line break that ends the line holding byte at.
  size_t NextLine(size_t at) const {
    const size_t nl = text.find('\n', at);
    return nl == std::string_view::npos ? text.size() : nl + 1;
  }
  // The line before the one starting at `at` is blank, or a comment.
  bool Above(size_t at, bool comment) const {
    std::string_view line = text.substr(LineStart(at - 1), at - LineStart(at - 1));
    const size_t first = line.find_first_not_of(" \t\r\n");
    return comment ? first != std::string_view::npos && line[first] == '#' : first == std::string_view::npos;
  }
};

struct Span {
  size_t from = 0, to = 0;
};

// One [[table]] of a text, as byte offsets.
struct Table {
  size_t start = 0;  // its lines begin: blank lines, then the comment lines right above the header
  size_t last = 0;   // after the line where its last value ends
  size_t end = 0;    // its lines end: the next table's start, or the end of the text
  std::vector<std::optional<Span>> values;  // by field of the layout
};

// The tables of a text as ParseText placed them, as byte offsets; an error
// for a table not written under a [[header]] of its own.
std::optional<Error> Locate(const Layout& layout, std::string_view text, const Lines& lines,
                            const std::vector<Place>& places, std::vector<Table>& tables) {
  size_t bound = 0;  // the previous table's last line
  for (const Place& t : places) {
    if (t.isInline)
      return Error{t.header.line, t.header.column,
                   std::string("an update in place takes [[") + layout.table + "]] tables, not inline ones"};
    Table tb;
    tb.values.assign(layout.fields.size(), std::nullopt);
    const size_t header = lines.LineStart(lines.Offset(t.header));
    size_t lastEnd = header;
    auto note = [&](const ValuePlace& v) {
      const Span s{lines.Offset(v.begin), lines.Offset(v.end)};
      lastEnd = std::max(lastEnd, s.to > s.from ? s.to - 1 : s.from);
      return s;
    };
    if (t.number) note(*t.number);
    for (size_t i = 0; i < layout.fields.size(); ++i)
      if (t.values[i]) tb.values[i] = note(*t.values[i]);
    tb.last = lines.NextLine(lastEnd);
    tb.start = header;
    while (tb.start > bound && lines.Above(tb.start, true)) tb.start = lines.LineStart(tb.start - 1);
    while (tb.start > bound && lines.Above(tb.start, false)) tb.start = lines.LineStart(tb.start - 1);
    if (!tables.empty()) tables.back().end = tb.start;
    tb.end = text.size();
    bound = tb.last;
    tables.push_back(std::move(tb));
  }
  return std::nullopt;
}

// A protocol's name.
std::string NameOf(const Entry& e) { return ValueOf(LayoutOf(Kind::Protocol), e, 0)->text; }

// Protocols paired in order: the names' longest common run, and between two
// such pairs the remaining tables and records by position, as after a
// rename. old and now index the tables and records taken part in.
std::vector<std::pair<int, int>> PairInOrder(const std::vector<Entry>& was, const std::vector<Entry>& is,
                                             const std::vector<int>& old, const std::vector<int>& now) {
  std::vector<std::pair<int, int>> out;
  const int n = static_cast<int>(old.size()), m = static_cast<int>(now.size());
  auto same = [&](int i, int j) { return NameOf(was[old[i]]) == NameOf(is[now[j]]); };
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
// by number, the added ones last in number order. Protocols pair by name
// first: a name that only one table and one record have pairs them wherever
// each stands, so that a protocol that moved takes its table along; the
// rest pair in order (PairInOrder).
std::vector<std::pair<int, int>> Pair(Kind kind, const std::vector<Entry>& old, const std::vector<Entry>& now) {
  std::vector<std::pair<int, int>> out;
  const int n = static_cast<int>(old.size()), m = static_cast<int>(now.size());
  if (kind == Kind::Level) {
    std::vector<int> byNumber(256, -1);
    std::vector<bool> taken(now.size(), false);
    for (int j = 0; j < m; ++j) byNumber[static_cast<size_t>(now[j].number)] = j;
    for (int i = 0; i < n; ++i) {
      const int j = byNumber[static_cast<size_t>(old[i].number)];
      out.emplace_back(i, j);
      if (j >= 0) taken[static_cast<size_t>(j)] = true;
    }
    for (int j = 0; j < m; ++j)
      if (!taken[static_cast<size_t>(j)]) out.emplace_back(-1, j);
    return out;
  }
  // The names each side has once, paired; of those in the old order, the
  // longest run whose fresh positions rise stays in order, the others moved.
  std::map<std::string, std::pair<int, int>> names;  // name: {old, fresh}; -2 when given twice
  for (int i = 0; i < n; ++i) {
    auto [it, fresh] = names.try_emplace(NameOf(old[i]), i, -1);
    if (!fresh) it->second.first = -2;
  }
  for (int j = 0; j < m; ++j)
    if (auto it = names.find(NameOf(now[j])); it != names.end())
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
  out = PairInOrder(old, now, restOld, restNow);
  // Each moved pair where its record now stands.
  for (const auto& mv : moves) {
    auto at = std::find_if(out.begin(), out.end(), [&](const std::pair<int, int>& p) { return p.second > mv.second; });
    out.insert(at, mv);
  }
  return out;
}

struct Edit {
  size_t from, to;
  std::string text;
};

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

bool SameEntries(Kind kind, const std::vector<Entry>& a, const std::vector<Entry>& b) {
  auto byNumber = [](const Entry& x, const Entry& y) { return x.number < y.number; };
  if (kind == Kind::Level && (!std::is_sorted(a.begin(), a.end(), byNumber) || !std::is_sorted(b.begin(), b.end(), byNumber))) {
    std::vector<Entry> x = a, y = b;
    std::sort(x.begin(), x.end(), byNumber), std::sort(y.begin(), y.end(), byNumber);
    return SameEntries(kind, x, y);
  }
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].number != b[i].number || a[i].given != b[i].given || a[i].record != b[i].record) return false;
  return true;
}

// The records of a file as the entries a reading of their export gives.
std::vector<Entry> Records(const Layout& l, const Bytes& file) {
  const int64_t records = ShapeOf(l.kind, static_cast<int64_t>(file.size())).records;
  std::vector<Entry> out(static_cast<size_t>(records));
  for (int64_t r = 0; r < records; ++r) {
    Entry& e = out[static_cast<size_t>(r)];
    e.number = r + 1;
    e.record.assign(static_cast<size_t>(l.recSize), 0);
    for (size_t k = 0; k < l.fields.size(); ++k) SetValue(l, e, k, l.fields[k].get(file.data() + r * l.recSize));
  }
  return out;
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
  const Lines ol(old);
  std::vector<Table> ot;
  if (std::optional<Error> e = Locate(layout, old, ol, op, ot)) return {*e};
  std::vector<Place>().swap(op);
  const std::vector<Entry> now = Records(layout, file);
  // A value of record j of the export.
  auto value = [&](int j, size_t k) { return layout.fields[k].get(file.data() + int64_t{j} * layout.recSize); };

  // The result: the old text's lines before its first table, then each
  // table's lines in the order of the records, an old table's with its
  // changed values replaced, a new record's as the export writes them.
  std::string text;
  auto append = [&](std::string_view piece) {
    if (!piece.empty() && !text.empty() && text.back() != '\n') text += '\n';
    text += piece;
  };
  // The edits (sorted) applied to old[from, to).
  auto applied = [&](size_t from, size_t to, std::vector<Edit> edits) {
    std::stable_sort(edits.begin(), edits.end(), [](const Edit& x, const Edit& y) { return x.from < y.from; });
    std::string piece;
    size_t pos = from;
    for (const Edit& e : edits) {
      if (e.from > pos) piece.append(old.substr(pos, e.from - pos));
      if (e.from == to && !e.text.empty() && !piece.empty() && piece.back() != '\n') piece += '\n';
      piece += e.text;
      pos = std::max(pos, e.to);
    }
    if (to > pos) piece.append(old.substr(pos, to - pos));
    return piece;
  };
  // The first line, when it is the header of an export, tells the new counts.
  const size_t firstTable = ot.empty() ? old.size() : ot[0].start;
  const std::string_view oldFirst = old.substr(0, old.find('\n'));
  const std::string freshFirst = ExportHeader(kind, file, name);
  std::vector<Edit> top;
  if (oldFirst != freshFirst && SameButNumbers(oldFirst, freshFirst) && (ot.empty() || oldFirst.size() < firstTable))
    top.push_back({0, oldFirst.size(), freshFirst});
  text = applied(0, firstTable, top);
  for (const auto& [i, j] : Pair(kind, was, now)) {
    if (j < 0) continue;  // a table whose record is gone
    if (i < 0) {
      append(ExportTable(kind, file, j));
      continue;
    }
    const Table& o = ot[static_cast<size_t>(i)];
    std::vector<Edit> edits;
    std::string added;  // the fields a level table leaves out, as export writes them
    for (size_t k = 0; k < layout.fields.size(); ++k) {
      if (!(was[i].given >> k & 1)) {
        added += ValueLine(layout.fields[k], value(j, k));
      } else if (ValueOf(layout, was[i], k) != ValueOf(layout, now[j], k)) {
        edits.push_back({o.values[k]->from, o.values[k]->to, Format(layout.fields[k], value(j, k))});
      }
    }
    if (!added.empty()) edits.push_back({o.last, o.last, added});
    append(applied(o.start, o.end, std::move(edits)));
  }

  // What the result reads as must be what the export holds; the old text
  // itself reads as it did.
  std::vector<Entry> back;
  if (text == old) back = std::move(was);
  else if (!ParseText(kind, text, source, back).empty()) back.clear();
  if (!SameEntries(kind, back, now))
    return {{1, 1, "this text cannot be updated in place"}};
  out = std::move(text);
  return {};
}

}  // namespace vdat
