// SIGTERM, SIGHUP, SIGINT and SIGQUIT sent by another process at every
// screen and prompt of the built programs, in a tmux pane: the terminal is
// left as it was found (settings, main screen, visible cursor), the status
// is 128 + the signal, and the files hold the bytes they had.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <tuple>

#include "terminal_screens.h"

namespace {

using namespace termscreens;

class SignalAtScreen : public testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(SignalAtScreen, RestoresTheTerminalAndKeepsTheFiles) {
  const Screen& screen = Screens()[static_cast<size_t>(std::get<0>(GetParam()))];
  const int sig = std::get<1>(GetParam());
  TermBoard b(screen.program);
  Tmux t(b.board.Dir(), {BinaryOf(screen.program)});
  ASSERT_TRUE(Walk(t, screen.reach));
  const std::string shown = t.Capture();

  t.Signal(sig);
  EXPECT_EQ(t.WaitForExit(), 128 + sig) << t.Capture();
  EXPECT_EQ(t.SttyBefore(), t.SttyAfter());
  // The program's screen is gone (the main screen is back) and the cursor shows.
  const std::string last = screen.reach.back().shows;
  EXPECT_EQ(t.Capture().find(last), std::string::npos) << "before:\n" << shown << "after:\n" << t.Capture();
  EXPECT_EQ(t.Format("#{cursor_flag}"), "1");
  b.ExpectUntouched();
}

std::string SignalName(int sig) {
  switch (sig) {
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGINT: return "SIGINT";
    case SIGQUIT: return "SIGQUIT";
    default: return std::to_string(sig);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryScreen, SignalAtScreen,
                         testing::Combine(testing::Range(0, static_cast<int>(Screens().size())),
                                          testing::Values(SIGTERM, SIGHUP, SIGINT, SIGQUIT)),
                         [](const testing::TestParamInfo<std::tuple<int, int>>& info) {
                           return ScreenName(std::get<0>(info.param)) + "_" + SignalName(std::get<1>(info.param));
                         });

}  // namespace
