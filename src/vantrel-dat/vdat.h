// SPDX-License-Identifier: MIT
// vantrel-dat: protocol.dat and levels.dat as TOML text and back. Export
// writes every record as a table; import checks a whole text first, then
// changes only the bytes of the fields whose values differ; diff lists the
// changed fields between two files of one kind. Run() is the whole program.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/record.h"
#include "shared/shfile.h"
#include "shared/strproc.h"

namespace vdat {

using Bytes = std::vector<uint8_t>;

enum class Kind { Protocol, Level };

// ---- the fields of the two records (fields.cpp) ---------------------------

struct Value {
  int64_t num = 0;                 // the integer types, Char (the byte), Mean (0 or 1)
  std::string text;                // Text: the CP437 bytes
  std::vector<std::string> codes;  // Codes: the six texts
  bool operator==(const Value&) const = default;
};

// A field of a record's table (shared/record.h), read and written in the
// record's bytes. In the texts a Text is a TOML string of CP437 characters,
// a Char a one-character string, a Mean "good" or "bad", Codes an array of
// six strings, the other kinds integers in the range of their kind.
struct Field {
  const char* name;
  FieldKind kind;
  int capacity;  // Text and Codes: the most characters one text holds
  int offset;    // where the field's bytes lie in the record
  int size;
  std::function<Value(const uint8_t* rec)> get;
  // Writes the value into this field's bytes only; a text keeps the bytes
  // after its new length, and a code list changes only the codes that differ.
  std::function<void(uint8_t* rec, const Value& v)> set;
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
// Control bytes (C0, DEL, C1) of a name for a message or a comment shown as
// "?": the editors' wrapper, strproc::Printable.
using strproc::Printable;

// ---- export, diff (export.cpp) ---------------------------------------------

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

// The text of a file: a header line naming the file (its last path
// component only, so that the text does not depend on how the path was
// typed) and its record count, then one table per record.
std::string ExportToml(Kind kind, const Bytes& file, const std::string& name);
// Its first line (without the line break), and the lines of record i's
// table: a blank line, the [[header]], a line for each value.
std::string ExportHeader(Kind kind, const Bytes& file, const std::string& name);
std::string ExportTable(Kind kind, const Bytes& file, int64_t i);
// The line of one value, as ExportTable writes it.
std::string ValueLine(const Field& f, const Value& v);
// The same records as JSON, keys in record order.
std::string ExportJson(Kind kind, const Bytes& file);

// What differs between two images of one kind, in record order: a changed
// field ("level 12 max_dls: 10 -> 25"; levels a file does not hold count as
// zeros), or a protocol added or removed at the end of the list.
struct Change {
  enum class What { Field, Added, Removed };
  int64_t record = 0;  // from 1
  What what = What::Field;
  std::string line;
};
std::vector<Change> Changes(Kind kind, const Bytes& a, const Bytes& b);
// The lines of Changes.
std::vector<std::string> DiffImages(Kind kind, const Bytes& a, const Bytes& b);
// "3 fields changed in 2 records, 0 removed, 0 added".
std::string Summary(const std::vector<Change>& changes);

// ---- the TOML side (toml.cpp) ----------------------------------------------

struct Error {
  int line = 0;
  int column = 0;
  std::string message;
};

// One table of the text: the level number (for protocols the position from
// 1), and the record's bytes holding the values the table gives (zeros
// elsewhere), with a bit for each field of the layout that it gives.
struct Entry {
  int64_t number = 0;
  Bytes record;
  uint64_t given = 0;
};
// The value of field i that the entry gives; none when it does not.
std::optional<Value> ValueOf(const Layout& l, const Entry& e, size_t i);
// Gives field i the value v.
void SetValue(const Layout& l, Entry& e, size_t i, const Value& v);

// Where a table and its values stand in the text, in lines and columns as
// toml++ counts them (for an update in place).
struct Position {
  int line = 0, column = 0;
};
struct ValuePlace {
  Position begin, end;
};
struct Place {
  Position header;
  bool isInline = false;
  std::optional<ValuePlace> number;               // a level's number
  std::vector<std::optional<ValuePlace>> values;  // by field of the layout
};

// Reads and checks a whole text: every error found, in the order of the
// text. A protocol table must give every field; a level table gives its
// number and any of its fields. With places, where each table stands.
// The text is read table by table (each [[header]] line starts a piece that
// toml++ reads alone); only where a piece does not read alone (a header
// line inside a multi-line string or array leaves a piece unterminated), or
// holds more than tables of the kind, is the whole text read at once.
std::vector<Error> ParseText(Kind kind, std::string_view text, const std::string& source,
                             std::vector<Entry>& entries, std::vector<Place>* places = nullptr);
// The same with the whole text read at once, as ParseText reads a text
// whose pieces do not read alone: both give the same errors, entries and
// places for every text.
std::vector<Error> ParseWholeText(Kind kind, std::string_view text, const std::string& source,
                                  std::vector<Entry>& entries, std::vector<Place>* places = nullptr);
// The same for a text of either kind: kind, when not set, becomes the one
// whose tables the text holds ([[protocol]] or [[level]]) when it reads as
// TOML (readable) and holds one of them alone; else it stays unset.
std::vector<Error> ParseTextOfKind(std::optional<Kind>& kind, bool& readable, std::string_view text,
                                   const std::string& source, std::vector<Entry>& entries);

// ---- export over an existing text (update.cpp) -----------------------------

// The text old (an earlier export, perhaps edited) brought up to fresh, the
// export of file (what ExportToml(kind, file, name) writes): each value that differs is replaced where it
// stands; comments, blank lines, key order and how unchanged values are
// written stay. A table's lines, from the comment lines right above its
// header to the next table's, go with its record: dropped when the record
// is gone, and a new record's table comes from fresh, in its place among the
// protocols, after the last table for levels; the fields a level table
// leaves out are added after its last value. Levels are matched by number,
// protocols by name: a name one table and one record have, wherever each
// stands (the table moves with its protocol), the others in order (between
// matched names, by position). The
// first line, when it differs from fresh's only in its numbers, becomes
// fresh's; a blank old text gives fresh. Errors, and out not set, for an
// old text that does not read as a text of the kind or whose tables are
// inline (and, should the result not read as fresh does, one that says it
// cannot be updated in place).
// Only old is read as TOML: fresh's values, lines and tables are the
// records' own.
std::vector<Error> UpdateText(Kind kind, std::string_view old, const Bytes& file, const std::string& name,
                              const std::string& source, std::string& out);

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
// Whether the entries give the values the file holds, record by record (and
// as many protocols): the plan would write nothing, so no image is needed.
bool ChangesNothing(Kind kind, const Bytes& file, const std::vector<Entry>& entries);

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

// ---- the numbered backups (backups.cpp) -------------------------------------

// Puts backup `number` of the file at path (empty: the newest) in its place,
// under the import's write lock and change check, the file as it is now
// backed up first; nothing is done when the two are the same. Refused: a
// backup of the other kind's records, and without allowRemove one that is
// no whole table or would remove records. The change lines in lines; false
// with the whole message in why.
bool RestoreBackup(Kind kind, const std::string& path, const std::string& number, bool allowRemove,
                   std::vector<std::string>& lines, std::string& why);
// One line for each backup of the file at path, oldest first: its number,
// when it was made, its size, and what a restore of it would change; or
// why a name there that looks like a backup is skipped (never read).
bool ListBackups(Kind kind, const std::string& path, std::vector<std::string>& lines, std::string& why);

// ---- text files (output.cpp) ----------------------------------------------

// Whether two paths name one existing file (device and inode, links followed).
bool SameFile(const std::string& a, const std::string& b);
// Writes text as the whole of the file at path: through a temporary file
// beside the link's target (shfile::LinkTarget; a link stays a link),
// flushed to the disk and renamed over it, so a failure leaves the old file
// as it was and removes the temporary one. A device or FIFO at path is
// written as it is. False with "PATH: reason" in why.
bool WriteTextFile(const std::string& path, const std::string& text, std::string& why);

// ---- the program (run.cpp, edit.cpp) ---------------------------------------

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;
constexpr int kHookFailed = 3;  // the change was made, the on-change command failed

// The options a command may take (a bit set in Command::options); kOptAll
// marks the options that go with every command (--kind, --help).
enum Option : unsigned { kOptOut = 1, kOptJson = 2, kOptDryRun = 4, kOptAllowRemove = 8, kOptFresh = 16, kOptAll = 0 };

// One option of the command line: its long form ("--output"), its short
// form ('o', or none), what its value is called (none for a switch), which
// commands take it, and what help says of it. The one table of them
// (Options()) makes the parsing, the help, and the list a test holds the
// bash completion to.
struct OptionInfo {
  const char* name;
  char letter;
  const char* value;
  unsigned bit;
  const char* about;
  bool global = false;  // --version: the whole program's, not a command's
};
const std::vector<OptionInfo>& Options();
// The options a command takes, as the completion offers them ("-o",
// "--output", ..., "--help"); empty for a command that does not exist.
std::vector<std::string> OptionWords(const std::string& command);

struct Args {
  std::string command;
  std::vector<std::string> files;
  std::string output;
  bool json = false;
  bool dryRun = false;
  bool allowRemove = false;
  bool fresh = false;
  std::optional<Kind> kind;
  bool help = false;
  bool version = false;
};

// Where output and messages go.
struct Io {
  std::FILE* out;
  std::FILE* err;
  // "vantrel-dat: message" on err; kFailed.
  int Fail(const std::string& message) const;
  // The same and "Try 'vantrel-dat --help'."; kUsage.
  int Usage(const std::string& message) const;
};

// One command of the command line: its name, its usage line (after
// "vantrel-dat "), what help says of it, how many file arguments and which
// options it takes, what runs it, and how many more arguments it may take.
struct Command {
  const char* name;
  const char* usage;
  const char* about;
  size_t files;
  unsigned options;
  int (*run)(const Args& a, const Io& io);
  size_t optionalFiles = 0;  // arguments that may follow the files
};

// The kind of the data files: --kind, else their names; false with a usage
// message in why.
bool KindOf(const Args& a, const std::vector<std::string>& files, Kind& kind, std::string& why);
// Reads a text file ("-": standard input) of at most 64 MiB.
bool ReadText(const std::string& path, std::string& text, std::string& why);
// Reads a whole data file (read lock); false with "PATH: reason" in why.
bool ReadWhole(const std::string& path, Bytes& data, std::string& why);
// The errors of a text with, when it has none, one for a text without a
// table (an empty text).
std::vector<Error> WithEmptyText(Kind kind, std::vector<Error> errors, const std::vector<Entry>& entries);
// Reads and checks a text (ParseText); an empty text (no table) is an
// error too.
std::vector<Error> CheckErrors(Kind kind, const std::string& text, const std::string& source,
                               std::vector<Entry>& entries);
// Each error on io.err as "SOURCE:LINE:COL: message", lines moved down by
// lineShift.
void PrintErrors(const std::vector<Error>& errors, const std::string& source, int lineShift, const Io& io);
// CheckErrors and PrintErrors; the number of errors.
size_t CheckText(Kind kind, const std::string& text, const std::string& source, std::vector<Entry>& entries,
                 const Io& io);
// How many records the changes remove.
int64_t Removed(const std::vector<Change>& changes);
// The import's write step, under the write lock of d: the change check
// against the bytes read, the backup, the plan's writes, the flush. Creates
// a missing file first. A reason in why says whether anything was written
// ("the <command> stopped there").
bool WriteImport(DataFile& d, const Bytes& read, const Plan& plan, std::string& why, const char* command = "import");
// The change lines on io.out and the summary line on io.err.
int Report(const std::vector<Change>& changes, bool dryRun, const Io& io);

int EditCommand(const Args& a, const Io& io);
// copy levels.dat FROM TO... (copy.cpp).
int CopyCommand(const Args& a, const Io& io);

// ---- check of a data file (checkdata.cpp) ----------------------------------

// Whether check takes the file as a data file: its name ends in .dat.
bool IsDataName(const std::string& path);
// Where the board's programs would find the first word of a command line
// (an absolute path as it is, a relative one from the current directory,
// the board's, a bare name on PATH); empty when they would run it, else
// what is wrong ("not found on PATH"). Nothing is run.
std::string ProgramProblem(const std::string& program);
// check FILE.dat: the form of the file and its records (its size, text
// lengths within their fields) and, for protocols, both
// command lines' programs; one line per problem on io.err, kFailed when
// there is any.
int CheckData(const Args& a, const Io& io);

// ---- the on-change command (hook.cpp) --------------------------------------

// The write step changed the data file at path (its writes began).
void NoteChanged(const std::string& path);
void ForgetChanged();
// After a command, its lock released: runs the on-change command for the
// file it changed and waits for it. A failure is told on io.err, and a
// status of kDone becomes kHookFailed; the change stands.
int AfterCommand(int status, const Io& io);

// The command line without the program name; output and messages go to out
// and err. Returns the exit status: 0 done, 1 an error in the input or the
// files, 2 a usage error (diff: 0 the same, 1 different, 2 trouble).
int Run(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

// The name among names nearest to word (a letter or two wrong, missing,
// extra or swapped), or "" when none is that near.
std::string Nearest(std::string_view word, const std::vector<std::string>& names);

}  // namespace vdat
