// SPDX-License-Identifier: MIT
// The protocol editor's list screen, insert and delete, the main loop's keys
// and the opening of protocol.dat, run whole on the headless console.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "console/model.h"
#include "support/cases.h"
#include "support/faults.h"
#include "support/protocol_fixture.h"

namespace {

using namespace protofix;
using testing_support::ReadFile;

std::string Dashes() { return std::string(79, '-'); }

TEST(ProtList, ShowsTitleRuleAndOneLinePerRecord) {
  Board b(Join({Default(), Sample(7)}));
  ASSERT_EQ(RunKeys("q"), 0);
  std::vector<std::string> s = ScreenRows();
  EXPECT_EQ(s[0], "protocol editor");
  EXPECT_EQ(s[1], Dashes());
  EXPECT_EQ(s[2], "1:(CEXYZ) ZModem");
  EXPECT_EQ(s[3], "2:Proto 7");
  EXPECT_EQ(s[4], "");
  EXPECT_EQ(console::WhereX(), 1);
  EXPECT_EQ(console::WhereY(), 5);
  EXPECT_EQ(b.File(), Join({Default(), Sample(7)}));
}

TEST(ProtList, EmptyFileShowsTitleAndRuleOnly) {
  Board b({});
  ASSERT_EQ(RunKeys("q"), 0);
  EXPECT_EQ(ScreenText(), "protocol editor\n" + Dashes() + "\n" + std::string(23, '\n'));
}

TEST(ProtList, SampleFileLists) {
  Board b({});
  ASSERT_TRUE(protedit::WriteSampleFile(b.dat));
  ASSERT_EQ(RunKeys("q"), 0);
  std::vector<std::string> s = ScreenRows();
  EXPECT_EQ(s[2], "1:(CEXYZ) ZModem");
  EXPECT_EQ(s[3], "2:(CEXYZ) XModem");
  EXPECT_EQ(s[4], "3:(CEXYZ) XModem-1K");
  EXPECT_EQ(s[5], "4:(CEXYZ) YModem");
  EXPECT_EQ(s[6], "5:(CEXYZ) YModem-G");
  EXPECT_EQ(b.File().size(), 5u * 424);
}

struct Change {
  const char* what;
  int records;       // Sample(1..records) at the start
  const char* keys;  // the whole session
  std::vector<int> want;  // the file afterwards: sample ids, 0 for the default entry
};

std::vector<TProtRec> Expected(const std::vector<int>& ids) {
  std::vector<TProtRec> v;
  for (int id : ids) v.push_back(id == 0 ? Default() : Sample(id));
  return v;
}

// Every command, carried out or refused, ends with the list drawn again: the
// prompt line is gone from the screen, and the row under the list holds only
// the line of a failure.
void ExpectListRedrawn(const std::vector<int>& ids, const std::string& under = "") {
  std::vector<std::string> s = ScreenRows();
  EXPECT_EQ(s[0], "protocol editor");
  for (size_t i = 0; i < ids.size(); ++i)
    EXPECT_EQ(s[2 + i], std::to_string(i + 1) + ":" + (ids[i] == 0 ? "(CEXYZ) ZModem" : "Proto " + std::to_string(ids[i])));
  EXPECT_EQ(s[2 + ids.size()], under);
  EXPECT_EQ(s[3 + ids.size()], "");
}

TEST(ProtList, InsertAndDelete) {
  const Change cases[] = {
      {"insert 1 into an empty file", 0, "i1\rq", {0}},
      {"insert at count + 1 appends", 3, "i4\rq", {1, 2, 3, 0}},
      {"insert 2 into three records", 3, "I2\rQ", {1, 0, 2, 3}},
      {"blanks around the number", 3, "i 2 \rq", {1, 0, 2, 3}},
      {"insert at count + 2 is refused", 3, "i5\rq", {1, 2, 3}},
      {"insert 0 is refused", 3, "i0\rq", {1, 2, 3}},
      {"insert -1 is refused", 3, "i-1\rq", {1, 2, 3}},
      {"insert of text is refused", 3, "iabc\rq", {1, 2, 3}},
      {"insert of an empty line", 3, "i\rq", {1, 2, 3}},
      {"delete the last", 3, "d3\rq", {1, 2}},
      {"delete the first", 3, "D 1 \rq", {2, 3}},
      {"delete the middle", 3, "d2\r\x1b", {1, 3}},
      {"delete the only record", 1, "d1\rq", {}},
      {"delete 0 is refused", 3, "d0\rq", {1, 2, 3}},
      {"delete of text is refused", 3, "dabc\rq", {1, 2, 3}},
      {"delete at count + 1 is refused", 3, "d4\rq", {1, 2, 3}},
      {"delete of an empty line", 3, "d\rq", {1, 2, 3}},
      {"backspace corrects the typed number", 3, "d3\b1\rq", {2, 3}},
  };
  ASSERT_NO_FATAL_FAILURE(testing_support::ForEachCase(cases, [&](const Change& c) {
    Board b(Join(Samples(c.records)));
    ASSERT_EQ(RunKeys(c.keys), 0);
    EXPECT_EQ(console::KeysLeft(), 0u);
    EXPECT_EQ(b.File(), Join(Expected(c.want)));
    ExpectListRedrawn(c.want);
  }));
}

// Keys of the main loop: case-blind commands, Esc and Q end the program, an
// extended key's code byte is a key of its own (73 = "I", 81 = "Q"), other
// keys do nothing.
TEST(ProtList, MainLoopKeys) {
  struct Case {
    const char* what;
    std::string keys;
    int records;         // in the file afterwards
    std::string before;  // a run of its own first, in the same process
  };
  const Case cases[] = {
      {"upper case", "I1\rQ", 1, ""},
      {"lower case", "i1\rq", 1, ""},
      {"Esc ends", "i1\r\x1b", 1, ""},
      {"other keys do nothing", "xz9 \r\x08" "i1\rq", 1, ""},
      {"code byte after 0 dispatched", std::string("\0I1\rq", 5), 1, ""},
      {"code byte 81 ends", std::string("\0Q", 2), 0, ""},
      {"a typed ; is no F1: the key after it acts", ";i1\rq", 1, ""},
      {"a run that ended in a lone 0 leaves no F1 behind", ";i1\rq", 1, std::string("\0", 1)},
  };
  ASSERT_NO_FATAL_FAILURE(testing_support::ForEachCase(cases, [&](const Case& c) {
    Board b({});
    if (!c.before.empty()) {
      ASSERT_EQ(RunKeys(c.before), testing_support::kKeysUsedUp);
    }
    ASSERT_EQ(RunKeys(c.keys), 0);
    EXPECT_EQ(console::KeysLeft(), 0u);
    EXPECT_EQ(b.File().size(), 424u * c.records);
  }));
}

// Counts past 255 records: 8-bit counters would move only 300 - 256 of them.
TEST(ProtList, ThreeHundredRecords) {
  const Change cases[] = {
      {"insert at 1", 300, "i1\rq", {}},
      {"delete at 1", 300, "d1\rq", {}},
      {"insert at 301", 300, "i301\rq", {}},
  };
  std::vector<int> all;
  for (int i = 1; i <= 300; ++i) all.push_back(i);
  std::vector<std::vector<int>> want(3);
  want[0] = all;
  want[0].insert(want[0].begin(), 0);
  want[1].assign(all.begin() + 1, all.end());
  want[2] = all;
  want[2].push_back(0);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(cases[i].what);
    Board b(Join(Samples(300)));
    ASSERT_EQ(RunKeys(cases[i].keys), 0);
    EXPECT_EQ(b.File(), Join(Expected(want[i])));
  }
}

// Records are read 154 at a time (64 KiB): moves of exactly one block, one
// more and one less, and a listing whose last rows straddle the second
// block boundary (records 308 | 309).
TEST(ProtList, MovesAndListingAcrossReadBlocks) {
  struct Move {
    char command;
    int n;
  };
  const Move moves[] = {{'i', 147}, {'i', 148}, {'i', 146}, {'i', 2}, {'d', 146}, {'d', 147}, {'d', 145}, {'d', 2}};
  for (const Move& m : moves) {
    SCOPED_TRACE(std::string(1, m.command) + std::to_string(m.n));
    std::vector<int> want;
    for (int i = 1; i <= 300; ++i) want.push_back(i);
    if (m.command == 'i') want.insert(want.begin() + (m.n - 1), 0);
    else want.erase(want.begin() + (m.n - 1));
    Board b(Join(Samples(300)));
    ASSERT_EQ(RunKeys(std::string(1, m.command) + std::to_string(m.n) + "\rq"), 0);
    EXPECT_EQ(b.File(), Join(Expected(want)));
  }
  Board b(Join(Samples(310)));
  ASSERT_EQ(RunKeys("q"), 0);
  const std::vector<std::string> s = ScreenRows();
  // The list scrolled: the rows before the cursor's empty last one are 287..310.
  for (size_t row = 0; row + 1 < s.size(); ++row) {
    const int n = 310 - static_cast<int>(s.size() - 2 - row);
    EXPECT_EQ(s[row], std::to_string(n) + ":Proto " + std::to_string(n));
  }
  EXPECT_EQ(s.back(), "");
}

// protocol.dat's writes of one command: where and how many bytes.
struct Put {
  off_t at;
  size_t n;
};
std::vector<Put> gPuts;
ssize_t RecordedWrite(int fd, const void* buf, size_t n, off_t at) {
  if (fd == protedit::E.F.fd) gPuts.push_back({at, n});
  return ::pwrite(fd, buf, n, at);
}

// The moves are written a page of the file (4 KiB) at a time: each write
// lies within one page, or is a single record across a page boundary, and
// two writes in a row never share a page but where the file grows (the
// write past its old end stays apart). An insert writes from the end, a
// delete from the start.
TEST(ProtList, MovesWriteOncePerPageInTheOrderOfTheMoves) {
  constexpr int64_t kRecords = 100000, kPage = 4096;
  const std::vector<TProtRec> recs = Samples(static_cast<int>(kRecords));
  const Bytes start = Join(recs);
  struct Case {
    const char* keys;
    bool insert;
  } cases[] = {{"i1\rq", true}, {"d1\rq", false}};
  ASSERT_NO_FATAL_FAILURE(testing_support::ForEachCase(cases, &Case::keys, [&](const Case& c) {
    Board b(start);
    gPuts.clear();
    std::optional<shfile::SysRestore> restore(std::in_place);
    shfile::Sys.pwrite = RecordedWrite;
    const int rc = RunKeys(c.keys);
    restore.reset();
    ASSERT_EQ(rc, 0);
    std::vector<TProtRec> want = recs;
    if (c.insert) want.insert(want.begin(), Default());
    else want.erase(want.begin());
    EXPECT_TRUE(b.File() == Join(want)) << "not the intended file";

    // The insert's last write is the new record at 1.
    std::vector<Put> moves = gPuts;
    if (c.insert && !moves.empty() && moves.back().at == 0) moves.pop_back();
    size_t bytes = 0;
    auto page = [&](off_t at) { return at / kPage; };
    for (size_t i = 0; i < moves.size(); ++i) {
      const Put& w = moves[i];
      bytes += w.n;
      const bool inPage = page(w.at) == page(w.at + static_cast<off_t>(w.n) - 1);
      ASSERT_TRUE(inPage || w.n == 424) << "write " << i << ": " << w.n << " bytes at " << w.at;
      if (i == 0) continue;
      const Put& prev = moves[i - 1];
      ASSERT_TRUE(c.insert ? w.at + static_cast<off_t>(w.n) == prev.at : prev.at + static_cast<off_t>(prev.n) == w.at)
          << "write " << i << " out of the order of the moves";
      const bool prevInPage = page(prev.at) == page(prev.at + static_cast<off_t>(prev.n) - 1);
      const bool growing = c.insert && i == 1;
      if (inPage && prevInPage && !growing) {
        ASSERT_NE(page(w.at), page(prev.at)) << "write " << i << " could have joined";
      }
    }
    EXPECT_EQ(bytes, static_cast<size_t>(kRecords - (c.insert ? 0 : 1)) * 424);
    EXPECT_LT(gPuts.size(), 21000u);
    RecordProperty(c.insert ? "insert_writes" : "delete_writes", static_cast<int>(gPuts.size()));
    std::printf("%s at 1 of %lld records: %zu writes\n", c.insert ? "insert" : "delete",
                static_cast<long long>(kRecords), gPuts.size());
  }));
}

Bytes Tail100() {
  Bytes t(100);
  for (size_t i = 0; i < t.size(); ++i) t[i] = static_cast<uint8_t>(0xF0 - i);
  return t;
}

// A partial record after the whole ones is never listed, moved into a
// record's place or cut; it stays the last bytes of the file.
TEST(ProtList, PartialTailStaysAtTheEnd) {
  const Change cases[] = {
      {"list only", 3, "q", {1, 2, 3}},
      {"insert 2", 3, "i2\rq", {1, 0, 2, 3}},
      {"insert at count + 1", 3, "i4\rq", {1, 2, 3, 0}},
      {"insert at count + 2 is refused", 3, "i5\rq", {1, 2, 3}},
      {"delete 1", 3, "d1\rq", {2, 3}},
      {"delete the last whole record", 3, "d3\rq", {1, 2}},
      {"delete at count + 1 is refused", 3, "d4\rq", {1, 2, 3}},
      {"insert into a file of only a tail", 0, "i1\rq", {0}},
      {"delete in a file of only a tail", 0, "d1\rq", {}},
  };
  ASSERT_NO_FATAL_FAILURE(testing_support::ForEachCase(cases, [&](const Change& c) {
    Board b(Join(Samples(c.records), Tail100()));
    ASSERT_EQ(RunKeys(c.keys), 0);
    EXPECT_EQ(b.File(), Join(Expected(c.want), Tail100()));
    ExpectListRedrawn(c.want);
  }));
}

TEST(ProtOpen, MissingFileIsCreatedEmpty) {
  Board b({});
  ASSERT_EQ(unlink(b.dat.c_str()), 0);
  mode_t old = umask(027);
  int rc = RunKeys("i1\rq");
  umask(old);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(b.File(), Join({Default()}));
  struct stat st;
  ASSERT_EQ(stat(b.dat.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(ProtOpen, MissingDataDirectoryIsAnError) {
  testing_support::TempBoard b;
  ASSERT_EQ(rmdir(b.DataDir().c_str()), 0);
  testing::internal::CaptureStderr();
  int rc = RunKeys("q");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(err, "protocol-editor: " + b.DataDir() + "protocol.dat: No such file or directory\n");
  EXPECT_FALSE(testing_support::Exists(b.DataDir()));
}

// The path in the message comes from the INI file: its control bytes never
// reach the terminal.
TEST(ProtOpen, ControlBytesOfTheDataPathAreNotPrinted) {
  testing_support::TempBoard b;
  testing_support::WriteText("vantrel.ini", "[Paths]\nData=/nonexistent/\x1b]0;owned\x07\x1b[2J/\n[Toggles]\ndirectWrites=1\ncheckSnow=0\n");
  testing::internal::CaptureStderr();
  int rc = RunKeys("q");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(err, "protocol-editor: /nonexistent/?]0;owned??[2J/protocol.dat: No such file or directory\n");
}

// C1 controls too, raw (0x9B CSI) and as UTF-8 (C2 9B, C2 9D OSC), which an
// 8-bit terminal acts on; UTF-8 letters pass.
TEST(ProtOpen, C1ControlsOfTheDataPathAreNotPrinted) {
  testing_support::TempBoard b;
  testing_support::WriteText("vantrel.ini", "[Paths]\nData=/nonexistent/\xc2\x9b" "2J\x9b" "2J\xc2\x9d" "0;t\x07" "caf\xc3\xa9/\n[Toggles]\ndirectWrites=1\ncheckSnow=0\n");
  testing::internal::CaptureStderr();
  int rc = RunKeys("q");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(err, "protocol-editor: /nonexistent/?2J?2J?0;t?caf\xc3\xa9/protocol.dat: No such file or directory\n");
}

// A file that exists but cannot be opened is reported, never replaced.
void RunRefused(void*) {
  shfile::Tries = 3;
  int rc = RunKeys("q");
  _exit(rc == 1 ? 0 : 10 + rc);
}

TEST(ProtOpen, AccessRefusedIsAnError) {
  Board b(Join({Sample(1)}));
  ASSERT_EQ(chmod(b.dat.c_str(), 0), 0);
  testing::internal::CaptureStderr();
  int status = testing_support::RunAsNobody(RunRefused, nullptr);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(err, "protocol-editor: " + b.dat + ": Permission denied\n");
  ASSERT_EQ(chmod(b.dat.c_str(), 0644), 0);  // readable again for this test, root or not
  EXPECT_EQ(ReadFile(b.dat), Join({Sample(1)}));
}

// ---- failures during a command ----------------------------------------------

// Fails writes to protocol.dat from the nth one on (counted from 1) with
// ENOSPC; other files are written as usual.
int failFrom = 0;
int writes = 0;
ssize_t FailingWrite(int fd, const void* buf, size_t n, off_t at) {
  if (fd == protedit::E.F.fd && ++writes >= failFrom) {
    errno = ENOSPC;
    return -1;
  }
  return ::pwrite(fd, buf, n, at);
}
int FailingTruncate(int, off_t) {
  errno = EIO;
  return -1;
}

TEST(ProtList, FailedStepStopsTheCommandAndIsShown) {
  struct Case {
    const char* what;
    const char* keys;
    int records;   // in the file
    int failFrom;  // first failing write; 0: truncation fails
    std::vector<int> want;
    const char* line;
  };
  const std::vector<int> twelve = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10, 11, 12};
  const Case cases[] = {
      // 3 records: the last one's move past the end, the other two in one
      // write inside the file, then the new record.
      {"insert, the move past the end", "i1\rq", 3, 1, {1, 2, 3}, "insert failed: cannot write record 4: No space left on device"},
      {"insert, the moves inside the file", "i1\rq", 3, 2, {1, 2, 3, 3}, "insert failed: cannot write records 2 to 3: No space left on device"},
      {"insert, the new record", "i1\rq", 3, 3, {1, 1, 2, 3}, "insert failed: cannot write record 1: No space left on device"},
      // 12 records: 12 alone (past the end), 10 and 11 (in the second page),
      // then 9, whose new place crosses the page boundary, alone.
      {"insert, the move across a page boundary", "i1\rq", 12, 3, twelve, "insert failed: cannot write record 10: No space left on device"},
      {"delete, first move", "d1\rq", 3, 1, {1, 2, 3}, "delete failed: cannot write records 1 to 2: No space left on device"},
      {"delete, truncation", "d1\rq", 3, 0, {2, 3, 3}, "delete failed: cannot truncate the file: Input/output error"},
  };
  ASSERT_NO_FATAL_FAILURE(testing_support::ForEachCase(cases, [&](const Case& c) {
    Board b(Join(Samples(c.records)));
    failFrom = c.failFrom;
    writes = 0;
    std::optional<shfile::SysRestore> restore(std::in_place);
    if (c.failFrom > 0) shfile::Sys.pwrite = FailingWrite;
    else shfile::Sys.ftruncate = FailingTruncate;
    int rc = RunKeys(c.keys);
    restore.reset();
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(b.File(), Join(Expected(c.want)));
    ExpectListRedrawn(c.want, c.line);
  }));
}

namespace listing {

// The whole screen model: cells, where a scroll has left the rows, cursor,
// attribute and the rows marked changed.
struct Snapshot {
  std::vector<uint8_t> cells;
  int top, x, y, attr;
  std::vector<uint8_t> dirty;
  bool operator==(const Snapshot&) const = default;
};

Snapshot Take() {
  const console::Model& m = console::ConsoleModel();
  std::vector<uint8_t> cells(m.cells.size() * sizeof(console::Cell));
  std::memcpy(cells.data(), m.cells.data(), cells.size());
  return {cells, m.top, m.x, m.y, m.attr, m.dirty};
}

// Names of every length up to the longest, the longest in every third
// record, and now and then a damaged length byte (more than the 40
// characters there are).
std::vector<TProtRec> Named(int n) {
  std::vector<TProtRec> v = Samples(n);
  for (int i = 0; i < n; ++i) {
    const size_t length = i % 3 == 0 ? 40 : static_cast<size_t>(i % 41);
    v[i].Name.Set(std::string(length, static_cast<char>('A' + i % 26)));
    if (i % 97 == 50) v[i].Name.len = 255;
  }
  return v;
}

// The list as each line written in full, one after the other.
Snapshot PlainListing(const std::vector<TProtRec>& recs, int cols, int rows) {
  console::OpenHeadless(cols, rows);
  console::ClrScr();
  console::WriteLn("protocol editor");
  console::WriteLn(std::string(79, '-'));
  for (size_t i = 0; i < recs.size(); ++i) {
    console::Write(std::to_string(i + 1) + ":");
    console::WriteGlyphs(recs[i].Name.Get());
    console::WriteLn();
  }
  return Take();
}

// The program's own listing of the file, on a fresh cols x rows console.
Snapshot ProgramListing(const std::string& dat, int cols, int rows) {
  console::OpenHeadless(cols, rows);
  protedit::E.DataName = dat;
  std::string why;
  EXPECT_TRUE(protedit::OpenProtocolFile(why)) << why;
  protedit::PEDisplay();
  shfile::ShCloseFile(protedit::E.F);
  return Take();
}

}  // namespace listing

// A long list shows only its last lines: the screen model ends exactly as
// writing every line would leave it, for lists that do not fill the screen,
// fill it to the row, scroll by one or by many, on screens of a row or two
// (the title scrolls off too) and on narrow ones where the widest line just
// fits, fills the row exactly or wraps.
TEST(ProtList, LongListEndsAsTheFullListing) {
  struct Size {
    int cols, rows;
  };
  const Size sizes[] = {{80, 25}, {80, 1}, {80, 2}, {80, 3}, {45, 10}, {44, 10}, {43, 10}, {42, 10}};
  for (const Size& z : sizes) {
    for (int count : {0, 1, z.rows - 3, z.rows - 2, z.rows - 1, z.rows, z.rows + 1, 2 * z.rows + 3, 1000}) {
      if (count < 0) continue;
      for (bool tail : {false, true}) {
        SCOPED_TRACE(std::to_string(z.cols) + "x" + std::to_string(z.rows) + ", " + std::to_string(count) +
                     " records" + (tail ? " and a partial one" : ""));
        const std::vector<TProtRec> recs = listing::Named(count);
        Board b(Join(recs, tail ? Tail100() : Bytes{}));
        const listing::Snapshot want = listing::PlainListing(recs, z.cols, z.rows);
        EXPECT_TRUE(listing::ProgramListing(b.dat, z.cols, z.rows) == want);
        EXPECT_EQ(protedit::E.Num, count);
        EXPECT_EQ(protedit::E.Listed.size, static_cast<int64_t>(b.File().size()));
      }
    }
  }
}

// A file that cannot be read where the last lines are is listed from the
// start: a fault that goes away leaves the full listing; one that stays is
// named at the first record, as the listing names any read it cannot do.
TEST(ProtList, LongListThatCannotBeReadIsListedFromTheStart) {
  const std::vector<TProtRec> recs = listing::Named(100);
  Board b(Join(recs));
  const listing::Snapshot want = listing::PlainListing(recs, 80, 25);
  for (faults::Kind kind : {faults::Kind::Once, faults::Kind::Short, faults::Kind::Interrupt}) {
    faults::Arm({faults::Call::Read, kind, EIO}, 1);
    const listing::Snapshot got = listing::ProgramListing(b.dat, 80, 25);
    EXPECT_EQ(faults::Injected(), 1);
    faults::Clear();
    EXPECT_TRUE(got == want);
  }
  faults::Arm({faults::Call::Read, faults::Kind::Fail, EIO}, 1);
  listing::ProgramListing(b.dat, 80, 25);
  faults::Clear();
  EXPECT_EQ(console::RowText(3), "cannot read record 1: Input/output error");
  EXPECT_EQ(console::WhereY(), 4);
}

}  // namespace
