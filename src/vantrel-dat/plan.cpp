// SPDX-License-Identifier: MIT
// What an import does to a file: the new image, and the records to write.
// Unchanged records keep every byte; a changed field changes only its own
// bytes; bytes that are no record of the kind stay as they are.
#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "vantrel-dat/export.h"
#include "vantrel-dat/layout.h"
#include "vantrel-dat/plan.h"
#include "vantrel-dat/toml.h"

namespace vdat {

namespace {

constexpr int64_t kLevels = 255;
// The most bytes of one write: a multiple of both record sizes (424 and 88)
// that fits the file layer's 16-bit count.
constexpr int64_t kChunk = 65296;
static_assert(kChunk % 424 == 0 && kChunk % 88 == 0 && kChunk <= 65535);

// Sets the fields that e gives and that differ from the record.
void Apply(const Layout& l, const Entry& e, uint8_t* rec) {
  for (size_t i = 0; i < l.fields.size(); ++i)
    if (e.given >> i & 1 && !SameValue(l, e, i, rec)) l.fields[i].set(rec, l.fields[i].get(e.record.data()));
}

bool SameValues(const Layout& l, const Entry& e, const uint8_t* rec) {
  for (size_t i = 0; i < l.fields.size(); ++i)
    if (e.given >> i & 1 && !SameValue(l, e, i, rec)) return false;
  return true;
}

// The values of a record (or of an entry, which gives them all) as one string.
std::string KeyOf(const Layout& l, const uint8_t* rec) {
  std::string key;
  auto put = [&](const std::string& s) { key += std::to_string(s.size()) + ":" + s; };
  for (const Field& f : l.fields) {
    Value v = f.get(rec);
    put(std::to_string(v.num));
    put(v.text);
    for (const std::string& c : v.codes) put(c);
  }
  return key;
}

// Records [first, last) of the image as writes of at most kChunk bytes;
// neighbouring records are joined.
void AddRecords(Plan& p, int64_t at, int64_t size) {
  if (!p.writes.empty() && p.writes.back().at + p.writes.back().size == at && p.writes.back().size + size <= kChunk) {
    p.writes.back().size += size;
    return;
  }
  p.writes.push_back({at, size});
}

// A file that grows is written from its end, one that does not from its
// start: records move as the editors move them, so a kill leaves a record
// twice rather than none.
void Order(Plan& p, int64_t oldSize) {
  if (static_cast<int64_t>(p.image.size()) > oldSize) std::reverse(p.writes.begin(), p.writes.end());
  p.truncate = static_cast<int64_t>(p.image.size()) < oldSize;
}

Plan PlanLevels(const Layout& l, const Bytes& file, const std::vector<Entry>& entries) {
  const int64_t rec = l.recSize, full = kLevels * rec, oldSize = static_cast<int64_t>(file.size());
  Bytes before = file;
  if (oldSize < full) before.resize(static_cast<size_t>(full), 0);  // the missing levels as zeros
  Plan p;
  p.image = before;
  for (const Entry& e : entries) Apply(l, e, p.image.data() + (e.number - 1) * rec);
  auto differs = [&](int64_t k) { return std::memcmp(p.image.data() + k * rec, before.data() + k * rec, rec) != 0; };
  int64_t newSize = oldSize;
  for (int64_t k = 0; k < kLevels; ++k)
    if (differs(k)) newSize = std::max(newSize, (k + 1) * rec);
  if (oldSize < full) p.image.resize(static_cast<size_t>(newSize));
  // Written: the changed levels, and every level from the old end of a
  // short file up to the last changed one, so the file has no hole.
  for (int64_t k = 0; k < kLevels; ++k)
    if (differs(k) || (newSize > oldSize && (k + 1) * rec > oldSize && k * rec < newSize)) AddRecords(p, k * rec, rec);
  p.truncate = false;
  return p;
}

Plan PlanProtocols(const Layout& l, const Bytes& file, const std::vector<Entry>& entries) {
  const int64_t rec = l.recSize, oldSize = static_cast<int64_t>(file.size());
  const Shape s = ShapeOf(l.kind, oldSize);
  const int64_t n = static_cast<int64_t>(entries.size());
  auto old = [&](int64_t i) { return file.data() + i * rec; };
  // Each entry's bytes come from a file record with the same values when
  // there is one (the same position first), so an unchanged record keeps its
  // bytes wherever it moved; else from the record at its position.
  std::vector<int64_t> from(static_cast<size_t>(n), -1);
  std::vector<bool> used(static_cast<size_t>(s.records), false);
  bool unmatched = false;
  for (int64_t i = 0; i < n; ++i) {
    if (i < s.records && SameValues(l, entries[i], old(i))) {
      from[i] = i;
      used[i] = true;
    } else {
      unmatched = true;
    }
  }
  if (unmatched) {
    std::unordered_map<std::string, std::vector<int64_t>> unusedByValues;
    for (int64_t j = s.records - 1; j >= 0; --j)
      if (!used[j]) unusedByValues[KeyOf(l, old(j))].push_back(j);
    for (int64_t i = 0; i < n; ++i) {
      if (from[i] >= 0) continue;
      auto it = unusedByValues.find(KeyOf(l, entries[i].record.data()));
      if (it == unusedByValues.end() || it->second.empty()) continue;
      from[i] = it->second.back();
      it->second.pop_back();
    }
  }
  Plan p;
  p.image.assign(static_cast<size_t>(n * rec + s.rest), 0);
  for (int64_t i = 0; i < n; ++i) {
    uint8_t* r = p.image.data() + i * rec;
    int64_t src = from[i] >= 0 ? from[i] : i < s.records ? i : -1;
    if (src >= 0) std::memcpy(r, old(src), rec);
    if (from[i] < 0) Apply(l, entries[i], r);
  }
  // The partial record stays the last bytes of the file.
  if (s.rest > 0) std::memcpy(p.image.data() + n * rec, file.data() + s.records * rec, static_cast<size_t>(s.rest));
  for (int64_t i = 0; i < n; ++i)
    if (i >= s.records || std::memcmp(p.image.data() + i * rec, old(i), rec) != 0) AddRecords(p, i * rec, rec);
  if (s.rest > 0 && n != s.records) p.writes.push_back({n * rec, s.rest});
  Order(p, oldSize);
  return p;
}

}  // namespace

bool SameValue(const Layout& l, const Entry& e, size_t i, const uint8_t* rec) {
  const Field& f = l.fields[i];
  const uint8_t* given = e.record.data();
  return std::memcmp(rec + f.offset, given + f.offset, static_cast<size_t>(f.size)) == 0 || f.get(rec) == f.get(given);
}

Plan PlanImport(Kind kind, const Bytes& file, const std::vector<Entry>& entries) {
  const Layout& l = LayoutOf(kind);
  return kind == Kind::Level ? PlanLevels(l, file, entries) : PlanProtocols(l, file, entries);
}

bool ChangesNothing(Kind kind, const Bytes& file, const std::vector<Entry>& entries) {
  const Layout& l = LayoutOf(kind);
  const int64_t rec = l.recSize, size = static_cast<int64_t>(file.size());
  if (kind == Kind::Protocol && static_cast<int64_t>(entries.size()) != ShapeOf(kind, size).records) return false;
  const Bytes zeros(static_cast<size_t>(rec), 0);  // a level the file does not hold (whole) counts as zeros
  for (const Entry& e : entries) {
    const int64_t at = (e.number - 1) * rec;
    if (at + rec > size) {
      Bytes part(zeros);
      if (at < size) std::memcpy(part.data(), file.data() + at, static_cast<size_t>(size - at));
      if (!SameValues(l, e, part.data())) return false;
    } else if (!SameValues(l, e, file.data() + at)) {
      return false;
    }
  }
  return true;
}

}  // namespace vdat
