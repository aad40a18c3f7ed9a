// SPDX-License-Identifier: MIT
// The level save merges with levels.dat as it is at the save, on the
// headless console: another program's write lands between the load and the
// save (at the save's open of the file), and the file's bytes, the table in
// memory, the question and the writes made are checked.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "level_fixture.h"
#include "shared/shfile.h"
#include "support/faults.h"

namespace {

using namespace levelfix;
using testing_support::Bytes;

// ---- another program, and the writes of the save ------------------------------

const Bytes* gTheirs = nullptr;  // what the other program writes, once
std::string gDat;
int gWrites = 0;
std::vector<size_t> gWriteSizes;

int OpenAfterTheirWrite(const char* path, int flags, mode_t mode) {
  if (gTheirs && console::KeysLeft() <= 1 && path == gDat) {
    testing_support::WriteFile(gDat, *gTheirs);
    gTheirs = nullptr;
  }
  return ::open(path, flags, mode);
}

ssize_t CountedWrite(int fd, const void* buf, size_t n) {
  ++gWrites;
  gWriteSizes.push_back(n);
  return ::write(fd, buf, n);
}

// A run of the program in which another program writes theirs (when given)
// just before the save, which is the script's last command but the answer.
struct OtherProgram {
  OtherProgram(Board& b, const Bytes* theirs) {
    gTheirs = theirs;
    gDat = b.dat;
    gWrites = 0;
    gWriteSizes.clear();
    shfile::Sys.open = OpenAfterTheirWrite;
    shfile::Sys.write = CountedWrite;
  }
  ~OtherProgram() {
    shfile::Sys.open = [](const char* p, int f, mode_t m) { return ::open(p, f, m); };
    shfile::Sys.write = ::write;
  }
};

// Keys that set level k's description (from the menu, item 1 highlighted,
// back at the menu).
std::string Describe(int k, const std::string& text) {
  return "\rj" + std::to_string(k) + "\r1\x19" + text + "\rq";
}

std::string MessageRow() { return console::RowText(leveledit::kMessageRow); }

TEST(LevelMerge, EachLevelIsDecidedOnItsOwn) {
  const Bytes start = Pattern(kFull, 41);
  const std::string question1 = "level 1 was also changed by another program: overwrite it? (y/N)";
  struct Case {
    const char* what;
    std::string edits;  // typed here before the save
    Bytes theirs;       // levels.dat as the other program left it; empty: untouched
    std::string answer;
    std::string asks;  // the question shown, empty for none
    Bytes file;        // levels.dat after the save, which is also the table in memory
  };
  const std::vector<Case> cases = {
      {"changed here only", Describe(1, "Ours"), {}, "", "", WithDescription(start, 1, "Ours")},
      {"changed on disk only", "", WithDescription(start, 2, "Theirs"), "", "", WithDescription(start, 2, "Theirs")},
      {"different levels", Describe(1, "Ours"), WithDescription(start, 2, "Theirs"), "", "",
       WithDescription(WithDescription(start, 2, "Theirs"), 1, "Ours")},
      {"the same change on both sides", Describe(1, "Same"), WithDescription(start, 1, "Same"), "", "",
       WithDescription(start, 1, "Same")},
      {"conflict, y", Describe(1, "Ours"), WithDescription(start, 1, "Theirs"), "y", question1,
       WithDescription(start, 1, "Ours")},
      {"conflict, Y", Describe(1, "Ours"), WithDescription(start, 1, "Theirs"), "Y", question1,
       WithDescription(start, 1, "Ours")},
      {"conflict, n", Describe(1, "Ours"), WithDescription(start, 1, "Theirs"), "n", question1,
       WithDescription(start, 1, "Theirs")},
      {"conflict, Enter", Describe(1, "Ours"), WithDescription(start, 1, "Theirs"), "\r", question1,
       WithDescription(start, 1, "Theirs")},
      {"conflicts, two levels, and one changed on disk only", Describe(3, "O3") + Describe(7, "O7"),
       WithDescription(WithDescription(WithDescription(start, 3, "T3"), 7, "T7"), 9, "T9"), "y",
       "levels 3, 7 were also changed by another program: overwrite them? (y/N)",
       WithDescription(WithDescription(WithDescription(start, 3, "O3"), 7, "O7"), 9, "T9")},
      // A fresh load of the shorter file would show zeros past its end; the
      // save keeps that and writes the file whole again.
      {"file cut to ten records by another program", "", Bytes(start.begin(), start.begin() + 10 * kRec), "", "",
       [&] {
         Bytes f(start.begin(), start.begin() + 10 * kRec);
         f.resize(kFull, 0);
         return f;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Board b(start);
    {
      OtherProgram other(b, c.theirs.empty() ? nullptr : &c.theirs);
      ASSERT_EQ(RunKeys(c.edits + "2\r" + c.answer), kKeysUsedUp);
    }
    EXPECT_EQ(b.File(), c.file);
    EXPECT_EQ(Table(), c.file) << "the table in memory";
    EXPECT_EQ(MessageRow(), "") << "a question is cleared after the answer";
    if (c.asks.empty()) continue;
    // The question itself, with the answer still to come: nothing written.
    Board again(start);
    OtherProgram other(again, &c.theirs);
    ASSERT_EQ(RunKeys(c.edits + "2\r"), kKeysUsedUp);
    EXPECT_EQ(MessageRow(), c.asks);
    EXPECT_EQ(again.File(), c.theirs);
  }
}

TEST(LevelMerge, QuestionNamesTheLevelsOnTheTwoMessageRows) {
  console::OpenHeadless();
  std::vector<int> all;
  for (int k = 1; k <= 255; ++k) all.push_back(k);
  const std::string plural = " were also changed by another program: overwrite them? (y/N)";
  struct Case {
    std::vector<int> levels;
    std::string want;
  } cases[] = {
      {{4}, "level 4 was also changed by another program: overwrite it? (y/N)"},
      {{3, 7}, "levels 3, 7" + plural},
      {{100, 200, 255}, "levels 100, 200, 255" + plural},
      {all, "levels 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22 and 233 more" +
                plural},
  };
  for (const Case& c : cases) {
    std::string q = leveledit::OverwriteQuestion(c.levels);
    EXPECT_EQ(q, c.want);
    EXPECT_LE(q.size(), 159u) << q;
  }
}

TEST(LevelMerge, OnlyChangedRecordsAreWrittenOneWritePerRun) {
  const Bytes start = Pattern(kFull, 42);
  struct Case {
    const char* what;
    size_t size;  // of levels.dat before
    std::string edits;
    std::vector<size_t> writes;  // sizes of the writes of the save
  };
  const std::vector<Case> cases = {
      {"unchanged", kFull, "", {}},
      {"levels 1 to 3 and 10", kFull, Describe(1, "a") + Describe(2, "b") + Describe(3, "c") + Describe(10, "d"),
       {3 * kRec, kRec}},
      {"level 255", kFull, Describe(255, "z"), {kRec}},
      {"no file", 0, "", {kFull}},
      {"ten records, level 5", 10 * kRec, Describe(5, "e"), {kRec, 245 * kRec}},
      {"ten records, level 10", 10 * kRec, Describe(10, "e"), {246 * kRec}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Board b;
    Bytes file(start.begin(), start.begin() + static_cast<long>(c.size));
    if (c.size > 0) testing_support::WriteFile(b.dat, file);
    OtherProgram other(b, nullptr);
    ASSERT_EQ(RunKeys(c.edits + "2\r"), kKeysUsedUp);
    EXPECT_EQ(gWriteSizes, c.writes);
    EXPECT_EQ(b.File(), Table());
    EXPECT_EQ(MessageRow(), "");
  }
}

// After a save the file is the new baseline: a second save with no edit
// writes nothing, and an edit after it is written alone.
TEST(LevelMerge, AfterASaveTheFileIsTheBaseline) {
  const Bytes start = Pattern(kFull, 43);
  Board b(start);
  OtherProgram other(b, nullptr);
  ASSERT_EQ(RunKeys(Describe(1, "One") + "2\r" + "\r" + "8" + Describe(2, "Two") + "2\r"), kKeysUsedUp);
  EXPECT_EQ(gWriteSizes, (std::vector<size_t>{kRec, kRec}));
  EXPECT_EQ(b.File(), WithDescription(WithDescription(start, 1, "One"), 2, "Two"));
}

// The load: a levels.dat that is there but cannot be read ends the program
// with status 1 before any screen (the reason goes to standard error); only
// a missing one starts as zeros.
TEST(LevelLoad, FileThatCannotBeReadEndsTheProgram) {
  shfile::LockWaitMs = 50;
  const Bytes start = Pattern(kFull, 44);
  struct Case {
    const char* what;
    faults::Fault fault;
    int status;
  } cases[] = {
      {"read I/O error", {faults::Call::Read, faults::Kind::Fail, EIO}, 1},
      {"open I/O error", {faults::Call::Open, faults::Kind::Fail, EIO}, 1},
      {"too many open files", {faults::Call::Open, faults::Kind::Fail, EMFILE}, 1},
      {"lock held by another program", {faults::Call::Lock, faults::Kind::Fail, EAGAIN}, 1},
      {"lock busy once", {faults::Call::Lock, faults::Kind::Once, EAGAIN}, kKeysUsedUp},
      {"short read", {faults::Call::Read, faults::Kind::Short, 0}, kKeysUsedUp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Board b(start);
    // The load's call is the last of its kind (the INI file's come first).
    faults::Arm(c.fault, 1 << 30);
    RunKeys("");
    const int last = faults::Counted();
    faults::Arm(c.fault, last);
    int status = RunKeys("");
    EXPECT_GT(faults::Injected(), 0);
    faults::Clear();
    EXPECT_EQ(status, c.status);
    if (status == kKeysUsedUp) {
      EXPECT_EQ(Table(), start);
    }
    EXPECT_EQ(b.File(), start);
  }
  Board none;
  EXPECT_EQ(RunKeys(""), kKeysUsedUp);
  EXPECT_EQ(Table(), Bytes(kFull, 0));
  EXPECT_FALSE(testing_support::Exists(none.dat));
}

}  // namespace
