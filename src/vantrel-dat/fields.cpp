// SPDX-License-Identifier: MIT
// The fields of the protocol record and of the level record, from the
// records' own field tables, read and written in a record's bytes.
#include <algorithm>
#include <cctype>
#include <string>

#include "level-editor/level_record.h"
#include "protocol-editor/protocol_record.h"
#include "shared/shfile.h"
#include "vantrel-dat/layout.h"

namespace vdat {

namespace {

template <class Rec>
Value ValueOf(const RecField<Rec>& f, const Rec& r) {
  Value v;
  switch (f.kind) {
    case FieldKind::Text: v.text = f.text(r, 0); break;
    case FieldKind::Codes:
      for (int i = 0; i < kCodeTexts; ++i) v.codes.push_back(f.text(r, i));
      break;
    case FieldKind::Mean: v.num = f.number(r) != 0 ? 1 : 0; break;  // any non-zero byte means good
    default: v.num = f.number(r); break;
  }
  return v;
}

template <class Rec>
void Store(const RecField<Rec>& f, Rec& r, const Value& v) {
  switch (f.kind) {
    case FieldKind::Text: f.setText(r, 0, v.text); break;
    case FieldKind::Codes:
      for (int i = 0; i < kCodeTexts; ++i)
        if (f.text(r, i) != v.codes[i]) f.setText(r, i, v.codes[i]);
      break;
    case FieldKind::Mean: f.setNumber(r, v.num != 0 ? 1 : 0); break;  // a changed value is written as 1 or 0
    default: f.setNumber(r, static_cast<int32_t>(v.num)); break;
  }
}

// The fields of a record's table, on the record's bytes (records are packed
// structs of byte-sized parts, so any byte position will do).
template <class Rec, size_t N>
std::vector<Field> FieldsOf(const RecField<Rec> (&table)[N]) {
  std::vector<Field> fields;
  for (const RecField<Rec>& f : table)
    fields.push_back({f.name, f.kind, f.capacity, f.offset(), f.size,
                      [&f](const uint8_t* rec) { return ValueOf(f, *reinterpret_cast<const Rec*>(rec)); },
                      [&f](uint8_t* rec, const Value& v) { Store(f, *reinterpret_cast<Rec*>(rec), v); }});
  return fields;
}

}  // namespace

const Layout& LayoutOf(Kind kind) {
  static const Layout protocol = {Kind::Protocol, "protocol", "protocol.dat", protedit::kProtRecSize,
                                  FieldsOf(protedit::kFields)};
  static const Layout level = {Kind::Level, "level", "levels.dat", leveledit::kRecSize, FieldsOf(leveledit::kFields)};
  return kind == Kind::Protocol ? protocol : level;
}

std::optional<Kind> KindOfName(std::string_view path) {
  std::string base = shfile::BaseOf(path);
  std::transform(base.begin(), base.end(), base.begin(), [](unsigned char c) { return std::tolower(c); });
  for (Kind k : {Kind::Protocol, Kind::Level})
    if (base == LayoutOf(k).file) return k;
  return std::nullopt;
}

}  // namespace vdat
