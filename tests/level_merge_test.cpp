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

#include "console/message.h"
#include "shared/shfile.h"
#include "support/cases.h"
#include "support/faults.h"
#include "support/level_fixture.h"

namespace {

using namespace levelfix;
using testing_support::Bytes;

// ---- another program, and the writes of the save ------------------------------

const Bytes* gTheirs = nullptr;  // what the other program writes, once
const Bytes* gAgain = nullptr;   // and then once more, while the question is open
bool gGone = false;              // or it moves levels.dat away (to levels.dat.moved)
size_t gAtKeysLeft = 1;          // at the first open of levels.dat with this many keys left or fewer
std::string gDat;
int gWrites = 0;
std::vector<size_t> gWriteSizes;

// The save's open of the file (the answer still to come), and the open of
// the merge after the first answer key.
int OpenAfterTheirWrite(const char* path, int flags, mode_t mode) {
  if (path == gDat && (gTheirs || gGone) && console::KeysLeft() <= gAtKeysLeft) {
    if (gTheirs) testing_support::WriteFile(gDat, *gTheirs);
    if (gGone && ::rename(gDat.c_str(), (gDat + ".moved").c_str()) != 0) ADD_FAILURE() << "cannot move " << gDat;
    gTheirs = nullptr;
    gGone = false;
  } else if (path == gDat && !gTheirs && gAgain && console::KeysLeft() <= 1) {
    testing_support::WriteFile(gDat, *gAgain);
    gAgain = nullptr;
  }
  return ::open(path, flags, mode);
}

ssize_t CountedWrite(int fd, const void* buf, size_t n) {
  ++gWrites;
  gWriteSizes.push_back(n);
  return ::write(fd, buf, n);
}

// A run of the program in which another program writes theirs (when given),
// or moves the file away, just before the save, which is the script's last
// command but the answers (one unless given), and writes again (when given)
// after the question was asked.
struct OtherProgram {
  shfile::SysRestore restore;
  OtherProgram(Board& b, const Bytes* theirs, const Bytes* again = nullptr, bool gone = false, size_t answers = 1) {
    gTheirs = theirs;
    gAgain = again;
    gGone = gone;
    gAtKeysLeft = again ? 2 : answers;
    gDat = b.dat;
    gWrites = 0;
    gWriteSizes.clear();
    shfile::Sys.open = OpenAfterTheirWrite;
    shfile::Sys.write = CountedWrite;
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
    Bytes again = {};  // written by the other program once more while the question is open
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
      // The y was given for their first change: the second is asked about
      // again, and n keeps it.
      {"conflict, changed again before the y", Describe(1, "Ours"), WithDescription(start, 1, "Theirs"), "yn",
       question1, WithDescription(start, 1, "Again"), WithDescription(start, 1, "Again")},
      {"conflicts, two levels, and one changed on disk only", Describe(3, "O3") + Describe(7, "O7"),
       WithDescription(WithDescription(WithDescription(start, 3, "T3"), 7, "T7"), 9, "T9"), "y",
       "levels 3, 7 were also changed by another program: overwrite them? (y/N)",
       WithDescription(WithDescription(WithDescription(start, 3, "O3"), 7, "O7"), 9, "T9")},
  };
  ASSERT_NO_FATAL_FAILURE(testing_support::ForEachCase(cases, [&](const Case& c) {
    Board b(start);
    {
      OtherProgram other(b, c.theirs.empty() ? nullptr : &c.theirs, c.again.empty() ? nullptr : &c.again);
      ASSERT_EQ(RunKeys(c.edits + "2\r" + c.answer), kKeysUsedUp);
    }
    EXPECT_EQ(b.File(), c.file);
    EXPECT_EQ(Table(), c.file) << "the table in memory";
    EXPECT_EQ(MessageRow(), "") << "a question is cleared after the answer";
    if (c.asks.empty()) return;
    // The question itself, with the answer still to come: nothing written.
    Board again(start);
    OtherProgram other(again, &c.theirs);
    ASSERT_EQ(RunKeys(c.edits + "2\r"), kKeysUsedUp);
    EXPECT_EQ(MessageRow(), c.asks);
    EXPECT_EQ(again.File(), c.theirs);
  }));
}

// A levels.dat that holds fewer levels at the save than at the load (cut
// short, or a shorter file put in its place) or is gone: its missing part is
// no change by another program. One question names what the file holds; y
// writes the editor's whole table (merged where the file still holds
// levels whole), any other key writes nothing.
TEST(LevelMerge, FileShorterOrGoneAtTheSaveIsAskedAboutAndNoLevelIsZeroed) {
  const Bytes start = Pattern(kFull, 45);
  auto cut = [](const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + static_cast<long>(n)); };
  const Bytes ten = cut(start, 10 * kRec);
  const std::string holds10 = leveledit::ShorterQuestion(10 * kRec), holds0 = leveledit::ShorterQuestion(0);
  const std::string level3 = "level 3 was also changed by another program: overwrite it? (y/N)";
  EXPECT_LE(leveledit::ShorterQuestion(255 * kRec).size(), 159u) << "more than the two message rows";
  struct Case {
    const char* what;
    std::string edits;               // typed here before the save
    Bytes theirs;                    // levels.dat as the other program left it
    bool gone;                       // instead, moved away
    std::string answers;             // one key per question
    std::vector<std::string> asks;   // the questions, in order
    bool saved;                      // false: nothing written, and the table in memory is mine
    Bytes file;                      // levels.dat afterwards (saved: also the table in memory)
  };
  const Bytes mine = WithDescription(WithDescription(start, 11, "O11"), 200, "O200");
  const std::string myEdits = Describe(11, "O11") + Describe(200, "O200");
  const std::vector<Case> cases = {
      {"cut to 10 levels, y", "", ten, false, "y", {holds10}, true, start},
      {"cut to 10 levels, Y", "", ten, false, "Y", {holds10}, true, start},
      {"cut to 10 levels, n", "", ten, false, "n", {holds10}, false, ten},
      {"cut to 10 levels, Enter", "", ten, false, "\r", {holds10}, false, ten},
      {"cut to 10 and a half levels, levels 11 and 200 edited, y", myEdits, cut(start, 10 * kRec + 44), false, "y",
       {holds10}, true, mine},
      {"cut to 10 and a half levels, levels 11 and 200 edited, n", myEdits, cut(start, 10 * kRec + 44), false, "n",
       {holds10}, false, cut(start, 10 * kRec + 44)},
      {"cut to 10 levels, level 4 changed there, level 200 here, y", Describe(200, "O200"),
       cut(WithDescription(start, 4, "T4"), 10 * kRec), false, "y", {holds10}, true,
       WithDescription(WithDescription(start, 4, "T4"), 200, "O200")},
      {"cut to 10 levels, level 3 changed on both sides, y then n", Describe(3, "O3"),
       cut(WithDescription(start, 3, "T3"), 10 * kRec), false, "yn", {holds10, level3}, true,
       WithDescription(start, 3, "T3")},
      {"cut to 10 levels, level 3 changed on both sides, y then y", Describe(3, "O3"),
       cut(WithDescription(start, 3, "T3"), 10 * kRec), false, "yy", {holds10, level3}, true,
       WithDescription(start, 3, "O3")},
      {"moved away, y: created", myEdits, {}, true, "y", {holds0}, true, mine},
      {"moved away, n: not created", myEdits, {}, true, "n", {holds0}, false, {}},
  };
  ASSERT_NO_FATAL_FAILURE(testing_support::ForEachCase(cases, [&](const Case& c) {
    ASSERT_EQ(c.answers.size(), c.asks.size());
    const Bytes table = c.saved ? c.file : (c.edits.empty() ? start : mine);
    // With each question still to be answered: it is shown, nothing written.
    for (size_t answered = 0; answered <= c.answers.size(); ++answered) {
      Board b(start);
      const size_t left = c.answers.size() - answered;
      {
        OtherProgram other(b, c.gone ? nullptr : &c.theirs, nullptr, c.gone, answered);
        ASSERT_EQ(RunKeys(c.edits + "2\r" + c.answers.substr(0, answered)), kKeysUsedUp);
      }
      if (c.gone) {
        EXPECT_EQ(testing_support::ReadFile(b.dat + ".moved"), start) << "the moved file";
      }
      if (left > 0) {
        EXPECT_EQ(MenuMessage(), c.asks[answered]);
        EXPECT_EQ(testing_support::Exists(b.dat), !c.gone);
        if (!c.gone) {
          EXPECT_EQ(b.File(), c.theirs) << "written before the answer";
        }
        continue;
      }
      EXPECT_EQ(MenuMessage(), c.saved ? "" : b.dat + " was not saved: nothing written");
      EXPECT_EQ(Table(), table) << "the table in memory";
      ASSERT_EQ(testing_support::Exists(b.dat), !c.gone || c.saved);
      const Bytes file = b.File();
      EXPECT_EQ(file, c.file);
      for (size_t at = 0; at + kRec <= file.size(); at += kRec)
        EXPECT_NE(Bytes(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at + kRec)),
                  Bytes(kRec, 0))
            << "level " << at / kRec + 1 << " zeroed";
    }
  }));
}

TEST(LevelMerge, QuestionNamesTheLevelsOnTheTwoMessageRows) {
  console::OpenHeadless();
  std::vector<int> all, everyEighth, high;
  for (int k = 1; k <= 255; ++k) all.push_back(k);
  for (int k = 1; k <= 255; k += 8) everyEighth.push_back(k);
  for (int k = 100; k <= 255; ++k) high.push_back(k);
  const std::string plural = " were also changed by another program: overwrite them? (y/N)";
  struct Case {
    std::vector<int> levels;
    std::string want;
  } cases[] = {
      {{4}, "level 4 was also changed by another program: overwrite it? (y/N)"},
      {{3, 7}, "levels 3, 7" + plural},
      {{100, 200, 255}, "levels 100, 200, 255" + plural},
      {all, "levels 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22 and 233 more" + plural},
      {everyEighth, "levels 1, 9, 17, 25, 33, 41, 49, 57, 65, 73, 81, 89, 97, 105, 113, 121, 129, 137 and 14 more" + plural},
      {high, "levels 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114 and 141 more" + plural},
  };
  for (const Case& c : cases) {
    std::string q = leveledit::OverwriteQuestion(c.levels);
    EXPECT_EQ(q, c.want);
    // As the menu shows it: the two message rows hold it all, (y/N) included.
    console::ClrScr();
    console::WriteMessage(leveledit::kMessageRow, q);
    EXPECT_EQ(MessageRow(), q.substr(0, MessageRow().size()));
    EXPECT_EQ(console::RowText(leveledit::kMessageRow + 2), "") << q;
    EXPECT_NE(console::RowText(leveledit::kMessageRow + (q.size() < 80 ? 0 : 1)).find("(y/N)"), std::string::npos)
        << q;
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
  ASSERT_NO_FATAL_FAILURE(testing_support::ForEachCase(cases, [&](const Case& c) {
    Board b;
    Bytes file(start.begin(), start.begin() + static_cast<long>(c.size));
    if (c.size > 0) testing_support::WriteFile(b.dat, file);
    OtherProgram other(b, nullptr);
    ASSERT_EQ(RunKeys(c.edits + "2\r"), kKeysUsedUp);
    EXPECT_EQ(gWriteSizes, c.writes);
    EXPECT_EQ(b.File(), Table());
    EXPECT_EQ(MessageRow(), "");
  }));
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
  testing_support::ForEachCase(cases, [&](const Case& c) {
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
  });
  Board none;
  EXPECT_EQ(RunKeys(""), kKeysUsedUp);
  EXPECT_EQ(Table(), Bytes(kFull, 0));
  EXPECT_FALSE(testing_support::Exists(none.dat));
}

}  // namespace
