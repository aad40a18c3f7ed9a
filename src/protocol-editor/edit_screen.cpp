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
constexpr int kCodeRows = 3;     // a code block's rows: codes 1-3 beside 4-6
constexpr int kLastRow = 12;
constexpr size_t kLabelWidth = 20;  // "A. Name           : "
constexpr int kValueCol = kLabelWidth + 1;

using Field = RecField<TProtRec>;

std::string Code(const Field& f, int i) { return strproc::PadRight(f.text(E.ProtR, i), ' ', 10); }

// Row r (0-2) of a code block: codes r + 1 and r + 4.
std::string CodeRow(const Field& f, int r) {
  std::string head = r == 0 ? f.screen.label : "                  : ";
  return head + std::to_string(r + 1) + ": " + Code(f, r) + "  " + std::to_string(r + 4) + ": " + Code(f, r + 3);
}

std::string ValueText(const Field& f) {
  switch (f.kind) {
    case FieldKind::Char: return std::string(1, static_cast<char>(f.number(E.ProtR)));
    case FieldKind::Mean: return strproc::StrBoolean(f.number(E.ProtR) != 0, "Good", "Bad");
    default: return f.text(E.ProtR, 0);
  }
}

// The text of screen row 1-12: a field's label and value, or a row of a
// code block.
std::string RowText(int row) {
  for (const Field& f : kFields) {
    if (f.screen.key == 0) continue;
    const int r = row - f.screen.row;
    if (f.kind == FieldKind::Codes && r >= 0 && r < kCodeRows) return CodeRow(f, r);
    if (f.kind != FieldKind::Codes && r == 0) return f.screen.label + ValueText(f);
  }
  return {};
}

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
  for (int row = 1; row <= kLastRow; ++row) DrawRow(row);
  console::GotoXY(1, kLastRow + 1);
}

std::string Edit(const std::string& value, int x, int y, int width, int maxLength) {
  return fieldedit::IString(fieldedit::Output::Console, value, static_cast<uint8_t>(x), static_cast<uint8_t>(y),
                            static_cast<uint8_t>(width), static_cast<uint8_t>(maxLength), kFieldFg, kFieldBg);
}

// The key is one character; an emptied field keeps the old one.
void EditKey(const Field& f) {
  std::string key = Edit(ValueText(f), kValueCol, f.screen.row, f.screen.width, f.capacity);
  if (!key.empty()) f.setNumber(E.ProtR, static_cast<uint8_t>(key[0]));
}

// The six codes of one direction in turn; after each, its row is written
// again in the normal colour. Esc in one code keeps it and goes on.
void EditCodes(const Field& f) {
  for (int i = 0; i < kCodes; ++i) {
    int row = f.screen.row + i % kCodeRows;
    const int x = i < kCodeRows ? kCodeCol1 : kCodeCol2;
    f.setText(E.ProtR, i, Edit(f.text(E.ProtR, i), x, row, f.screen.width, f.capacity));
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
  for (const Field& f : kFields) {
    if (f.screen.key == 0 || static_cast<uint8_t>(f.screen.key) != key) continue;
    switch (f.kind) {
      case FieldKind::Text:
        f.setText(E.ProtR, 0, Edit(f.text(E.ProtR, 0), kValueCol, f.screen.row, f.screen.width, f.capacity));
        break;
      case FieldKind::Char: EditKey(f); break;
      case FieldKind::Mean: f.setNumber(E.ProtR, f.number(E.ProtR) == 0 ? 1 : 0); break;
      case FieldKind::Codes: EditCodes(f); break;
      default: break;
    }
    return;
  }
}

}  // namespace

namespace {

std::string RecordLine(const char* what) { return "record " + std::to_string(E.Base) + " " + what; }

// Reads the record chosen from the list, if the file is still as listed.
bool ReadChosen(TProtRec& into) {
  std::string why;
  if (!Begin(shfile::LockKind::Read, why)) {
    E.Message = "edit failed: " + why;
    return false;
  }
  bool ok = AsListed();
  if (!ok) E.Message = ChangedLine();
  if (ok && !ReadAt((E.Base - 1) * kProtRecSize, &into, kProtRecSize, why)) {
    E.Message = "edit failed: cannot read record " + std::to_string(E.Base) + ": " + why;
    ok = false;
  }
  End();
  return ok;
}

// Under the write lock: writes ProtR to its slot when the slot holds
// `expected`; otherwise leaves the slot's bytes in `found` and writes
// nothing. False with Message set when that cannot be done; a backup that
// could not be made is asked about with the edit on the screen, and the
// write tried once more after a yes.
bool WriteIfHolds(const TProtRec& expected, TProtRec& found, bool& written) {
  for (;;) {
    written = false;
    std::string why;
    if (!Begin(shfile::LockKind::Write, why)) {
      E.Message = "edit failed: " + why;
      return false;
    }
    int64_t pos = (E.Base - 1) * kProtRecSize;
    int noBackup = 0;
    bool ok = shfile::FileLength(E.F) >= pos + kProtRecSize;
    if (!ok) {
      E.Message = RecordLine("is no longer in protocol.dat; nothing written");
    } else if (!ReadAt(pos, &found, kProtRecSize, why)) {
      E.Message = "edit failed: cannot read record " + std::to_string(E.Base) + ": " + why;
      ok = false;
    } else if (std::memcmp(&found, &expected, kProtRecSize) == 0) {
      // A record that already holds the edit is not backed up again.
      const bool backedUp =
          std::memcmp(&found, &E.ProtR, kProtRecSize) == 0 || backup::Make(E.F.fd, E.DataName, why, &noBackup);
      written = backedUp && WriteAt(pos, &E.ProtR, kProtRecSize, why) && Sync(why);
      ok = written;
      if (!ok && backedUp) E.Message = "edit failed: cannot write record " + std::to_string(E.Base) + ": " + why;
    }
    End();  // the file is not held while the operator thinks
    if (written) TellChanged();
    if (noBackup == 0) return ok;
    if (!GoOnWithoutBackup("edit", why, noBackup)) return false;
  }
}

// The edited record goes back only over the bytes it was read from; when
// another program changed the slot meanwhile, the operator decides, looking
// at the list as it is now.
void WriteBack(const TProtRec& read) {
  TProtRec found;
  bool written = false;
  if (!WriteIfHolds(read, found, written) || written) return;
  E.Message = RecordLine("was changed by another program; overwrite it? (y/N)");
  const TProtRec edited = E.ProtR;  // the listing reads into ProtR
  PEDisplay();
  E.ProtR = edited;
  uint8_t key = strproc::UpCase(console::ReadKey());
  if (key != 'Y') {
    E.Message = RecordLine("not written; it keeps the other program's change");
    return;
  }
  TProtRec again;
  if (!WriteIfHolds(found, again, written)) return;
  E.Message = written ? RecordLine("overwritten") : RecordLine("was changed again by another program; not written");
}

}  // namespace

uint8_t PEEdit() {
  console::Write("edit 1-" + std::to_string(E.Num) + " : ");
  E.Typed = strproc::Cut(console::ReadLn());
  E.Base = strproc::Str2Long(E.Typed);
  // A refused number leaves the list and the prompt line as they are.
  if (E.Base < 1 || E.Base > E.Num) return 0;
  E.Display = true;
  TProtRec read;
  if (!ReadChosen(read)) return 0;
  E.ProtR = read;
  for (;;) {
    if (E.Display) {
      DrawScreen();
      E.Display = false;
    }
    E.C = editor::CommandKey();
    if (editor::IsHelpKey(E.C)) Help();
    if (E.C >= 'A' && E.C <= 'M') E.Display = true;
    Dispatch(E.C);
    if (editor::IsLeaveKey(E.C)) break;
  }
  E.C = 0;
  E.Display = true;
  // Nothing changed: nothing is written, the file stays as it is.
  if (std::memcmp(&E.ProtR, &read, kProtRecSize) == 0) return 0;
  if (!E.ReadOnly.empty()) E.Message = ReadOnlyLine();
  else WriteBack(read);
  return 0;
}

}  // namespace protedit
