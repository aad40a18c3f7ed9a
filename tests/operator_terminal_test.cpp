// SPDX-License-Identifier: MIT
// The built programs in a real terminal (a tmux pane), as a new operator
// meets them: a board in a directory with capitals on the first run, the
// question before unsaved levels are dropped, and a failed save that names
// the whole path and reason.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "level-editor/program.h"
#include "support/cases.h"
#include "support/board.h"
#include "support/level_tmux.h"
#include "support/tmux.h"

namespace {

using testing_support::Bytes;
using testing_support::ReadFile;
using testing_support::ReadText;
using testing_support::Tmux;

const char* const kQuestion = "Levels changed since the last save. Quit without saving? (y/N)";

TEST(OperatorTerminal, FirstRunInADirectoryWithCapitals) {
  ASSERT_NO_FATAL_FAILURE(testing_support::ForEachCase({"protocol-editor", "level-editor"}, [&](const char* program) {
    testing_support::TempBoard tmp(false);
    const std::string dir = tmp.Dir() + "Srv/Board/";
    std::filesystem::create_directories(dir + "data");
    Tmux t(dir, {testing_support::BinPath(program)});
    std::string dat;
    if (std::string(program) == "protocol-editor") {
      dat = dir + "data/protocol.dat";
      ASSERT_TRUE(t.WaitForText("protocol editor"));
      t.SendText("i1");
      t.SendKeys({"Enter"});
      ASSERT_TRUE(t.WaitForText("1:(CEXYZ) ZModem"));
      t.SendText("q");
      EXPECT_EQ(ReadFile(dat).size(), 424u);
    } else {
      dat = dir + "data/levels.dat";
      ASSERT_TRUE(t.WaitForText("quit"));
      t.SendKeys({"Down", "Enter"});  // save: the table is written to the real directory
      t.SendKeys({"Down", "Enter"});
    }
    EXPECT_EQ(t.WaitForExit(), 0) << t.Capture();
    if (std::string(program) == "level-editor") {
      EXPECT_EQ(ReadFile(dat).size(), 255u * 88);
    }
    EXPECT_NE(ReadText(dir + "vantrel.ini").find("\nData=" + dir + "data/\n"), std::string::npos)
        << ReadText(dir + "vantrel.ini");
    EXPECT_EQ(t.SttyBefore(), t.SttyAfter());
  }));
}

TEST(OperatorTerminal, QuitWithUnsavedChangesAsksFirst) {
  testing_support::TempBoard board;
  const std::string dat = board.DataDir() + "levels.dat";
  ASSERT_TRUE(leveledit::WriteSampleFile(dat));
  const Bytes file = ReadFile(dat);
  {
    SCOPED_TRACE("no changes: no question");
    Tmux t(board.Dir(), {testing_support::BinPath("level-editor")});
    ASSERT_TRUE(t.WaitForText("quit"));
    t.SendKeys({"Up", "Enter"});
    EXPECT_EQ(t.WaitForExit(), 0) << t.Capture();
  }
  Tmux t(board.Dir(), {testing_support::BinPath("level-editor")});
  ASSERT_NO_FATAL_FAILURE(leveltmux::EditDescription(t, 1, "Unsaved"));

  const std::vector<testing_support::Step> noThenYes = {
    // n: back at the menu, the table still edited.
    {"", {"Up", "Enter"}, kQuestion, ""},
    {"n", {}, "", kQuestion},
    {"", {"Down", "Enter"}, "1] Description       :Unsaved", ""},  // from quit to edit levels
    {"q", {}, "edit levels", ""},
    // y: ends, and the file is as it was.
    {"", {"Up", "Enter"}, kQuestion, ""},
    {"y", {}, "", ""},
  };
  ASSERT_TRUE(testing_support::Walk(t, noThenYes));
  EXPECT_EQ(t.WaitForExit(), 0) << t.Capture();
  EXPECT_EQ(ReadFile(dat), file);
  EXPECT_EQ(t.SttyBefore(), t.SttyAfter());
}

// A connection that drops while the question waits: the terminal is
// restored, the status is 128 + SIGHUP and the file is as it was.
TEST(OperatorTerminal, HangUpAtTheQuitQuestion) {
  testing_support::TempBoard board;
  const std::string dat = board.DataDir() + "levels.dat";
  ASSERT_TRUE(leveledit::WriteSampleFile(dat));
  const Bytes file = ReadFile(dat);
  Tmux t(board.Dir(), {testing_support::BinPath("level-editor")});
  ASSERT_NO_FATAL_FAILURE(leveltmux::EditDescription(t, 1, "Unsaved"));
  t.SendKeys({"Up", "Enter"});
  ASSERT_TRUE(t.WaitForText(kQuestion));
  t.Signal(SIGHUP);
  EXPECT_EQ(t.WaitForExit(), 128 + SIGHUP) << t.Capture();
  EXPECT_EQ(t.SttyBefore(), t.SttyAfter());
  EXPECT_EQ(ReadFile(dat), file);
}

TEST(OperatorTerminal, FailedSaveShowsTheWholePathAndReason) {
  testing_support::TempBoard board;
  // A data directory that does not exist, with a path too long for one row.
  const std::string data = board.Dir() + "Data-of-the-board-" + std::string(30, 'x') + "/";
  testing_support::WriteText(board.Path("vantrel.ini"),
                             "[Paths]\nData=" + data + "\n\n[Toggles]\ndirectWrites=1\ncheckSnow=0\n\n");
  const std::string message = data + "levels.dat was not saved: No such file or directory";
  ASSERT_GT(message.size(), 80u);
  Tmux t(board.Dir(), {testing_support::BinPath("level-editor")});
  ASSERT_TRUE(t.WaitForText("quit"));
  t.SendKeys({"Down", "Enter"});
  ASSERT_TRUE(t.WaitForMessage(message, leveledit::kMessageRow));
  // It starts at column 1 of its row, and no row of it reaches the last column.
  std::istringstream rows(t.Capture());
  std::string row;
  for (int y = 1; y <= leveledit::kMessageRow && std::getline(rows, row); ++y) {
  }
  EXPECT_EQ(row.rfind(data.substr(0, 20), 0), 0u) << row;
  while (std::getline(rows, row)) EXPECT_LT(row.size(), 80u) << row;
  t.SendKeys({"Down", "Enter"});
  EXPECT_EQ(t.WaitForExit(), 0) << t.Capture();
  EXPECT_FALSE(testing_support::Exists(data));
}

}  // namespace
