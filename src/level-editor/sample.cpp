// SPDX-License-Identifier: MIT
// A sample levels.dat: new user, validated user, co-sysop and sysop levels,
// every other level zero-filled.
#include <fcntl.h>
#include <unistd.h>

#include <vector>

#include "level-editor/program.h"
#include "shared/fdio.h"
#include "shared/filecode.h"
#include "shared/sysops.h"

namespace leveledit {

namespace {

// A value of the sample: a text for a Text field, else a number.
struct SampleValue {
  constexpr SampleValue() = default;
  constexpr SampleValue(const char* t) : text(t) {}
  constexpr SampleValue(int32_t n) : number(n) {}
  const char* text = nullptr;
  int32_t number = 0;
};

// A level and its values, in the order of the level record's fields.
struct SampleLevel {
  int level;
  SampleValue values[kFieldCount];
};

constexpr SampleLevel kSamples[] = {
    {1, {"New user", "Awaiting validation", 30, 20, 2, 0, 0, "NEWUSER", 0, 3, 512, 0, 0}},
    {10, {"Validated user", "Full caller access", 90, 60, 4, 15, 60, "MAIN", 50, 20, 4096, 5, 10}},
    {100, {"Co-sysop", "Trusted helper", 480, 240, 20, 60, 240, "MAIN", 1000, 200, 40960, 0, 0}},
    {255, {"Sysop", "The system operator", 1440, 1440, 255, 255, 255, "SYSOP", 65535, 65535, 65535, 0, 0}},
};

// Each value fits its field: a text only for a Text field, a number only
// for a number field and within its range.
constexpr bool SamplesFit() {
  for (const SampleLevel& s : kSamples)
    for (int i = 0; i < kFieldCount; ++i) {
      const FieldKind kind = kFields[i].kind;
      const SampleValue& v = s.values[i];
      if (kind == FieldKind::Text ? v.number != 0 : v.text != nullptr) return false;
      if (kind != FieldKind::Text && (v.number < RangeOf(kind).lo || v.number > RangeOf(kind).hi)) return false;
    }
  return true;
}
static_assert(SamplesFit());

TLevelRec MakeLevel(const SampleLevel& s) {
  TLevelRec r{};
  for (int i = 0; i < kFieldCount; ++i) {
    const RecField<TLevelRec>& f = kFields[i];
    const SampleValue& v = s.values[i];
    if (f.kind == FieldKind::Text) f.setText(r, 0, v.text ? v.text : "");
    else f.setNumber(r, v.number);
  }
  return r;
}

}  // namespace

bool WriteSampleFile(const std::string& path) {
  std::vector<TLevelRec> table(kLevels);  // value-initialised: all zero
  for (const SampleLevel& s : kSamples) table[s.level - 1] = MakeLevel(s);
  int fd = shfile::Sys.open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = shfile::WriteAll(fd, table.data(), table.size() * sizeof(TLevelRec)) == shfile::kOk;
  return shfile::Sys.close(fd) == 0 && ok;
}

}  // namespace leveledit
