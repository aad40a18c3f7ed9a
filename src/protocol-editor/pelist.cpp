// The list screen and the two commands that change the order of the file:
// insert a default record, delete a record. A partial record at the end of
// the file (a length that is not a multiple of 424) is never listed, moved
// into a record's place or cut: it stays the last bytes of the file.
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "console/console.h"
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

// The file's length must not drop below `length`, what the command has
// made of it so far: a program that does not lock may cut it meanwhile, and
// a write past the new end would leave a hole of zeros.
bool StillWhole(int64_t length, std::string& fault) {
  int64_t now = shfile::FileLength(F);
  if (now >= length) return true;
  fault = "protocol.dat was cut short by another program; stopped";  // nothing written past its end
  return false;
}

// Moves n bytes from byte position from to byte position to; src and dst
// name them for the message. length: the file's length so far, kept up to date.
bool Move(int64_t from, int64_t to, int n, const std::string& src, const std::string& dst, int64_t& length,
          std::string& fault) {
  uint8_t buf[kProtRecSize];
  std::string why;
  if (!ReadAt(from, buf, n, why)) {
    if (StillWhole(length, fault)) fault = "cannot read " + src + ": " + why;
    return false;
  }
  if (!StillWhole(length, fault)) return false;
  if (!WriteAt(to, buf, n, why)) {
    fault = "cannot write " + dst + ": " + why;
    return false;
  }
  length = std::max(length, to + n);
  return true;
}

const char* const kTail = "the partial record";  // short, so that the message line holds the reason

// Opens a gap at record n (the tail first, then the records from the last one
// down): each write lands on bytes that have already been copied elsewhere.
bool InsertAt(int64_t n, const FileShape& s, std::string& fault) {
  int64_t length = s.count * kSize + s.tail;
  if (s.tail > 0 &&
      !Move(s.count * kSize, (s.count + 1) * kSize, static_cast<int>(s.tail), kTail, kTail, length, fault))
    return false;
  for (int64_t i = s.count; i >= n; --i)
    if (!Move((i - 1) * kSize, i * kSize, kProtRecSize, RecordText(i), RecordText(i + 1), length, fault)) return false;
  ResetProt(ProtR, 1);
  std::string why;
  if (!StillWhole(length, fault)) return false;
  if (!WriteAt((n - 1) * kSize, &ProtR, kProtRecSize, why)) {
    fault = "cannot write " + RecordText(n) + ": " + why;
    return false;
  }
  return true;
}

// Closes the gap of record n, moves the tail down after the records and cuts
// the 424 bytes that are then left over at the end.
bool DeleteAt(int64_t n, const FileShape& s, std::string& fault) {
  int64_t length = s.count * kSize + s.tail;
  for (int64_t i = n + 1; i <= s.count; ++i)
    if (!Move((i - 1) * kSize, (i - 2) * kSize, kProtRecSize, RecordText(i), RecordText(i - 1), length, fault))
      return false;
  if (s.tail > 0 &&
      !Move(s.count * kSize, (s.count - 1) * kSize, static_cast<int>(s.tail), kTail, kTail, length, fault))
    return false;
  if (!StillWhole(length, fault)) return false;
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
  // Under a read lock, so that no locking writer is half way through; when
  // the lock cannot be had the list is read all the same and says so.
  std::string lockFault, listFault;
  bool locked = Begin(shfile::LockKind::Read, lockFault);
  if (!locked) lockFault = "the list may be stale: " + lockFault;
  FileShape s;
  std::string why;
  if (!shfile::StateOf(F.fd, Listed) || !Shape(s, why)) {
    Listed = {};
    listFault = "cannot list the file" + (why.empty() ? std::string() : ": " + why);
  }
  while (listFault.empty() && Num < s.count) {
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
  if (locked) End();
  // What the last command could not do, then what the listing could not do.
  for (const std::string* line : {&Failure, &lockFault, &listFault}) {
    if (line->empty()) continue;
    console::WriteLn(line->substr(0, static_cast<size_t>(console::Cols() - 1)));
  }
  Failure.clear();
}

namespace {

// The common part of insert and delete: the operator's number, the checks
// under the write lock, the command, the flush. act returns false with the
// reason; nothing is done for a number out of 1..last (count + extra).
void Command(const char* prompt, const char* name, int64_t extra,
             bool (*act)(int64_t n, const FileShape& s, std::string& fault)) {
  if (!ReadOnly.empty()) {
    Display = true;
    Failure = ReadOnlyLine();
    return;
  }
  int64_t n = ReadNumber(prompt);
  Display = true;
  if (n < 1) return;  // refused input, like a number past the end below
  std::string why;
  if (!Begin(shfile::LockKind::Write, why)) {
    Failure = std::string(name) + " failed: " + why;
    return;
  }
  FileShape s;
  if (!AsListed()) {
    Failure = ChangedLine();
  } else if (!Shape(s, why)) {
    Failure = std::string(name) + " failed: " + why;
  } else if (n <= s.count + extra) {
    if (!act(n, s, why) || !Sync(why)) Failure = std::string(name) + " failed: " + why;
  }
  End();
}

}  // namespace

void PEInsert() { Command("Insert before base : ", "insert", 1, InsertAt); }

void PEDelete() { Command("Delete base : ", "delete", 0, DeleteAt); }

}  // namespace protedit
