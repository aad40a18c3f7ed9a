// SPDX-License-Identifier: MIT
// The list screen and the two commands that change the order of the file:
// insert a default record, delete a record. A partial record at the end of
// the file (a length that is not a multiple of 424) is never listed, moved
// into a record's place or cut: it stays the last bytes of the file.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/message.h"
#include "protocol-editor/program.h"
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
// a write past the new end would leave a hole of zeros. Checked before every
// record's write, so by the cheapest call that tells the length.
bool StillWhole(int64_t length, std::string& fault) {
  int64_t now = shfile::SeekEnd(F);
  if (now >= length) return true;
  fault = "protocol.dat was cut short by another program; stopped";  // nothing written past its end
  return false;
}

// Records are read this many at a time (64 KiB) by the moves and the list.
constexpr int64_t kBlockRecords = 65536 / kSize;

// Writes n bytes at byte position to (dst names them for the message) once
// the file is still as long as the command has made it. length: kept up to date.
bool Put(int64_t to, const void* buf, int n, const std::string& dst, int64_t& length, std::string& fault) {
  if (!StillWhole(length, fault)) return false;
  std::string why;
  if (!WriteAt(to, buf, n, why, length)) {
    fault = "cannot write " + dst + ": " + why;
    return false;
  }
  length = std::max(length, to + n);
  return true;
}

// Reads records first..last (from 1) into block in one call; the fault names
// the first record that could not be read.
bool ReadRecords(int64_t first, int64_t last, std::vector<uint8_t>& block, int64_t length, std::string& fault) {
  block.resize(static_cast<size_t>((last - first + 1) * kSize));
  size_t got = 0;
  std::string why;
  if (ReadBlock((first - 1) * kSize, block.data(), block.size(), got, why) && got == block.size()) return true;
  if (StillWhole(length, fault))
    fault = "cannot read " + RecordText(first + static_cast<int64_t>(got) / kSize) + ": " +
            (why.empty() ? "the file ends early" : why);
  return false;
}

// Moves the partial record after the whole ones from byte from to byte to.
bool MoveTail(int64_t from, int64_t to, int n, int64_t& length, std::string& fault) {
  uint8_t buf[kProtRecSize];
  std::string why;
  if (!ReadAt(from, buf, n, why)) {
    if (StillWhole(length, fault)) fault = "cannot read the partial record: " + why;
    return false;
  }
  return Put(to, buf, n, "the partial record", length, fault);
}

// Opens a gap at record n (the tail first, then the records from the last one
// down, one write each, read a block at a time): each write lands on bytes
// that have already been copied elsewhere, so a kill between two writes
// loses nothing.
bool InsertAt(int64_t n, const FileShape& s, std::string& fault) {
  int64_t length = s.count * kSize + s.tail;
  if (s.tail > 0 && !MoveTail(s.count * kSize, (s.count + 1) * kSize, static_cast<int>(s.tail), length, fault))
    return false;
  std::vector<uint8_t> block;
  for (int64_t hi = s.count; hi >= n; hi -= kBlockRecords) {
    const int64_t lo = std::max(n, hi - kBlockRecords + 1);
    if (!ReadRecords(lo, hi, block, length, fault)) return false;
    for (int64_t i = hi; i >= lo; --i)
      if (!Put(i * kSize, &block[static_cast<size_t>((i - lo) * kSize)], kProtRecSize, RecordText(i + 1), length,
               fault))
        return false;
  }
  ResetProt(ProtR, 1);
  return Put((n - 1) * kSize, &ProtR, kProtRecSize, RecordText(n), length, fault);
}

// Closes the gap of record n (the records after it one place down, from the
// first), moves the tail down after the records and cuts the 424 bytes that
// are then left over at the end.
bool DeleteAt(int64_t n, const FileShape& s, std::string& fault) {
  int64_t length = s.count * kSize + s.tail;
  std::vector<uint8_t> block;
  for (int64_t lo = n + 1; lo <= s.count; lo += kBlockRecords) {
    const int64_t hi = std::min(s.count, lo + kBlockRecords - 1);
    if (!ReadRecords(lo, hi, block, length, fault)) return false;
    for (int64_t i = lo; i <= hi; ++i)
      if (!Put((i - 2) * kSize, &block[static_cast<size_t>((i - lo) * kSize)], kProtRecSize, RecordText(i - 1),
               length, fault))
        return false;
  }
  if (s.tail > 0 && !MoveTail(s.count * kSize, (s.count - 1) * kSize, static_cast<int>(s.tail), length, fault))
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

// One line per whole record in block[0, got): its number, a colon, the
// name. Num counts the lines listed.
void ListLines(const std::vector<uint8_t>& block, size_t got) {
  for (size_t at = 0; at + kSize <= got; at += kSize) {
    std::memcpy(&ProtR, &block[at], kProtRecSize);
    ++Num;
    char number[24];
    char* end = std::to_chars(number, number + sizeof number - 1, Num).ptr;
    *end++ = ':';
    console::Write(std::string_view(number, static_cast<size_t>(end - number)));
    console::WriteGlyphs(ProtR.Name.Get());  // a name's bytes are data, never cursor moves
    console::WriteLn();
  }
}

// How many of count list lines, written from the cursor, scroll off the
// screen before the listing ends. 0 unless every line fits in one row (the
// widest number, the colon, the longest name), the case where that is known
// without reading the records.
int64_t HiddenLines(int64_t count) {
  const int64_t widest = static_cast<int64_t>(std::to_string(count).size()) + 1 + decltype(ProtR.Name)::kCapacity;
  if (widest >= console::Cols()) return 0;
  // The cursor ends on the last row, count rows below line 1's, once the
  // list scrolls: lines 1 to count - Rows() + 1 are off the top by then.
  return std::max<int64_t>(0, count - console::Rows() + 1);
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
  // A block of records at a time; each line goes straight into the screen.
  // When the list scrolls, only the records that stay on the screen are read
  // and written: the lines before them would scroll off, so line feeds take
  // their place. A file that cannot be read there is listed from the start,
  // which finds and names the first record that cannot be read.
  std::vector<uint8_t> block;
  if (const int64_t hidden = listFault.empty() ? HiddenLines(s.count) : 0; hidden > 0) {
    block.resize(static_cast<size_t>((s.count - hidden) * kSize));
    size_t got = 0;
    if (ReadBlock(hidden * kSize, block.data(), block.size(), got, why) && got == block.size()) {
      console::LineFeeds(hidden);
      Num = hidden;
      ListLines(block, got);
    }
  }
  while (listFault.empty() && Num < s.count) {
    block.resize(static_cast<size_t>(std::min(kBlockRecords, s.count - Num) * kSize));
    size_t got = 0;
    bool ok = ReadBlock(Num * kSize, block.data(), block.size(), got, why);
    ListLines(block, got);
    if (!ok || got < block.size())
      listFault = "cannot read " + RecordText(Num + 1) + ": " + (ok ? "the file ends early" : why);
  }
  shfile::ShSeekFile(F, 0);
  if (locked) End();
  // What the last command could not do, then what the listing could not do.
  for (const std::string* line : {&Failure, &lockFault, &listFault}) {
    if (line->empty()) continue;
    console::WriteMessage(console::WhereY(), *line);
    console::WriteLn();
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
