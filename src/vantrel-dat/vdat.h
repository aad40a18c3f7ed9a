// SPDX-License-Identifier: MIT
// vantrel-dat: protocol.dat and levels.dat as TOML text and back. Export
// writes every record as a table; import checks a whole text first, then
// changes only the bytes of the fields whose values differ; diff lists the
// changed fields between two files of one kind. Run() is the whole program.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/shfile.h"

namespace vdat {

using Bytes = std::vector<uint8_t>;

enum class Kind { Protocol, Level };

// ---- the fields of the two records (fields.cpp) ---------------------------

enum class Type {
  Text,   // a length-prefixed string: a TOML string of CP437 characters
  Char,   // one byte shown as a one-character string
  U8,
  I16,
  U16,
  Mean,   // a boolean byte: "good" (non-zero) or "bad" (0)
  Codes,  // six length-prefixed strings: an array of six TOML strings
};

struct Value {
  int64_t num = 0;                 // the integer types, Char (the byte), Mean (0 or 1)
  std::string text;                // Text: the CP437 bytes
  std::vector<std::string> codes;  // Codes: the six texts
  bool operator==(const Value&) const = default;
};

struct Field {
  const char* name;
  Type type;
  int capacity;  // Text and Codes: the most characters one text holds
  int offset;    // where the field's bytes lie in the record
  int size;
  Value (*get)(const uint8_t* rec);
  // Writes the value into this field's bytes only; a text keeps the bytes
  // after its new length, and a code list changes only the codes that differ.
  void (*set)(uint8_t* rec, const Value& v);
};

struct Layout {
  Kind kind;
  const char* table;  // the TOML array of tables: "protocol" or "level"
  const char* file;   // the usual file name
  int recSize;
  std::vector<Field> fields;
};

const Layout& LayoutOf(Kind kind);
// The kind a file name stands for (protocol.dat, levels.dat, any case).
std::optional<Kind> KindOfName(std::string_view path);
// The range of an integer type.
void RangeOf(Type type, int64_t& lo, int64_t& hi);

// ---- texts (text.cpp) ------------------------------------------------------

// CP437 bytes as a TOML basic string with its quotes: characters as their
// glyphs in UTF-8; control bytes, the quote, the backslash and the blank
// looking bytes 0 and 255 as escapes that read back as the same byte.
std::string Quote(std::string_view cp437);
// The way back from UTF-8: ASCII as is, a CP437 glyph as its byte. False
// with the first character CP437 lacks in *bad.
bool ToCp437(std::string_view utf8, std::string& cp437, char32_t* bad);
// The code point of the UTF-8 sequence at s[i], moving i past it; a broken
// sequence gives U+FFFD, which no CP437 byte stands for.
char32_t NextCodePoint(std::string_view s, size_t& i);
// A value as it is written in TOML (and in change lines).
std::string Format(const Field& f, const Value& v);
// Control bytes (C0, DEL, C1) of a name for a message or a comment shown as "?".
std::string Printable(std::string_view text);

// ---- export, diff (export.cpp) ---------------------------------------------

std::string_view Version();  // the tool's version

// Whole records in a file of that size, and the bytes after them that are no
// record of the kind (a partial record; for levels.dat also what follows
// level 255).
struct Shape {
  int64_t records = 0;
  int64_t rest = 0;
};
Shape ShapeOf(Kind kind, int64_t size);
// A warning for a file whose size is not one of its kind; empty when it is.
std::string SizeWarning(Kind kind, int64_t size, const std::string& name);

std::string ExportToml(Kind kind, const Bytes& file, const std::string& name);
// One line per changed field between two images of one kind, such as
// "level 12 max_dls: 10 -> 25"; levels a file does not hold count as zeros.
std::vector<std::string> DiffImages(Kind kind, const Bytes& a, const Bytes& b);

// ---- the TOML side (toml.cpp) ----------------------------------------------

struct Error {
  int line = 0;
  int column = 0;
  std::string message;
};

// One table of the text: the level number (for protocols the position from
// 1) and a value for each field of the layout that the table gives.
struct Entry {
  int64_t number = 0;
  std::vector<std::optional<Value>> values;
};

// Reads and checks a whole text: every error found, in the order of the
// text. A protocol table must give every field; a level table gives its
// number and any of its fields.
std::vector<Error> ParseText(Kind kind, std::string_view text, const std::string& source,
                             std::vector<Entry>& entries);
// The same tree as JSON (the text is one that ExportToml wrote).
std::string TomlToJson(std::string_view text);

// ---- applying a text (plan.cpp) --------------------------------------------

struct Range {
  int64_t at = 0;
  int64_t size = 0;
};

// The file as the import leaves it, and what to write: ranges of image, in
// the order to write them, then a cut at image.size() when it shrank.
struct Plan {
  Bytes image;
  std::vector<Range> writes;
  bool truncate = false;
};

Plan PlanImport(Kind kind, const Bytes& file, const std::vector<Entry>& entries);

// ---- the data files (file.cpp) --------------------------------------------

struct DataFile {
  std::string path;
  shfile::TFile f;
  bool forWriting = false;
  bool missing = false;      // the open failed because there is no file
  shfile::FileState state;  // under the lock, before the first read
};

// Opens a data file for reading (read lock) or for an import (read and
// write, write lock, not created), and notes its state. False with the
// reason in why; missing tells a file that is not there.
bool OpenData(DataFile& d, const std::string& path, bool forWriting, std::string& why);
// Creates the missing file of an import, as the editors do, and locks it.
bool CreateData(DataFile& d, std::string& why);
bool ReadData(DataFile& d, Bytes& out, std::string& why);
// The change check before an import writes: still the file at that path,
// in the state noted at the open, holding the bytes read then.
bool Unchanged(DataFile& d, const Bytes& read, std::string& why);
bool SyncData(DataFile& d, std::string& why);
// Writes the plan's ranges in their order and cuts the file when it shrank.
bool WritePlan(DataFile& d, const Plan& p, std::string& why);
void CloseData(DataFile& d);

// ---- the program (run.cpp) -------------------------------------------------

// The command line without the program name; output and messages go to out
// and err. Returns the exit status: 0 done, 1 an error in the input or the
// files, 2 a usage error.
int Run(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace vdat
