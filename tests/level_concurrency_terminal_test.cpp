// SPDX-License-Identifier: MIT
// Two built level-editors on one board, in tmux panes: each save merges
// with what the other saved meanwhile, level by level. levels.dat's bytes
// afterwards show that no level was lost, undone or misplaced.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "support/cases.h"
#include "support/level_fixture.h"
#include "support/level_tmux.h"
#include "support/tmux.h"

namespace {

using leveltmux::EditDescription;
using leveltmux::WithDescription;
using testing_support::Bytes;
using testing_support::Tmux;

const std::string kQuestionRow = "also changed by another program";

Tmux Editor(const levelfix::Board& b) { return Tmux(b.board.Dir(), {testing_support::BinPath("level-editor")}); }

// Polls levels.dat until it holds want; false after 5 s.
bool FileBecomes(const levelfix::Board& b, const Bytes& want) {
  for (int i = 0; i < 500; ++i) {
    if (b.File() == want) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// From the menu with item 1 highlighted.
void Save(Tmux& t) { t.SendKeys({"Down", "Enter"}); }

// From the menu with item 2 highlighted: the edit screen at level k shows text.
void ShowsDescription(Tmux& t, int k, const std::string& text) {
  t.SendKeys({"Up", "Enter"});
  ASSERT_TRUE(t.WaitForText("Command :"));
  t.SendText("j");
  ASSERT_TRUE(t.WaitForText("Jump to which level?"));
  t.SendText(std::to_string(k));
  t.SendKeys({"Enter"});
  EXPECT_TRUE(t.WaitForText("1] Description       :" + text + "\n"));
  t.SendText("q");
  ASSERT_TRUE(t.WaitForText("edit levels"));
}

// From the menu with item `which` highlighted: quit, status 0.
void Quit(Tmux& t, int which) {
  t.SendKeys({which == 1 ? "Up" : "Down", "Enter"});
  EXPECT_EQ(t.WaitForExit(), 0) << t.Capture();
  EXPECT_EQ(t.SttyBefore(), t.SttyAfter());
}

TEST(LevelConcurrency, SavesOfDifferentLevelsKeepBothAndAskNothing) {
  const Bytes start = levelfix::Pattern(levelfix::kFull, 31);
  levelfix::Board b(start);
  Tmux a = Editor(b), c = Editor(b);
  ASSERT_NO_FATAL_FAILURE(EditDescription(a, 1, "FromA"));
  ASSERT_NO_FATAL_FAILURE(EditDescription(c, 2, "FromC"));
  Save(c);
  const Bytes afterC = WithDescription(start, 2, "FromC");
  ASSERT_TRUE(FileBecomes(b, afterC)) << c.Capture();
  Save(a);
  const Bytes both = WithDescription(afterC, 1, "FromA");
  EXPECT_TRUE(FileBecomes(b, both)) << a.Capture();
  EXPECT_EQ(a.Capture().find(kQuestionRow), std::string::npos) << a.Capture();
  EXPECT_TRUE(a.WaitForNoText("was not saved"));
  // A's table took in C's level: its edit screen shows it, and quitting
  // after the save changes nothing.
  ASSERT_NO_FATAL_FAILURE(ShowsDescription(a, 2, "FromC"));
  Quit(a, 1);
  Quit(c, 2);
  EXPECT_EQ(b.File(), both);
}

// A and C both change levels 3 and 7, C also level 9; C saves first. A's save
// asks once, naming 3 and 7: y writes A's versions, anything else keeps C's.
TEST(LevelConcurrency, SameLevelsChangedInBothAskOnceAndFollowTheAnswer) {
  ASSERT_NO_FATAL_FAILURE(testing_support::ForEachCase({"y", "n"}, [&](const char* answer) {
    const Bytes start = levelfix::Pattern(levelfix::kFull, 32);
    levelfix::Board b(start);
    Tmux a = Editor(b), c = Editor(b);
    for (int k : {3, 7}) EditDescription(a, k, "A" + std::to_string(k));
    for (int k : {3, 7, 9}) EditDescription(c, k, "C" + std::to_string(k));
    Save(c);
    Bytes theirs = start;
    for (int k : {3, 7, 9}) theirs = WithDescription(theirs, k, "C" + std::to_string(k));
    ASSERT_TRUE(FileBecomes(b, theirs)) << c.Capture();

    Save(a);
    ASSERT_TRUE(a.WaitForText("levels 3, 7 were also changed by another program: overwrite them? (y/N)"))
        << a.Capture();
    EXPECT_EQ(b.File(), theirs);  // nothing written while the question is open
    a.SendText(answer);
    Bytes want = theirs;
    if (std::string(answer) == "y")
      for (int k : {3, 7}) want = WithDescription(want, k, "A" + std::to_string(k));
    EXPECT_TRUE(FileBecomes(b, want)) << a.Capture();
    EXPECT_TRUE(a.WaitForNoText(kQuestionRow));
    ASSERT_NO_FATAL_FAILURE(ShowsDescription(a, 3, std::string(answer) == "y" ? "A3" : "C3"));
    // A second save finds nothing to ask and nothing to write.
    a.SendKeys({"Down", "Enter"});
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(a.Capture().find(kQuestionRow), std::string::npos) << a.Capture();
    EXPECT_EQ(b.File(), want);
    Quit(a, 2);
    Quit(c, 2);
  }));
}

// A backup renamed over levels.dat while the editor runs: the save merges
// with the file now at the path, keeping the backup's levels and writing
// only the level edited here.
TEST(LevelConcurrency, FileReplacedByRenameBeforeASave) {
  const Bytes start = levelfix::Pattern(levelfix::kFull, 33);
  levelfix::Board b(start);
  Tmux a = Editor(b);
  ASSERT_NO_FATAL_FAILURE(EditDescription(a, 1, "Edited"));
  Bytes backup = start;
  for (int k = 5; k <= 9; ++k) backup = WithDescription(backup, k, "Backup" + std::to_string(k));
  testing_support::WriteFile(b.dat + ".new", backup);
  ASSERT_EQ(std::rename((b.dat + ".new").c_str(), b.dat.c_str()), 0);
  Save(a);
  const Bytes want = WithDescription(backup, 1, "Edited");
  EXPECT_TRUE(FileBecomes(b, want)) << a.Capture();
  EXPECT_EQ(a.Capture().find(kQuestionRow), std::string::npos) << a.Capture();
  ASSERT_NO_FATAL_FAILURE(ShowsDescription(a, 7, "Backup7"));
  Quit(a, 1);
}

// Another program holds levels.dat locked at start-up: at once a line on the
// blank screen says what the load waits for; when the lock goes the menu
// replaces it, with the table as the file holds it.
TEST(LevelConcurrency, LoadWaitingForALockSaysWhy) {
  const std::string waiting = "levels.dat is locked by another program; waiting ...";
  const Bytes start = WithDescription(levelfix::Pattern(levelfix::kFull, 34), 1, "Held");
  levelfix::Board b(start);
  testing_support::HeldLock lock(b.dat, true);
  ASSERT_TRUE(lock.Held());
  Tmux a = Editor(b);
  ASSERT_GT(a.Pid(), 0);
  std::vector<std::string> seen;
  EXPECT_TRUE(a.WaitForTextSeeing(waiting, 500, seen));
  for (const std::string& screen : seen) EXPECT_EQ(screen.find("edit levels"), std::string::npos) << screen;
  lock.Release();
  ASSERT_TRUE(a.WaitForText("edit levels"));
  EXPECT_EQ(a.Capture().find(waiting), std::string::npos) << a.Capture();
  a.SendKeys({"Enter"});
  EXPECT_TRUE(a.WaitForText("1] Description       :Held\n"));
  a.SendText("q");
  ASSERT_TRUE(a.WaitForText("edit levels"));
  Quit(a, 1);
  EXPECT_EQ(b.File(), start);
}

// A save while another program holds levels.dat locked: at once the line
// under the menu says what it waits for, and when the lock goes the save is
// done and the line cleared.
TEST(LevelConcurrency, SaveWaitingForALockSaysWhy) {
  const std::string waiting = "levels.dat is locked by another program; waiting ...";
  const Bytes start = levelfix::Pattern(levelfix::kFull, 35);
  levelfix::Board b(start);
  Tmux a = Editor(b);
  ASSERT_NO_FATAL_FAILURE(EditDescription(a, 9, "Mine"));
  testing_support::HeldLock lock(b.dat, true);
  ASSERT_TRUE(lock.Held());
  Save(a);
  EXPECT_TRUE(a.WaitForMessage(waiting, leveledit::kMessageRow, 500));
  EXPECT_EQ(b.File(), start);  // nothing written while it waits
  lock.Release();
  EXPECT_TRUE(FileBecomes(b, WithDescription(start, 9, "Mine"))) << a.Capture();
  EXPECT_TRUE(a.WaitForNoText(waiting));
  a.SendKeys({"Up"});
  Quit(a, 1);
}

// levels.dat cut to 10 levels, then moved away, while the editor runs: each
// save asks once, on the two message rows, naming what the file holds; n
// writes nothing, y writes the whole table (no level zeroed).
TEST(LevelConcurrency, FileCutShortOrMovedAwayBeforeASaveIsAskedAbout) {
  const Bytes start = levelfix::Pattern(levelfix::kFull, 34);
  levelfix::Board b(start);
  Tmux a = Editor(b);
  ASSERT_NO_FATAL_FAILURE(EditDescription(a, 100, "Edited"));
  const Bytes mine = WithDescription(start, 100, "Edited");
  ASSERT_EQ(truncate(b.dat.c_str(), 10 * levelfix::kRec), 0);
  const Bytes ten(start.begin(), start.begin() + 10 * levelfix::kRec);
  ASSERT_NO_FATAL_FAILURE(testing_support::ForEachCase({"n", "y"}, [&](const char* answer) {
    Save(a);
    ASSERT_TRUE(a.WaitForMessage(leveledit::ShorterQuestion(10 * levelfix::kRec), leveledit::kMessageRow))
        << a.Capture();
    a.SendText(answer);
    if (std::string(answer) == "n") {
      EXPECT_TRUE(a.WaitForMessage(b.dat + " was not saved: nothing written", leveledit::kMessageRow))
          << a.Capture();
      EXPECT_EQ(b.File(), ten);
    } else {
      EXPECT_TRUE(FileBecomes(b, mine)) << a.Capture();
      EXPECT_TRUE(a.WaitForNoText("cut short"));
    }
    a.SendKeys({"Up"});  // back to item 1, as Save expects
  }));
  ASSERT_EQ(std::rename(b.dat.c_str(), (b.dat + ".moved").c_str()), 0);
  ASSERT_NO_FATAL_FAILURE(testing_support::ForEachCase({"n", "y"}, [&](const char* answer) {
    Save(a);
    ASSERT_TRUE(a.WaitForMessage(leveledit::ShorterQuestion(0), leveledit::kMessageRow));
    a.SendText(answer);
    if (std::string(answer) == "n") {
      EXPECT_TRUE(a.WaitForMessage(b.dat + " was not saved: nothing written", leveledit::kMessageRow))
          << a.Capture();
      EXPECT_FALSE(testing_support::Exists(b.dat));
    } else {
      EXPECT_TRUE(FileBecomes(b, mine)) << a.Capture();
    }
    a.SendKeys({"Up"});
  }));
  EXPECT_EQ(testing_support::ReadFile(b.dat + ".moved"), mine);
  Quit(a, 1);
}

}  // namespace
