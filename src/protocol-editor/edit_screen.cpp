// SPDX-License-Identifier: MIT
// The edit screen: choose a record under the list, change its fields one
// command letter at a time, write it back to its place on leaving.
#include <cstdint>
#include <cstring>
#include <string>

#include "console/console.h"
#include "protocol-editor/program.h"
#include "shared/backup.h"
#include "shared/editor.h"
#include "shared/fieldedit.h"
#include "shared/strproc.h"

namespace protedit {

namespace {

constexpr uint8_t kFieldFg = 7;  // light grey
constexpr uint8_t kFieldBg = 1;  // on blue
constexpr int kCodeCol1 = 24;    // codes 1-3
constexpr int kCodeCol2 = 39;    // codes 4-6
constexpr int kDownloadRow = 7;  // download codes on rows 7-9
constexpr int kUploadRow = 10;   // upload codes on rows 10-12

std::string Code(const Str<10>& code) { return strproc::PadRight(code.Get(), ' ', 10); }

// Row r (0-2) of a code block: codes r + 1 and r + 4.
std::string CodeRow(const char* label, const Str<10>* codes, int r) {
  std::string head = r == 0 ? label : "                  ";
  return head + ": " + std::to_string(r + 1) + ": " + Code(codes[r]) + "  " + std::to_string(r + 4) + ": " +
         Code(codes[r + 3]);
}

// The text of screen row 1-12.
std::string RowText(int row) {
  switch (row) {
    case 1: return "A. Name           : " + ProtR.Name.Get();
    case 2: return "B. Key            : " + std::string(1, static_cast<char>(ProtR.Key));
    case 3: return "C. Upload line    : " + ProtR.UploadLine.Get();
    case 4: return "D. Download line  : " + ProtR.DownloadLine.Get();
    case 5: return "E. Log file       : " + ProtR.LogFile.Get();
    case 6: return "F. Codes mean     : " + strproc::StrBoolean(ProtR.CodesMean != 0, "Good", "Bad");
    default: break;
  }
  if (row < kUploadRow) return CodeRow("H. Download codes ", ProtR.DownloadCodes, row - kDownloadRow);
  return CodeRow("G. Upload codes   ", ProtR.UploadCodes, row - kUploadRow);
}

constexpr size_t kLabelWidth = 20;  // "A. Name           : "

// Writes a row from column 1, cut at the last column so that it never wraps
// onto the row below. What follows the label is the record's data, shown as
// glyphs whatever bytes it holds.
void DrawRow(int row) {
  std::string text = RowText(row);
  if (static_cast<int>(text.size()) > console::Cols()) text.resize(console::Cols());
  console::GotoXY(1, row);
  console::Write(text.substr(0, kLabelWidth));
  if (text.size() > kLabelWidth) console::WriteGlyphs(std::string_view(text).substr(kLabelWidth));
}

void DrawScreen() {
  console::ClrScr();
  for (int row = 1; row <= 12; ++row) DrawRow(row);
  console::GotoXY(1, 13);
}

std::string Edit(const std::string& value, int x, int y, int width, int maxLength) {
  return fieldedit::IString(fieldedit::Output::Console, value, static_cast<uint8_t>(x), static_cast<uint8_t>(y),
                            static_cast<uint8_t>(width), static_cast<uint8_t>(maxLength), kFieldFg, kFieldBg);
}

void EditText(Str<80>& field, int row) { field.Set(Edit(field.Get(), 21, row, 40, 80)); }

void EditKey() {
  std::string key = Edit(std::string(1, static_cast<char>(ProtR.Key)), 21, 2, 1, 1);
  if (!key.empty()) ProtR.Key = static_cast<uint8_t>(key[0]);
}

// The six codes of one direction in turn; after each, its row is written
// again in the normal colour. Esc in one code keeps it and goes on.
void EditCodes(Str<10>* codes, int firstRow) {
  for (int i = 0; i < kCodes; ++i) {
    int row = firstRow + i % 3;
    codes[i].Set(Edit(codes[i].Get(), i < 3 ? kCodeCol1 : kCodeCol2, row, 10, 10));
    console::SetTextAttr(7);
    DrawRow(row);
  }
}

void Help() {
  editor::ShowHelp("protocol edit screen", {{"A", "edit the name"},
                                            {"B", "edit the key callers choose it by"},
                                            {"C, D", "edit the upload, the download command line"},
                                            {"E", "edit the log file name"},
                                            {"F", "switch what the codes mean: Good or Bad"},
                                            {"G, H", "edit the six upload, download codes in turn"},
                                            {"Q, Esc", "back to the list; a change is written"},
                                            {"F1", "this help"}});
}

void Dispatch(uint8_t key) {
  switch (key) {
    case 'A': ProtR.Name.Set(Edit(ProtR.Name.Get(), 21, 1, 40, 40)); break;
    case 'B': EditKey(); break;
    case 'C': EditText(ProtR.UploadLine, 3); break;
    case 'D': EditText(ProtR.DownloadLine, 4); break;
    case 'E': EditText(ProtR.LogFile, 5); break;
    case 'F': ProtR.CodesMean = ProtR.CodesMean == 0 ? 1 : 0; break;
    case 'G': EditCodes(ProtR.UploadCodes, kUploadRow); break;
    case 'H': EditCodes(ProtR.DownloadCodes, kDownloadRow); break;
    default: break;
  }
}

}  // namespace

namespace {

std::string RecordLine(const char* what) { return "record " + std::to_string(Base) + " " + what; }

// Reads the record chosen from the list, if the file is still as listed.
bool ReadChosen(TProtRec& into) {
  std::string why;
  if (!Begin(shfile::LockKind::Read, why)) {
    Failure = "edit failed: " + why;
    return false;
  }
  bool ok = AsListed();
  if (!ok) Failure = ChangedLine();
  if (ok && !ReadAt((Base - 1) * kProtRecSize, &into, kProtRecSize, why)) {
    Failure = "edit failed: cannot read record " + std::to_string(Base) + ": " + why;
    ok = false;
  }
  End();
  return ok;
}

// Under the write lock: writes ProtR to its slot when the slot holds
// `expected`; otherwise leaves the slot's bytes in `found` and writes
// nothing. False with Failure set when that cannot be done.
bool WriteIfHolds(const TProtRec& expected, TProtRec& found, bool& written) {
  written = false;
  std::string why;
  if (!Begin(shfile::LockKind::Write, why)) {
    Failure = "edit failed: " + why;
    return false;
  }
  int64_t pos = (Base - 1) * kProtRecSize;
  bool ok = shfile::FileLength(F) >= pos + kProtRecSize;
  if (!ok) {
    Failure = RecordLine("is no longer in protocol.dat; nothing written");
  } else if (!ReadAt(pos, &found, kProtRecSize, why)) {
    Failure = "edit failed: cannot read record " + std::to_string(Base) + ": " + why;
    ok = false;
  } else if (std::memcmp(&found, &expected, kProtRecSize) == 0) {
    // A record that already holds the edit is not backed up again.
    const bool backedUp = std::memcmp(&found, &ProtR, kProtRecSize) == 0 || backup::Make(F.fd, DataName, why);
    written = backedUp && WriteAt(pos, &ProtR, kProtRecSize, why) && Sync(why);
    ok = written;
    if (!ok)
      Failure = "edit failed: " + (backedUp ? "cannot write record " + std::to_string(Base) + ": " : std::string()) + why;
  }
  End();
  return ok;
}

// The edited record goes back only over the bytes it was read from; when
// another program changed the slot meanwhile, the operator decides, looking
// at the list as it is now.
void WriteBack(const TProtRec& read) {
  TProtRec found;
  bool written = false;
  if (!WriteIfHolds(read, found, written) || written) return;
  Failure = RecordLine("was changed by another program; overwrite it? (y/N)");
  const TProtRec edited = ProtR;  // the listing reads into ProtR
  PEDisplay();
  ProtR = edited;
  uint8_t key = strproc::UpCase(console::ReadKey());
  if (key != 'Y') {
    Failure = RecordLine("not written; it keeps the other program's change");
    return;
  }
  TProtRec again;
  if (!WriteIfHolds(found, again, written)) return;
  Failure = written ? RecordLine("overwritten") : RecordLine("was changed again by another program; not written");
}

}  // namespace

uint8_t PEEdit() {
  console::Write("edit 1-" + std::to_string(Num) + " : ");
  Typed = strproc::Cut(console::ReadLn());
  Base = strproc::Str2Long(Typed);
  // A refused number leaves the list and the prompt line as they are.
  if (Base < 1 || Base > Num) return 0;
  Display = true;
  TProtRec read;
  if (!ReadChosen(read)) return 0;
  ProtR = read;
  for (;;) {
    if (Display) {
      DrawScreen();
      Display = false;
    }
    C = editor::CommandKey();
    if (editor::IsHelpKey(C)) Help();
    if (C >= 'A' && C <= 'M') Display = true;
    Dispatch(C);
    if (editor::IsLeaveKey(C)) break;
  }
  C = 0;
  Display = true;
  // Nothing changed: nothing is written, the file stays as it is.
  if (std::memcmp(&ProtR, &read, kProtRecSize) == 0) return 0;
  if (!ReadOnly.empty()) Failure = ReadOnlyLine();
  else WriteBack(read);
  return 0;
}

}  // namespace protedit
