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
#include "shared/backup.h"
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
// write, so by the cheapest call that tells the length.
bool StillWhole(int64_t length, std::string& fault) {
  int64_t now = shfile::SeekEnd(E.F);
  if (now >= length) return true;
  fault = "protocol.dat was cut short by another program; stopped";  // nothing written past its end
  return false;
}

// Records are read this many at a time (64 KiB) by the moves and the list.
constexpr int64_t kBlockRecords = 65536 / kSize;

// Writes n bytes at byte position to once the file is still as long as the
// command has made it; dst() names them for the message (only built for
// one). length: kept up to date.
template <typename Name>
bool Put(int64_t to, const void* buf, int n, Name dst, int64_t& length, std::string& fault) {
  if (!StillWhole(length, fault)) return false;
  std::string why;
  if (!WriteAt(to, buf, n, why, length)) {
    fault = "cannot write " + dst() + ": " + why;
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
  return Put(to, buf, n, [] { return std::string("the partial record"); }, length, fault);
}

// The kernel copies a write into the file a page of 4 KiB at a time, and a
// kill stops it only between pages: a write within one page lands whole.
constexpr int64_t kPage = 4096;

int64_t PageOf(int64_t pos) { return pos / kPage; }

// Whether the record that starts at byte pos crosses a page boundary.
bool Crosses(int64_t pos) { return PageOf(pos) != PageOf(pos + kSize - 1); }

std::string RecordsText(int64_t first, int64_t last) {
  return first == last ? RecordText(first) : "records " + std::to_string(first) + " to " + std::to_string(last);
}

// Moves records first..last one place: up (shift 1, from the last one down,
// for an insert) or down (shift -1, from the first one on, for a delete).
// One write per page of the destination: the records that land wholly
// inside one page go in one write, a record that lands across a page
// boundary in a write of its own. Every write lands on bytes that are
// already whole elsewhere (the record that was there has moved, or is in
// the same write), so a kill loses nothing: it leaves the moves done so
// far, and at worst the one record across a boundary half written, mixed
// from its two neighbours, which are both still whole. Records are read a
// block (64 KiB) at a time.
bool MoveRecords(int64_t first, int64_t last, int shift, int64_t& length, std::string& fault) {
  auto to = [&](int64_t i) { return (i - 1 + shift) * kSize; };
  auto moving = [&](int64_t i) { return i >= first && i <= last; };
  // A write past the end stays apart from those inside the file: one that
  // stops part way (a full disk, a file-size limit) is cut back to the old
  // end, which would lose a record whose place it had already written.
  auto pastEnd = [&](int64_t i) { return to(i) + kSize > length; };
  std::vector<uint8_t> block;
  int64_t blockFirst = 1, blockLast = 0;  // the records in block
  for (int64_t i = shift > 0 ? last : first; moving(i);) {
    // The write takes i and the records after it in the order of the
    // moves, as long as they land in the same page.
    // The records after i that land in i's page lie wholly inside it too;
    // they are counted from where i lands in the page.
    int64_t j = i;
    if (!Crosses(to(i))) {
      const int64_t at = to(i), pageStart = PageOf(at) * kPage;
      int64_t more = shift > 0 ? std::min((at - pageStart) / kSize, i - first)
                               : std::min((pageStart + kPage - at - kSize) / kSize, last - i);
      while (more > 0 && pastEnd(i - more * shift) != pastEnd(i)) --more;
      j = i - more * shift;
    }
    const int64_t lo = std::min(i, j), hi = std::max(i, j);
    if (lo < blockFirst || hi > blockLast) {
      blockFirst = shift > 0 ? std::max(first, hi - kBlockRecords + 1) : lo;
      blockLast = shift > 0 ? hi : std::min(last, lo + kBlockRecords - 1);
      if (!ReadRecords(blockFirst, blockLast, block, length, fault)) return false;
    }
    if (!Put(to(lo), &block[static_cast<size_t>((lo - blockFirst) * kSize)], static_cast<int>((hi - lo + 1) * kSize),
             [&] { return RecordsText(lo + shift, hi + shift); }, length, fault))
      return false;
    i = j - shift;
  }
  return true;
}

// Opens a gap at record n: the tail first, then the records from the last
// one down one place up, then rec into the gap.
bool InsertRecord(int64_t n, const FileShape& s, const TProtRec& rec, std::string& fault) {
  int64_t length = s.count * kSize + s.tail;
  if (s.tail > 0 && !MoveTail(s.count * kSize, (s.count + 1) * kSize, static_cast<int>(s.tail), length, fault))
    return false;
  if (!MoveRecords(n, s.count, 1, length, fault)) return false;
  return Put((n - 1) * kSize, &rec, kProtRecSize, [n] { return RecordText(n); }, length, fault);
}

bool InsertAt(int64_t n, const FileShape& s, std::string& fault) {
  ResetProt(E.ProtR, 1);
  return InsertRecord(n, s, E.ProtR, fault);
}

// Inserts the bytes of record E.CopyFrom, read under the same lock, at n.
bool CopyAt(int64_t n, const FileShape& s, std::string& fault) {
  TProtRec rec;
  std::string why;
  if (E.CopyFrom > s.count || !ReadAt((E.CopyFrom - 1) * kSize, &rec, kProtRecSize, why)) {
    fault = "cannot read " + RecordText(E.CopyFrom) + ": " + (why.empty() ? "the file ends early" : why);
    return false;
  }
  return InsertRecord(n, s, rec, fault);
}

// Closes the gap of record n (the records after it one place down, from the
// first), moves the tail down after the records and cuts the 424 bytes that
// are then left over at the end.
bool DeleteAt(int64_t n, const FileShape& s, std::string& fault) {
  int64_t length = s.count * kSize + s.tail;
  if (!MoveRecords(n + 1, s.count, -1, length, fault)) return false;
  if (s.tail > 0 && !MoveTail(s.count * kSize, (s.count - 1) * kSize, static_cast<int>(s.tail), length, fault))
    return false;
  if (!StillWhole(length, fault)) return false;
  int64_t end = (s.count - 1) * kSize + s.tail;
  if (end > INT32_MAX || !shfile::ShSeekFile(E.F, static_cast<int32_t>(end))) {
    fault = "cannot seek to the new end of the file";
    return false;
  }
  int err = 0;
  if (int16_t code = shfile::TruncateHere(E.F, &err); code != shfile::kOk) {
    fault = "cannot truncate the file: " + (err ? std::string(std::strerror(err)) : shfile::CodeText(code));
    return false;
  }
  return true;
}

// One line per whole record in block: its number, a colon, the name. Num
// counts the lines listed.
void ListLines(const std::vector<uint8_t>& block) {
  for (size_t at = 0; at + kSize <= block.size(); at += kSize) {
    std::memcpy(&E.ProtR, &block[at], kProtRecSize);
    ++E.Num;
    char number[24];
    char* end = std::to_chars(number, number + sizeof number - 1, E.Num).ptr;
    *end++ = ':';
    console::Write(std::string_view(number, static_cast<size_t>(end - number)));
    console::WriteGlyphs(E.ProtR.Name.Get());  // a name's bytes are data, never cursor moves
    console::WriteLn();
  }
}

// Whether every list line of count records fits in one row (the widest
// number, the colon, the longest name): then how far the list scrolls is
// known without reading the records.
bool OneRowEach(int64_t count) {
  const int64_t widest = static_cast<int64_t>(std::to_string(count).size()) + 1 + decltype(E.ProtR.Name)::kCapacity;
  return widest < console::Cols();
}

// How many of count list lines, written from the cursor, scroll off the
// screen before the listing ends (0 unless OneRowEach). The cursor ends on
// the last row, count rows below line 1's, once the list scrolls: lines 1
// to count - Rows() + 1 are off the top by then.
int64_t HiddenLines(int64_t count) {
  return OneRowEach(count) ? std::max<int64_t>(0, count - console::Rows() + 1) : 0;
}

// The records the list shows, read before anything is drawn: the lines
// that scroll off the top (written as line feeds) and the records after them.
struct Listing {
  int64_t hidden = 0;
  std::vector<uint8_t> records;
  std::string fault;  // why the list ends early
};

// Reads the records of a file of s.count: only the ones that stay on the
// screen when the list scrolls. A file that cannot be read there is read
// from the start, which finds and names the first record that cannot be read.
Listing ReadListing(const FileShape& s) {
  Listing l;
  std::string why;
  if (const int64_t hidden = HiddenLines(s.count); hidden > 0) {
    l.records.resize(static_cast<size_t>((s.count - hidden) * kSize));
    size_t got = 0;
    if (ReadBlock(hidden * kSize, l.records.data(), l.records.size(), got, why) && got == l.records.size()) {
      l.hidden = hidden;
      return l;
    }
  }
  l.records.clear();
  const size_t keep = static_cast<size_t>(console::Rows()) * kSize;  // more would scroll off
  std::vector<uint8_t> block;
  for (int64_t done = 0; done < s.count;) {
    block.resize(static_cast<size_t>(std::min(kBlockRecords, s.count - done) * kSize));
    size_t got = 0;
    bool ok = ReadBlock(done * kSize, block.data(), block.size(), got, why);
    got -= got % kSize;
    l.records.insert(l.records.end(), block.begin(), block.begin() + static_cast<long>(got));
    done += static_cast<int64_t>(got) / kSize;
    if (OneRowEach(s.count) && l.records.size() > keep) {
      const size_t drop = l.records.size() - keep;
      l.records.erase(l.records.begin(), l.records.begin() + static_cast<long>(drop));
      l.hidden += static_cast<int64_t>(drop) / kSize;
    }
    if (!ok || got < block.size()) {
      l.fault = "cannot read " + RecordText(done + 1) + ": " + (ok ? "the file ends early" : why);
      break;
    }
  }
  return l;
}

}  // namespace

void PEDisplay() {
  // Under a read lock, so that no locking writer is half way through; when
  // the lock cannot be had the list is read all the same and says so. The
  // file is read before the screen is cleared: while the lock is waited
  // for, the screen says so and never shows a list without its records.
  std::string lockFault, listFault;
  bool locked = Begin(shfile::LockKind::Read, lockFault);
  // Ctrl-L reads a stale list again (MainLoop).
  E.Stale = !locked;
  if (!locked) lockFault = "the list may be stale: " + lockFault + " (press Ctrl-L to read it again)";
  FileShape s;
  Listing l;
  // The state listed also gives the length: one fstat for both.
  if (!shfile::StateOf(E.F.fd, E.Listed)) {
    E.Listed = {};
    listFault = "cannot list the file";
  } else {
    s = ShapeOfLength(E.Listed.size);
    l = ReadListing(s);
    listFault = l.fault;
  }
  shfile::ShSeekFile(E.F, 0);
  if (locked) End();

  console::ClrScr();
  console::WriteLn("protocol editor");
  console::WriteLn(strproc::sRepeat('-', 79));
  console::LineFeeds(l.hidden);
  E.Num = l.hidden;
  ListLines(l.records);
  // The last command's message, then what the listing could not do.
  for (const std::string* line : {&E.Message, &lockFault, &listFault}) {
    if (line->empty()) continue;
    console::WriteMessage(console::WhereY(), *line);
    console::WriteLn();
  }
  E.Message.clear();
}

namespace {

// A read-only protocol.dat: the list is drawn again with the reason, and
// the command asks nothing and changes nothing.
bool RefuseReadOnly() {
  if (E.ReadOnly.empty()) return false;
  E.Display = true;
  E.Message = ReadOnlyLine();
  return true;
}

// The common part of insert, delete and copy: asks the operator's number,
// then under the write lock checks the file, makes the backup (or asks
// whether to go on without one), runs act and syncs. act returns false with
// the reason; nothing is done for a number out of 1..last (count + extra).
void AskAndChange(const char* prompt, const char* name, int64_t extra,
                  bool (*act)(int64_t n, const FileShape& s, std::string& fault)) {
  if (RefuseReadOnly()) return;
  int64_t n = ReadNumber(prompt);
  E.Display = true;
  if (n < 1) return;  // refused input, like a number past the end below
  // Once more after the operator chose to go on without a backup (then
  // backup::Make no longer fails).
  for (;;) {
    std::string why;
    if (!Begin(shfile::LockKind::Write, why)) {
      E.Message = std::string(name) + " failed: " + why;
      return;
    }
    FileShape s;
    int noBackup = 0;
    bool changed = false;
    if (!AsListed()) {
      E.Message = ChangedLine();
    } else if (!MeasureFile(s, why)) {
      E.Message = std::string(name) + " failed: " + why;
    } else if (n <= s.count + extra) {
      // The writes began: a failed one may have changed the file.
      changed = backup::Make(E.F.fd, E.DataName, why, &noBackup);
      if (changed && (!act(n, s, why) || !Sync(why))) E.Message = std::string(name) + " failed: " + why;
    }
    End();  // the file is not held while the operator thinks
    if (changed) TellChanged();
    if (noBackup == 0 || !GoOnWithoutBackup(name, why, noBackup)) return;
  }
}

}  // namespace

void PEInsert() { AskAndChange("Insert before base : ", "insert", 1, InsertAt); }

void PEDelete() { AskAndChange("Delete base : ", "delete", 0, DeleteAt); }

void PECopy() {
  if (RefuseReadOnly()) return;
  E.CopyFrom = ReadNumber(("copy 1-" + std::to_string(E.Num) + " : ").c_str());
  // A refused number leaves the list and the prompt line as they are, as at E.
  if (E.CopyFrom < 1 || E.CopyFrom > E.Num) return;
  AskAndChange("Insert before base : ", "copy", 1, CopyAt);
}

}  // namespace protedit
