// SPDX-License-Identifier: MIT
// The built level-editor in a real terminal (a tmux pane): one whole
// session checked byte by byte in levels.dat, the terminal left as found,
// and no CPU used while it waits for a key.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "level-editor/program.h"
#include "support/board.h"
#include "support/tmux.h"

namespace {

using testing_support::Bytes;
using testing_support::Activity;
using testing_support::ActivityOver;
using testing_support::Tmux;

constexpr size_t kRec = 88;

bool ScreenIsClear(const std::string& screen) {
  std::istringstream rows(screen);
  for (std::string row; std::getline(rows, row);)
    if (!row.empty() && row.find("Pane is dead") == std::string::npos) return false;
  return true;
}

TEST(LevelTerminal, WholeSessionSavesExactlyTheEdits) {
  testing_support::TempBoard board;
  const std::string dat = board.DataDir() + "levels.dat";
  ASSERT_TRUE(leveledit::WriteSampleFile(dat));
  Bytes want = testing_support::ReadFile(dat);
  ASSERT_EQ(want.size(), 255 * kRec);

  Tmux t(board.Dir(), {testing_support::BinPath("level-editor")});
  const std::vector<testing_support::Step> session = {
    {"", {}, "quit", ""},
    {"", {"Down", "Up", "Enter"}, "vantrel user level editor    [  1/255]", ""},
    // Level 1: description and daily time limit.
    {"1", {"C-y"}, "", ""},
    {"Newcomer", {"Enter"}, "1] Description       :Newcomer", ""},
    {"3", {"BSpace", "BSpace"}, "", ""},
    {"45", {"Enter"}, "3] Daily time limit  :45", ""},
    // Level 2, then a jump to 255 and its post/call ratio.
    {"]", {}, "[  2/255]", ""},
    {"J", {}, "Jump to which level?", ""},
    {"25", {"BSpace"}, "", ""},
    {"55", {"Enter"}, "[255/255]", ""},
    {"b", {"C-y"}, "", ""},
    {"12", {"Enter"}, "B] Post/Call ratio   :12", ""},
    // Back to the menu, save, quit.
    {"Q", {}, "save levels.dat", ""},
    {"", {"Down", "Enter", "Down", "Enter"}, "", ""},
  };
  ASSERT_TRUE(testing_support::Walk(t, session));
  ASSERT_EQ(t.WaitForExit(), 0) << t.Capture();

  const std::string description = "Newcomer";
  want[0] = static_cast<uint8_t>(description.size());
  std::copy(description.begin(), description.end(), want.begin() + 1);
  want[62] = 45;  // DailyTime, little-endian
  want[63] = 0;
  want[254 * kRec + 85] = 12;  // level 255's PostRatio
  EXPECT_EQ(testing_support::ReadFile(dat), want);
  EXPECT_TRUE(ScreenIsClear(t.Capture())) << t.Capture();
  EXPECT_EQ(t.SttyBefore(), t.SttyAfter());
}

TEST(LevelTerminal, WaitingForAKeyUsesNoCpu) {
  testing_support::TempBoard board;
  ASSERT_TRUE(leveledit::WriteSampleFile(board.DataDir() + "levels.dat"));
  Tmux t(board.Dir(), {testing_support::BinPath("level-editor")});
  ASSERT_TRUE(t.WaitForText("quit"));
  int pid = t.Pid();
  ASSERT_GT(pid, 0);
  {
    const Activity a = ActivityOver(pid, 1);
    EXPECT_EQ(a.ticks, 0) << "menu";
    EXPECT_EQ(a.switches, 0) << "menu: it woke up";
  }

  t.SendKeys({"Enter"});
  ASSERT_TRUE(t.WaitForText("Command :"));
  {
    const Activity a = ActivityOver(pid, 1);
    EXPECT_EQ(a.ticks, 0) << "edit screen";
    EXPECT_EQ(a.switches, 0) << "edit screen: it woke up";
  }

  t.SendText("q");
  ASSERT_TRUE(t.WaitForText("edit levels"));
  t.SendKeys({"Up", "Enter"});
  EXPECT_EQ(t.WaitForExit(), 0) << t.Capture();
}

TEST(LevelTerminal, FileSizeLimitIsAFailedSaveNotADeath) {
  testing_support::TempBoard board;
  const std::string dat = board.DataDir() + "levels.dat";
  // A limit of 20 blocks (10 or 20 KiB, by the shell's unit) is hit before
  // the 22,440 bytes of a new levels.dat are written.
  Tmux t(board.Dir(), {"sh", "-c", "ulimit -f 20 && exec \"$0\"", testing_support::BinPath("level-editor")});
  ASSERT_TRUE(t.WaitForText("quit"));
  t.SendKeys({"Down", "Enter"});
  ASSERT_TRUE(t.WaitForMessage(dat + " was not saved: File too large", leveledit::kMessageRow));
  t.SendKeys({"Down", "Enter"});
  ASSERT_EQ(t.WaitForExit(), 0) << t.Capture();
  size_t size = testing_support::ReadFile(dat).size();
  EXPECT_GT(size, 0u);
  EXPECT_LT(size, 255 * kRec);
  EXPECT_EQ(size % kRec, 0u) << "a partly written record was left at the end";
  EXPECT_EQ(t.SttyBefore(), t.SttyAfter());
}

}  // namespace
