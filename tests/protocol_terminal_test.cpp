// SPDX-License-Identifier: MIT
// The built protocol-editor in a real terminal (a tmux pane): one whole
// session checked on the screen and byte by byte in protocol.dat, the
// terminal left as found, the error path of a missing data directory, and
// no CPU used while it waits for a key.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "support/protocol_fixture.h"
#include "support/tmux.h"

namespace {

using namespace protofix;
using testing_support::Activity;
using testing_support::ActivityOver;
using testing_support::Tmux;

TEST(ProtTerminal, WholeSession) {
  Board b({});
  Tmux t(b.board.Dir(), {testing_support::BinPath("protocol-editor")});
  const std::vector<testing_support::Step> insert = {
    {"", {}, "protocol editor", ""},
    {"i", {}, "Insert before base :", ""},
    {"1", {"Enter"}, "1:(CEXYZ) ZModem", ""},
  };
  ASSERT_TRUE(testing_support::Walk(t, insert));
  EXPECT_EQ(b.File(), Join({Default()}));

  const std::vector<testing_support::Step> edit = {
    {"E", {}, "edit 1-1 :", ""},
    {"1", {"Enter"}, "B. Key            : Z", ""},
    {"A", {}, "", ""},
    {" 8K", {"Enter"}, "A. Name           : (CEXYZ) ZModem 8K", ""},
    {"F", {}, "F. Codes mean     : Bad", ""},
    {"C", {"C-y"}, "", ""},
    {"rz -b %S4", {"Enter"}, "C. Upload line    : rz -b %S4\n", ""},
    {"", {"Escape"}, "1:(CEXYZ) ZModem 8K", ""},
  };
  ASSERT_TRUE(testing_support::Walk(t, edit));

  TProtRec edited = Default();
  edited.Name.Set("(CEXYZ) ZModem 8K");
  edited.CodesMean = 0;
  edited.UploadLine.Set("rz -b %S4");  // the old line's bytes stay behind it
  EXPECT_EQ(b.File(), Join({edited}));

  const std::vector<testing_support::Step> insertAgain = {
    {"i", {}, "Insert before base :", ""},
    {"2", {"Enter"}, "2:(CEXYZ) ZModem\n", ""},
  };
  ASSERT_TRUE(testing_support::Walk(t, insertAgain));
  EXPECT_EQ(b.File(), Join({edited, Default()}));

  const std::vector<testing_support::Step> remove = {
    {"d", {}, "Delete base :", ""},
    {"1", {"Enter"}, "", "Delete base"},
  };
  ASSERT_TRUE(testing_support::Walk(t, remove));
  EXPECT_NE(t.Capture().find("protocol editor\n" + std::string(79, '-') + "\n1:(CEXYZ) ZModem\n"), std::string::npos)
      << t.Capture();

  t.SendText("Q");
  EXPECT_EQ(t.WaitForExit(), 0) << t.Capture();
  EXPECT_EQ(b.File(), Join({Default()}));
  EXPECT_EQ(t.SttyBefore(), t.SttyAfter());
}

TEST(ProtTerminal, MissingDataDirectory) {
  testing_support::TempBoard board;
  ASSERT_EQ(rmdir(board.DataDir().c_str()), 0);
  Tmux t(board.Dir(), {testing_support::BinPath("protocol-editor")});
  EXPECT_EQ(t.WaitForExit(), 1) << t.Capture();
  // The whole pane with its history, wrapped rows joined: the line is longer
  // than the pane is wide.
  std::string all = t.Command({"capture-pane", "-p", "-J", "-S", "-"});
  EXPECT_NE(all.find("protocol-editor: " + board.DataDir() + "protocol.dat: No such file or directory\n"),
            std::string::npos)
      << all;
  EXPECT_EQ(t.SttyBefore(), t.SttyAfter());
  EXPECT_FALSE(testing_support::Exists(board.DataDir()));
}

TEST(ProtTerminal, WaitingForAKeyUsesNoCpu) {
  Board b(Join({Default()}));
  Tmux t(b.board.Dir(), {testing_support::BinPath("protocol-editor")});
  ASSERT_TRUE(t.WaitForText("1:(CEXYZ) ZModem"));
  int pid = t.Pid();
  ASSERT_GT(pid, 0);
  {
    const Activity a = ActivityOver(pid, 1);
    EXPECT_EQ(a.ticks, 0) << "list";
    EXPECT_EQ(a.switches, 0) << "list: it woke up";
  }

  t.SendText("e1");
  t.SendKeys({"Enter"});
  ASSERT_TRUE(t.WaitForText("A. Name"));
  {
    const Activity a = ActivityOver(pid, 1);
    EXPECT_EQ(a.ticks, 0) << "edit screen";
    EXPECT_EQ(a.switches, 0) << "edit screen: it woke up";
  }

  t.SendText("q");
  ASSERT_TRUE(t.WaitForText("protocol editor"));
  t.SendText("q");
  EXPECT_EQ(t.WaitForExit(), 0) << t.Capture();
}

}  // namespace
