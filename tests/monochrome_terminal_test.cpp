// SPDX-License-Identifier: MIT
// The built programs without colours (NO_COLOR, or a terminal type with
// fewer than 8 colours): the level menu's chosen item and the field being
// edited show in reverse video, and nothing else does; with colours, as
// before, no reverse video at all. Read with tmux capture-pane -e.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/board.h"
#include "support/tmux.h"

namespace {

using testing_support::BinPath;
using testing_support::Tmux;

constexpr char kReverse[] = "\x1b[7m";

std::string Row(const std::string& screen, int y) {
  std::istringstream rows(screen);
  std::string row;
  for (int i = 1; i <= y && std::getline(rows, row); ++i) {
  }
  return row;
}

// A colour in any SGR of the screen (39 and 49, the defaults, are none).
bool HasColour(const std::string& screen) {
  static const std::regex sgr("\x1b\\[([0-9;]*)m");
  static const std::regex colour("(^|;)(3[0-7]|4[0-7]|9[0-7]|10[0-7])(;|$)");
  for (std::sregex_iterator it(screen.begin(), screen.end(), sgr), end; it != end; ++it)
    if (std::regex_search((*it)[1].str(), colour)) return true;
  return false;
}

// Polls the screen with its colours until row y holds want (and, when
// given, row z no reverse video); false after 5 s, with the screen printed.
bool WaitForRow(Tmux& t, int y, const std::string& want, int z = 0) {
  std::string screen;
  for (int i = 0; i < 100; ++i) {
    screen = t.CaptureColour();
    if (Row(screen, y).find(want) != std::string::npos &&
        (z == 0 || Row(screen, z).find(kReverse) == std::string::npos))
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ADD_FAILURE() << "row " << y << " never showed " << testing::PrintToString(want) << "; the screen:\n"
                << testing::PrintToString(screen);
  return false;
}

std::vector<std::string> Command(const std::vector<std::string>& env, const char* program, const std::string& board) {
  std::vector<std::string> argv = {"env"};
  argv.insert(argv.end(), env.begin(), env.end());
  argv.push_back(BinPath(program));
  argv.push_back("--board");
  argv.push_back(board);
  return argv;
}

struct Board {
  testing_support::TempBoard top{false};
  std::string dir = top.Path("board");
  Board() { EXPECT_EQ(std::system(("'" + BinPath("vantrel-make-board") + "' '" + dir + "' >/dev/null").c_str()), 0); }
};

const std::vector<std::vector<std::string>> kWithoutColour = {{"NO_COLOR=1", "TERM=xterm"}, {"TERM=vt100"}};

TEST(MonochromeTerminal, LevelMenuChoiceAndFieldInReverseVideo) {
  for (const std::vector<std::string>& env : kWithoutColour) {
    SCOPED_TRACE(testing::PrintToString(env));
    Board b;
    Tmux t(b.top.Dir(), Command(env, "level-editor", b.dir));
    ASSERT_TRUE(t.WaitForText("quit"));
    // Rows 6 to 8: the three items; the mark follows the chosen one.
    ASSERT_TRUE(WaitForRow(t, 6, std::string(kReverse) + "     edit levels", 7));
    EXPECT_EQ(Row(t.CaptureColour(), 8).find(kReverse), std::string::npos);
    t.SendKeys({"Down"});
    ASSERT_TRUE(WaitForRow(t, 7, std::string(kReverse) + "   save levels.dat", 6));
    t.SendKeys({"Up", "Enter"});
    ASSERT_TRUE(t.WaitForText("1] Description       :New user"));
    EXPECT_EQ(t.CaptureColour().find(kReverse), std::string::npos) << t.CaptureColour();
    t.SendText("1");
    ASSERT_TRUE(WaitForRow(t, 2, std::string(kReverse) + "New user"));
    EXPECT_FALSE(HasColour(t.CaptureColour())) << t.CaptureColour();
    t.SendKeys({"Escape"});
    ASSERT_TRUE(WaitForRow(t, 2, "New user", 2));
    t.SendText("q");
    ASSERT_TRUE(t.WaitForText("edit levels"));
    t.SendKeys({"Down", "Down", "Enter"});
    EXPECT_EQ(t.WaitForExit(), 0) << t.Capture();
  }
}

TEST(MonochromeTerminal, ProtocolFieldInReverseVideo) {
  for (const std::vector<std::string>& env : kWithoutColour) {
    SCOPED_TRACE(testing::PrintToString(env));
    Board b;
    Tmux t(b.top.Dir(), Command(env, "protocol-editor", b.dir));
    ASSERT_TRUE(t.WaitForText("1:(CEXYZ) ZModem"));
    t.SendText("e");
    ASSERT_TRUE(t.WaitForText("edit 1-5 :"));
    t.SendText("1");
    t.SendKeys({"Enter"});
    ASSERT_TRUE(t.WaitForText("A. Name"));
    EXPECT_EQ(t.CaptureColour().find(kReverse), std::string::npos) << t.CaptureColour();
    t.SendText("A");
    ASSERT_TRUE(WaitForRow(t, 1, "A. Name           : " + std::string(kReverse) + "(CEXYZ) ZModem"));
    EXPECT_FALSE(HasColour(t.CaptureColour())) << t.CaptureColour();
    t.SendKeys({"Escape"});
    ASSERT_TRUE(WaitForRow(t, 1, "(CEXYZ) ZModem", 1));
    t.SendText("q");
    ASSERT_TRUE(t.WaitForText("1:(CEXYZ) ZModem"));
    t.SendText("q");
    EXPECT_EQ(t.WaitForExit(), 0) << t.Capture();
  }
}

// An empty NO_COLOR is none (no-color.org), and a terminal with colours
// keeps them: the chosen item in white, the field on blue, no reverse video.
TEST(MonochromeTerminal, WithColoursNothingIsReversed) {
  Board b;
  Tmux t(b.top.Dir(), Command({"NO_COLOR=", "TERM=xterm"}, "level-editor", b.dir));
  ASSERT_TRUE(t.WaitForText("quit"));
  ASSERT_TRUE(WaitForRow(t, 6, "\x1b[97m"));
  t.SendKeys({"Enter"});
  ASSERT_TRUE(t.WaitForText("1] Description       :New user"));
  t.SendText("1");
  ASSERT_TRUE(WaitForRow(t, 2, "\x1b[44mNew user"));
  EXPECT_EQ(t.CaptureColour().find(kReverse), std::string::npos) << t.CaptureColour();
  t.SendKeys({"Escape"});
  t.SendText("q");
  ASSERT_TRUE(t.WaitForText("edit levels"));
  t.SendKeys({"Down", "Down", "Enter"});
  EXPECT_EQ(t.WaitForExit(), 0) << t.Capture();
}

}  // namespace
