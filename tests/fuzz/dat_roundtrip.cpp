// SPDX-License-Identifier: MIT
// vantrel-dat over random record files: the first input byte picks the kind
// and the second a field to change, the rest is the file. Checked: the
// export reads back without an error; importing it into the file changes
// nothing (and through real files, exported over the text of the run
// before, the copy stays byte for byte the same);
// changing one value of one record changes only that field's bytes, and the
// change lines name exactly that field.
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/fuzz_support.h"
#include "vantrel-dat/cli.h"
#include "vantrel-dat/export.h"
#include "vantrel-dat/layout.h"
#include "vantrel-dat/plan.h"
#include "vantrel-dat/toml.h"

namespace {

using vdat::Bytes;

// The value v moved one step, within what the field takes.
void Step(const vdat::Field& f, vdat::Value& v) {
  switch (f.kind) {
    case FieldKind::Text:
      if (v.text.empty()) v.text = "x";
      else v.text.pop_back();
      break;
    case FieldKind::Codes: v.codes[0] = v.codes[0].empty() ? "c" : ""; break;
    case FieldKind::Mean: v.num = v.num ? 0 : 1; break;
    case FieldKind::Char: v.num = (v.num + 1) & 0xFF; break;
    default: {
      const FieldRange range = RangeOf(f.kind);
      v.num = v.num == range.hi ? range.lo : v.num + 1;
    }
  }
}

void FileRoundTrip(vdat::Kind kind, const Bytes& file) {
  const std::string name = kind == vdat::Kind::Level ? "levels.dat" : "protocol.dat";
  testing_support::WriteFile("a-" + name, file);
  testing_support::WriteFile(name, file);
  std::FILE* null = std::fopen("/dev/null", "w");
  // The text of the run before, of the same kind, is updated in place.
  const std::string text = "a-" + name + ".toml";
  FUZZ_CHECK(vdat::Run({"export", "a-" + name, "--kind", kind == vdat::Kind::Level ? "level" : "protocol", "-o",
                        text},
                       null, null) == 0);
  // A text without a record (a file shorter than one) is never imported.
  const bool records = file.size() >= static_cast<size_t>(vdat::LayoutOf(kind).recSize);
  FUZZ_CHECK(vdat::Run({"import", text, name}, null, null) == (records ? 0 : 1));
  std::fclose(null);
  FUZZ_CHECK(testing_support::ReadFile(name) == file);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzzsupport::AbsolutePaths(argc, argv, {"-max_len=30000"});
  fuzzsupport::Board(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const vdat::Kind kind = data[0] & 1 ? vdat::Kind::Level : vdat::Kind::Protocol;
  const vdat::Layout& l = vdat::LayoutOf(kind);
  const Bytes file(data + 2, data + size);

  const std::string text = vdat::ExportToml(kind, file, "fuzz.dat");
  std::vector<vdat::Entry> entries;
  FUZZ_CHECK(vdat::ParseText(kind, text, "fuzz.toml", entries).empty());
  vdat::Plan same = vdat::PlanImport(kind, file, entries);
  FUZZ_CHECK(same.writes.empty() && !same.truncate && same.image == file);
  FileRoundTrip(kind, file);
  if (entries.empty()) return 0;

  // One value of one record, one step away.
  const size_t which = data[1] % entries.size();
  const size_t fi = (data[1] / entries.size()) % l.fields.size();
  const vdat::Field& f = l.fields[fi];
  vdat::Value v = *vdat::ValueOf(l, entries[which], fi);
  Step(f, v);
  vdat::SetValue(l, entries[which], fi, v);
  vdat::Plan changed = vdat::PlanImport(kind, file, entries);
  FUZZ_CHECK(changed.image.size() == file.size());
  const size_t from = which * l.recSize + f.offset, to = from + f.size;
  for (size_t i = 0; i < file.size(); ++i)
    if (i < from || i >= to) FUZZ_CHECK(changed.image[i] == file[i]);
  const std::vector<std::string> lines = vdat::DiffImages(kind, file, changed.image);
  FUZZ_CHECK(lines.size() == 1);
  FUZZ_CHECK(lines[0].rfind(std::string(l.table) + " " + std::to_string(entries[which].number) + " " + f.name + ": ",
                            0) == 0);
  return 0;
}
