// The list screen and the two commands that change the order of the file:
// insert a default record, delete a record. A partial record at the end of
// the file (a length that is not a multiple of 424) is never listed, moved
// into a record's place or cut: it stays the last bytes of the file.
#include <cstdint>
#include <initializer_list>
#include <string>

#include "console/console.h"
#include "console/message.h"
#include "protocol-editor/protedit.h"
#include "shared/strproc.h"

namespace protedit {

namespace {

constexpr int64_t kSize = kProtRecSize;

std::string RecordText(int64_t n) { return "record " + std::to_string(n); }

// The typed record number; 0 for an empty line or text that is no number.
int64_t ReadNumber(const char* prompt) {
  console::Write(prompt);
  return strproc::Str2Long(console::ReadLn());
}

// Moves n bytes from byte position from to byte position to; src and dst
// name them for the message.
bool Move(int64_t from, int64_t to, int n, const std::string& src, const std::string& dst, std::string& fault) {
  uint8_t buf[kProtRecSize];
  std::string why;
  if (!ReadAt(from, buf, n, why)) {
    fault = "cannot read " + src + ": " + why;
    return false;
  }
  if (!WriteAt(to, buf, n, why)) {
    fault = "cannot write " + dst + ": " + why;
    return false;
  }
  return true;
}

const char* const kTail = "the partial record";  // short, so that the message line holds the reason

// Opens a gap at record n (the tail first, then the records from the last one
// down): each write lands on bytes that have already been copied elsewhere.
bool InsertAt(int64_t n, const FileShape& s, std::string& fault) {
  if (s.tail > 0 && !Move(s.count * kSize, (s.count + 1) * kSize, static_cast<int>(s.tail), kTail, kTail, fault))
    return false;
  for (int64_t i = s.count; i >= n; --i)
    if (!Move((i - 1) * kSize, i * kSize, kProtRecSize, RecordText(i), RecordText(i + 1), fault)) return false;
  ResetProt(ProtR, 1);
  std::string why;
  if (!WriteAt((n - 1) * kSize, &ProtR, kProtRecSize, why)) {
    fault = "cannot write " + RecordText(n) + ": " + why;
    return false;
  }
  return true;
}

// Closes the gap of record n, moves the tail down after the records and cuts
// the 424 bytes that are then left over at the end.
bool DeleteAt(int64_t n, const FileShape& s, std::string& fault) {
  for (int64_t i = n + 1; i <= s.count; ++i)
    if (!Move((i - 1) * kSize, (i - 2) * kSize, kProtRecSize, RecordText(i), RecordText(i - 1), fault)) return false;
  if (s.tail > 0 && !Move(s.count * kSize, (s.count - 1) * kSize, static_cast<int>(s.tail), kTail, kTail, fault))
    return false;
  int64_t end = (s.count - 1) * kSize + s.tail;
  if (end > INT32_MAX || !shfile::ShSeekFile(F, static_cast<int32_t>(end))) {
    fault = "cannot seek to the new end of the file";
    return false;
  }
  if (int16_t code = shfile::TruncateHere(F); code != shfile::kOk) {
    fault = "cannot truncate the file: " + (shfile::LastErrno ? shfile::LastErrorText() : shfile::CodeText(code));
    return false;
  }
  return true;
}

}  // namespace

void PEDisplay() {
  console::ClrScr();
  console::WriteLn("protocol editor");
  console::WriteLn(strproc::sRepeat('-', 79));
  Num = 0;
  FileShape s;
  std::string listFault;
  if (!Shape(s, listFault)) listFault = "cannot list the file: " + listFault;
  while (listFault.empty() && Num < s.count) {
    std::string why;
    if (!ReadAt(Num * kSize, &ProtR, kProtRecSize, why)) {
      listFault = "cannot read " + RecordText(Num + 1) + ": " + why;
      break;
    }
    ++Num;
    console::Write(std::to_string(Num) + ":");
    console::WriteGlyphs(ProtR.Name.Get());  // a name's bytes are data, never cursor moves
    console::WriteLn();
  }
  shfile::ShSeekFile(F, 0);
  // What the last command could not do, then what the listing could not do.
  for (const std::string* line : {&Failure, &listFault}) {
    if (line->empty()) continue;
    console::WriteMessage(console::WhereY(), *line);
    console::WriteLn();
  }
  Failure.clear();
}

void PEInsert() {
  int64_t n = ReadNumber("Insert before base : ");
  Display = true;
  FileShape s;
  std::string why;
  if (!Shape(s, why)) {
    Failure = "insert failed: " + why;
    return;
  }
  if (n < 1 || n > s.count + 1) return;
  std::string fault;
  if (!InsertAt(n, s, fault)) Failure = "insert failed: " + fault;
}

void PEDelete() {
  int64_t n = ReadNumber("Delete base : ");
  Display = true;
  FileShape s;
  std::string why;
  if (!Shape(s, why)) {
    Failure = "delete failed: " + why;
    return;
  }
  if (n < 1 || n > s.count) return;
  std::string fault;
  if (!DeleteAt(n, s, fault)) Failure = "delete failed: " + fault;
}

}  // namespace protedit
