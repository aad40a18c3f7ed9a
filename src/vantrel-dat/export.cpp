// SPDX-License-Identifier: MIT
// Export: every record of a file as a TOML table in file order; and the
// field-by-field comparison of two files of one kind.
#include <algorithm>
#include <cstring>
#include <string>

#include "shared/shfile.h"
#include "vantrel-dat/export.h"
#include "vantrel-dat/layout.h"
#include "vantrel-dat/text.h"

namespace vdat {

namespace {

// A level file is treated as at most this many records; bytes past the last of them count as
// leftover, and two level images are compared over this full number.
constexpr int64_t kLevels = 255;

// Record i (from 0) of an image; the bytes the image lacks are zeros, as the
// level editor loads a short file.
void RecordAt(const Bytes& image, int64_t i, int size, uint8_t* rec) {
  // Zeroing first covers a short or absent record and also clears what the caller's reused buffer
  // held from the record before.
  std::memset(rec, 0, static_cast<size_t>(size));
  int64_t at = i * size;
  if (at >= static_cast<int64_t>(image.size())) return;
  // With records of 100 bytes and an image of 250, record 2 starts at 200 and gets 50 bytes; its
  // other 50 stay zero.
  int64_t n = std::min<int64_t>(size, static_cast<int64_t>(image.size()) - at);
  std::memcpy(rec, image.data() + at, static_cast<size_t>(n));
}

std::string Label(const Layout& l, int64_t number) { return std::string(l.table) + " " + std::to_string(number); }

// Compares decoded values, not bytes, so bytes that differ without changing a value give no line:
// a Mean field going from 1 to 7 reads as 1 both times.
void DiffRecord(const Layout& l, int64_t number, const uint8_t* a, const uint8_t* b, std::vector<Change>& out) {
  for (const Field& f : l.fields) {
    Value va = f.get(a), vb = f.get(b);
    if (va != vb)
      out.push_back({number, Change::What::Field,
                     Label(l, number) + " " + f.name + ": " + Format(f, va) + " -> " + Format(f, vb)});
  }
}

std::string Count(int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// A comma goes before a digit when the digits left, itself included, are a multiple of three:
// 1234567 gets them at i = 1 and i = 4, giving 1,234,567. The test i > 0 keeps 255 from starting
// with one.
std::string Thousands(int64_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace

// Splits a size into whole records and leftover bytes. For levels the record count stops at 255,
// so the rest may then be longer than a record; otherwise it is always shorter than one.
Shape ShapeOf(Kind kind, int64_t size) {
  const Layout& l = LayoutOf(kind);
  if (kind == Kind::Level && size >= kLevels * l.recSize) return {kLevels, size - kLevels * l.recSize};
  return {size / l.recSize, size % l.recSize};
}

// Returns an empty string when the size needs no warning.
std::string SizeWarning(Kind kind, int64_t size, const std::string& name) {
  const Layout& l = LayoutOf(kind);
  Shape s = ShapeOf(kind, size);
  std::string head = Printable(name) + ": " + Thousands(size) + " bytes, ";
  if (kind == Kind::Protocol) {
    if (s.rest == 0) return "";
    return head + "not a multiple of " + std::to_string(l.recSize) + ": the last " + std::to_string(s.rest) +
           " bytes (a partial record) are not exported; an import keeps them";
  }
  int64_t full = kLevels * l.recSize;
  if (size == full) return "";
  head += "not " + Thousands(full) + ": ";
  if (size > full)
    return head + "the " + Thousands(s.rest) + " bytes after level 255 are not exported; an import keeps them";
  // The size is below the full one here, so the rest is less than a record and belongs to the
  // level after the last whole one.
  std::string held = s.records == 0 ? "it holds no whole level" : "it holds levels 1 to " + std::to_string(s.records);
  if (s.rest > 0) held += " and " + std::to_string(s.rest) + " bytes of level " + std::to_string(s.records + 1);
  return head + held + "; an import keeps the bytes it does not change";
}

std::string ExportHeader(Kind kind, const Bytes& file, const std::string& name) {
  const Layout& l = LayoutOf(kind);
  Shape s = ShapeOf(kind, static_cast<int64_t>(file.size()));
  const std::string base = shfile::BaseOf(name);
  return "# " + Printable(base) + ": " + std::to_string(s.records) + " " + l.table +
         (s.records == 1 ? " record" : " records") + ", written by vantrel-dat";
}

std::string ValueLine(const Field& f, const Value& v) { return std::string(f.name) + " = " + Format(f, v) + "\n"; }

std::string ExportTable(Kind kind, const Bytes& file, int64_t i) {
  const Layout& l = LayoutOf(kind);
  const uint8_t* rec = file.data() + i * l.recSize;
  std::string out = std::string("\n[[") + l.table + "]]\n";
  if (kind == Kind::Level) out += "number = " + std::to_string(i + 1) + "\n";
  for (const Field& f : l.fields) out += ValueLine(f, f.get(rec));
  return out;
}

std::string ExportToml(Kind kind, const Bytes& file, const std::string& name) {
  std::string out = ExportHeader(kind, file, name) + "\n";
  const int64_t records = ShapeOf(kind, static_cast<int64_t>(file.size())).records;
  for (int64_t i = 0; i < records; ++i) out += ExportTable(kind, file, i);
  return out;
}

// The TOML values that Format writes (basic strings with the escapes \b \t
// \n \f \r \" \\ \uXXXX, integers, arrays of strings) are JSON values too.
std::string ExportJson(Kind kind, const Bytes& file) {
  const Layout& l = LayoutOf(kind);
  Shape s = ShapeOf(kind, static_cast<int64_t>(file.size()));
  std::string out = std::string("{\n    \"") + l.table + "\" : [";
  for (int64_t i = 0; i < s.records; ++i) {
    const uint8_t* rec = file.data() + i * l.recSize;
    out += i ? ",\n        {" : "\n        {";
    // The separator goes before each member and gains its comma once one has been written, so no
    // comma trails the last.
    const char* sep = "\n";
    if (kind == Kind::Level) out += "\n            \"number\" : " + std::to_string(i + 1), sep = ",\n";
    for (const Field& f : l.fields) {
      out += sep + std::string("            \"") + f.name + "\" : " + Format(f, f.get(rec));
      sep = ",\n";
    }
    out += "\n        }";
  }
  out += s.records ? "\n    ]\n}\n" : "]\n}\n";
  return out;
}

std::vector<Change> Changes(Kind kind, const Bytes& a, const Bytes& b) {
  const Layout& l = LayoutOf(kind);
  std::vector<Change> out;
  // RecordAt fills recSize bytes unchecked, so each buffer must be at least as long as the record
  // of either layout.
  uint8_t ra[512], rb[512];
  // Levels are never reported as added or removed: a level one image lacks reads as zeros and
  // shows up as field changes.
  if (kind == Kind::Level) {
    for (int64_t i = 0; i < kLevels; ++i) {
      RecordAt(a, i, l.recSize, ra);
      RecordAt(b, i, l.recSize, rb);
      DiffRecord(l, i + 1, ra, rb, out);
    }
    return out;
  }
  int64_t na = ShapeOf(kind, static_cast<int64_t>(a.size())).records;
  int64_t nb = ShapeOf(kind, static_cast<int64_t>(b.size())).records;
  const Field& name = l.fields[0];
  for (int64_t i = 0; i < std::max(na, nb); ++i) {
    RecordAt(a, i, l.recSize, ra);
    RecordAt(b, i, l.recSize, rb);
    // Records are paired by position. Taking B out of A, B, C reports record 2 as changed from B
    // to C and record 3 as removed.
    if (i < na && i < nb)
      DiffRecord(l, i + 1, ra, rb, out);
    else if (i < nb)
      out.push_back({i + 1, Change::What::Added, Label(l, i + 1) + ": added (name " + Format(name, name.get(rb)) + ")"});
    else
      out.push_back(
          {i + 1, Change::What::Removed, Label(l, i + 1) + ": removed (name " + Format(name, name.get(ra)) + ")"});
  }
  return out;
}

std::vector<std::string> LinesOf(const std::vector<Change>& changes) {
  std::vector<std::string> lines;
  for (const Change& c : changes) lines.push_back(c.line);
  return lines;
}

std::vector<std::string> DiffImages(Kind kind, const Bytes& a, const Bytes& b) { return LinesOf(Changes(kind, a, b)); }

// Records are counted by a change of number, which relies on the field changes of one record
// standing together, as Changes lists them. Field changes in records 2, 2 and 5 give 3 fields in 2
// records. Numbers start at 1, so the initial -1 matches none.
std::string Summary(const std::vector<Change>& changes) {
  int64_t fields = 0, records = 0, removed = 0, added = 0, last = -1;
  for (const Change& c : changes) {
    if (c.what == Change::What::Added) ++added;
    else if (c.what == Change::What::Removed) ++removed;
    else {
      ++fields;
      if (c.record != last) ++records, last = c.record;
    }
  }
  return Count(fields, "field", "fields") + " changed in " + Count(records, "record", "records") + ", " +
         std::to_string(removed) + " removed, " + std::to_string(added) + " added";
}

}  // namespace vdat
