// SPDX-License-Identifier: MIT
// The two records' field tables against the record bytes: each field's
// accessors reach exactly its own bytes, the fields and the pad bytes make
// up the whole record, and no two fields share an edit screen key or row.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "level-editor/level_record.h"
#include "protocol-editor/protocol_record.h"
#include "support/fixture.h"

namespace {

using protedit::TProtRec;
using testing_support::Bytes;
using testing_support::Image;

// Each number field's range as its bytes hold it, set down here on its own
// (not taken from RangeOf, the code under test).
struct Expected {
  const char* name;
  int32_t lo, hi;
};
constexpr Expected kRanges[] = {
    {"daily_time", -32768, 32767}, {"call_time", -32768, 32767}, {"max_calls", 0, 255},
    {"max_bank_daily", 0, 255},    {"max_bank", 0, 255},         {"file_points", 0, 65535},
    {"max_dls", 0, 65535},         {"max_dl_kb", 0, 65535},      {"file_ratio", 0, 255},
    {"post_ratio", 0, 255},        {"key", 0, 255},              {"extra", 0, 255},
    {"codes_mean", 0, 255},
};

const Expected* RangeNamed(const std::string& name) {
  for (const Expected& e : kRanges)
    if (name == e.name) return &e;
  return nullptr;
}

// Writes each extreme value of every field into a record of background
// bytes: only the bytes from the field's offset to its size change, and the
// value reads back. A number field's range is the one expected of it.
template <class Rec, size_t N>
void ExpectFieldsReachOnlyTheirBytes(const RecField<Rec> (&table)[N]) {
  for (const RecField<Rec>& f : table) {
    SCOPED_TRACE(f.name);
    const int from = f.offset(), to = from + f.size;
    ASSERT_GE(from, 0);
    ASSERT_LE(to, static_cast<int>(sizeof(Rec)));
    const Bytes before(sizeof(Rec), 0x5A);  // no value below is made of 0x5A bytes
    auto expectOnlyOwnBytes = [&](const Rec& r) {
      const Bytes after = Image(r);
      for (int i = 0; i < static_cast<int>(sizeof(Rec)); ++i)
        if (i < from || i >= to) {
          EXPECT_EQ(after[i], before[i]) << "byte " << i;
        }
    };
    if (f.kind == FieldKind::Text || f.kind == FieldKind::Codes) {
      const int texts = f.kind == FieldKind::Codes ? kCodeTexts : 1;
      for (const std::string& t : {std::string(), std::string(f.capacity, 'x')}) {
        Rec r = testing_support::FromImage<Rec>(before);
        for (int i = 0; i < texts; ++i) f.setText(r, i, t + std::to_string(i));  // one past the capacity: cut
        for (int i = 0; i < texts; ++i) EXPECT_EQ(f.text(r, i), (t + std::to_string(i)).substr(0, f.capacity));
        expectOnlyOwnBytes(r);
      }
    } else {
      const Expected* want = RangeNamed(f.name);
      ASSERT_NE(want, nullptr) << "no expected range for " << f.name;
      const FieldRange range = RangeOf(f.kind);
      EXPECT_EQ(range.lo, want->lo);
      EXPECT_EQ(range.hi, want->hi);
      for (int32_t v : {want->lo, want->hi}) {
        Rec r = testing_support::FromImage<Rec>(before);
        f.setNumber(r, v);
        EXPECT_EQ(f.number(r), v);
        expectOnlyOwnBytes(r);
      }
    }
  }
}

// The bytes no field covers are exactly `spare`, and no byte is in two fields.
template <class Rec, size_t N>
void ExpectFieldsCoverAllBut(const RecField<Rec> (&table)[N], const std::set<int>& spare) {
  std::vector<int> owners(sizeof(Rec), 0);
  for (const RecField<Rec>& f : table)
    for (int i = f.offset(); i < f.offset() + f.size; ++i) ++owners.at(i);
  for (int i = 0; i < static_cast<int>(sizeof(Rec)); ++i)
    EXPECT_EQ(owners[i], spare.count(i) ? 0 : 1) << "byte " << i;
}

// Keys and rows (a code block: three) unique, labels of one width.
template <class Rec, size_t N>
void ExpectScreenPlacesDistinct(const RecField<Rec> (&table)[N], size_t labelWidth) {
  std::set<char> keys;
  std::set<int> rows;
  for (const RecField<Rec>& f : table) {
    if (f.screen.key == 0) continue;
    SCOPED_TRACE(f.name);
    EXPECT_TRUE(keys.insert(f.screen.key).second);
    for (int r = 0; r < (f.kind == FieldKind::Codes ? 3 : 1); ++r) EXPECT_TRUE(rows.insert(f.screen.row + r).second);
    EXPECT_EQ(std::string(f.screen.label).size(), labelWidth);
  }
}

TEST(RecordFields, EachFieldReachesOnlyItsOwnBytes) {
  ExpectFieldsReachOnlyTheirBytes(leveledit::kFields);
  ExpectFieldsReachOnlyTheirBytes(protedit::kFields);
}

TEST(RecordFields, FieldsAndPadBytesMakeUpTheRecord) {
  ExpectFieldsCoverAllBut(leveledit::kFields, {86, 87});
  ExpectFieldsCoverAllBut(protedit::kFields, {43, 125, 207, 341, 423});
}

TEST(RecordFields, NoTwoFieldsShareAScreenKeyOrRow) {
  ExpectScreenPlacesDistinct(leveledit::kFields, 22);
  ExpectScreenPlacesDistinct(protedit::kFields, 20);
}

}  // namespace
