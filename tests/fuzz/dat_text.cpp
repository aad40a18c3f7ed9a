// SPDX-License-Identifier: MIT
// vantrel-dat's import over random text: the first byte picks the kind.
// Checked: no crash; a text with errors gives no entries and every error a
// position; a text without errors gives entries that an import applies to a
// full file, and the export of the result reads back as the same values.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "vantrel-dat/vdat.h"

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
      if (e.values[i]) FUZZ_CHECK(*b.values[i] == *e.values[i]);
  }
  return 0;
}
