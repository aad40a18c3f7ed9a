// SPDX-License-Identifier: MIT
// SIGTERM, SIGHUP, SIGINT and SIGQUIT sent by another process at every
// screen and prompt of the built programs, in a tmux pane, and the other
// signals whose default action ends a process at the lists and in a field:
// the terminal is left as it was found (settings, main screen, visible
// cursor), the status is 128 + the signal, and the files hold the bytes
// they had.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <string>
#include <tuple>

#include "support/terminal_screens.h"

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
  EXPECT_EQ(t.Format("#{alternate_on}"), "0");
  b.ExpectUntouched();
}

std::string SignalName(int sig) {
  switch (sig) {
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGINT: return "SIGINT";
    case SIGQUIT: return "SIGQUIT";
    default: {
      const char* abbrev = sigabbrev_np(sig);
      return abbrev ? std::string("SIG") + abbrev : std::to_string(sig);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryScreen, SignalAtScreen,
                         testing::Combine(testing::Range(0, static_cast<int>(Screens().size())),
                                          testing::Values(SIGTERM, SIGHUP, SIGINT, SIGQUIT)),
                         [](const testing::TestParamInfo<std::tuple<int, int>>& info) {
                           return ScreenName(std::get<0>(info.param)) + "_" + SignalName(std::get<1>(info.param));
                         });

// The screens a signal is most likely to meet: the two lists and a field
// of each program (indices into Screens()).
int ScreenIndex(const char* name) {
  for (size_t i = 0; i < Screens().size(); ++i)
    if (std::strcmp(Screens()[i].name, name) == 0) return static_cast<int>(i);
  return -1;
}

INSTANTIATE_TEST_SUITE_P(OtherSignals, SignalAtScreen,
                         testing::Combine(testing::Values(ScreenIndex("ProtocolList"), ScreenIndex("ProtocolFieldEdit"),
                                                          ScreenIndex("LevelMenu"), ScreenIndex("LevelFieldEdit")),
                                          testing::Values(SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                                                          SIGXCPU, SIGRTMIN, SIGRTMAX)),
                         [](const testing::TestParamInfo<std::tuple<int, int>>& info) {
                           const int sig = std::get<1>(info.param);
                           const std::string name = sig == SIGRTMIN ? "SIGRTMIN" : sig == SIGRTMAX ? "SIGRTMAX"
                                                                                                 : SignalName(sig);
                           return ScreenName(std::get<0>(info.param)) + "_" + name;
                         });

}  // namespace
