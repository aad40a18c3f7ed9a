// SPDX-License-Identifier: MIT
// vantrel-dat's import over random text: the first byte picks the kind.
// Checked: no crash; read table by table it reads as read whole; a text with errors gives no entries and every error a
// position; a text without errors gives entries that an import applies to a
// full file, and the export of the result reads back as the same values;
// that export written over the text is taken (unless its tables are inline)
// and a second one over the result changes nothing; for protocols, whose
// tables give every field, the text stays as it was but for its first line;
// and the update over the export of other records is taken too.
#include <algorithm>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "vantrel-dat/export.h"
#include "vantrel-dat/layout.h"
#include "vantrel-dat/plan.h"
#include "vantrel-dat/toml.h"
#include "vantrel-dat/update.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzzsupport::AbsolutePaths(argc, argv, {FUZZ_DICT});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const vdat::Kind kind = data[0] & 1 ? vdat::Kind::Level : vdat::Kind::Protocol;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<vdat::Entry> entries;
  const std::vector<vdat::Error> errors = vdat::ParseText(kind, text, "fuzz.toml", entries);
  // Read table by table as read whole: the same errors, or the same entries.
  std::vector<vdat::Entry> whole;
  const std::vector<vdat::Error> wholeErrors = vdat::ParseWholeText(kind, text, "fuzz.toml", whole);
  FUZZ_CHECK(errors.size() == wholeErrors.size() && entries.size() == whole.size());
  for (size_t i = 0; i < errors.size(); ++i)
    FUZZ_CHECK(errors[i].line == wholeErrors[i].line && errors[i].column == wholeErrors[i].column &&
               errors[i].message == wholeErrors[i].message);
  for (size_t i = 0; i < entries.size(); ++i)
    FUZZ_CHECK(entries[i].number == whole[i].number && entries[i].given == whole[i].given &&
               entries[i].record == whole[i].record);
  if (!errors.empty()) {
    FUZZ_CHECK(entries.empty());
    for (const vdat::Error& e : errors) FUZZ_CHECK(e.line >= 1 && e.column >= 1 && !e.message.empty());
    return 0;
  }
  const vdat::Layout& l = vdat::LayoutOf(kind);
  const vdat::Bytes file(kind == vdat::Kind::Level ? 255 * 88 : 0, 0);
  const vdat::Plan plan = vdat::PlanImport(kind, file, entries);
  std::vector<vdat::Entry> back;
  FUZZ_CHECK(vdat::ParseText(kind, vdat::ExportToml(kind, plan.image, "x"), "x", back).empty());
  for (const vdat::Entry& e : entries) {
    const vdat::Entry& b = back[static_cast<size_t>(e.number - 1)];
    for (size_t i = 0; i < l.fields.size(); ++i)
      if (const std::optional<vdat::Value> v = vdat::ValueOf(l, e, i)) FUZZ_CHECK(vdat::ValueOf(l, b, i) == v);
  }

  // The updates over the file's export; levels.dat only up to the last level
  // the text gives, so that a run takes a few levels' time, not all 255's.
  vdat::Bytes image = plan.image;
  if (kind == vdat::Kind::Level) {
    int64_t last = 0;
    for (const vdat::Entry& e : entries) last = std::max(last, e.number);
    image.resize(static_cast<size_t>(last * l.recSize));
  }
  std::string updated, again;
  const std::vector<vdat::Error> refused = vdat::UpdateText(kind, text, image, "x", "fuzz.toml", updated);
  if (!refused.empty()) {
    FUZZ_CHECK(refused.size() == 1 && refused[0].message.find("not inline ones") != std::string::npos);
    return 0;
  }
  FUZZ_CHECK(vdat::UpdateText(kind, updated, image, "x", "fuzz.toml", again).empty() && again == updated);
  if (kind == vdat::Kind::Protocol && text.find_first_not_of(" \t\r\n") != std::string::npos) {
    const size_t a = text.find('\n'), b = updated.find('\n');
    FUZZ_CHECK(updated == text || (a != std::string::npos && b != std::string::npos &&
                                   updated.compare(b, std::string::npos, text, a, std::string::npos) == 0));
  }
  // Over the export of other records (the first protocol moved to the end;
  // each level with the next one's values, the last level gone): values
  // change, tables move, come and go, and the update is still taken.
  if (image.size() < static_cast<size_t>(l.recSize)) return 0;
  vdat::Bytes moved(image.begin() + l.recSize, image.end());
  if (kind == vdat::Kind::Protocol) moved.insert(moved.end(), image.begin(), image.begin() + l.recSize);
  FUZZ_CHECK(vdat::UpdateText(kind, text, moved, "x", "fuzz.toml", again).empty());
  return 0;
}
