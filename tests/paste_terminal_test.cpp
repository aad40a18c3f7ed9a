// SPDX-License-Identifier: MIT
// A paste of 100 KB of text with line ends, by bracketed paste (tmux
// paste-buffer -p), at every screen and prompt of the built programs: a
// field or prompt takes the printable text up to its length and no line end
// presses Enter; a screen of single-key commands does nothing with it. The
// files stay as they were in every case.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/board.h"
#include "support/terminal_screens.h"
#include "support/tmux.h"

namespace {

using namespace termscreens;

// Lines of the paste: typed as keys they would delete protocol 1 or set a
// level's field D, then other commands of every screen, a tab, é.
const std::string kLine = "D1\nI2 E3 Q q J9 ]] [ caf\xc3\xa9\tx 255\n";

std::string Paste() {
  std::string text;
  while (text.size() < 100 * 1024) text += kLine;
  return text;
}

// The first chars characters of the paste as the pane shows what a field or
// prompt took of it: line ends and the tab dropped, é as itself.
std::string Typed(size_t chars) {
  std::string shown;
  for (size_t i = 0, n = 0; n < chars; ++i) {
    const char c = kLine[i % kLine.size()];
    if (c == '\n' || c == '\t') continue;
    shown += c;
    if (c == '\xc3') shown += kLine[++i % kLine.size()];  // é: two bytes, one character
    ++n;
  }
  return shown;
}

// What the screen shows once the paste went in; empty: the screen as before.
std::string Expected(const std::string& name) {
  if (name == "ProtocolFieldEdit") return "A. Name           : Zq9" + Typed(37);
  if (name == "LevelFieldEdit") return "1] Description       :Zq9" + Typed(27);
  if (name == "ProtocolInsertPrompt") return "Insert before base : " + Typed(40);
  if (name == "ProtocolDeletePrompt") return "Delete base : " + Typed(40);
  if (name == "ProtocolEditPrompt") return "edit 1-3 : " + Typed(40);
  if (name == "LevelJumpPrompt") return Typed(40);
  return "";
}

// Waits until the program has used no CPU for 300 ms: it has read the
// whole paste and waits for keys again. The time it took, in ms.
long WaitUntilIdle(int pid) {
  const auto start = std::chrono::steady_clock::now();
  long last = testing_support::CpuTicks(pid);
  for (int quiet = 0, i = 0; quiet < 3 && i < 600; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const long now = testing_support::CpuTicks(pid);
    quiet = now == last ? quiet + 1 : 0;
    last = now;
  }
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

class PasteAtScreen : public testing::TestWithParam<int> {};

TEST_P(PasteAtScreen, GoesOnlyIntoFieldsAndPrompts) {
  const Screen& screen = Screens()[static_cast<size_t>(GetParam())];
  TermBoard b(screen.program);
  Tmux t(b.board.Dir(), {BinaryOf(screen.program)});
  ASSERT_TRUE(Walk(t, screen.reach));
  const std::string before = t.Capture();

  testing_support::WriteText(b.board.Path("paste.txt"), Paste());
  t.Command({"load-buffer", b.board.Path("paste.txt")});
  t.Command({"paste-buffer", "-p", "-d", "-t", t.Format("#{session_name}") + ":0.0"});
  std::string want = Expected(screen.name);
  want.erase(want.find_last_not_of(' ') + 1);  // tmux cuts trailing blanks
  const long ms = WaitUntilIdle(t.Pid());
  RecordProperty("paste_read_ms", std::to_string(ms));
  if (!want.empty()) {
    EXPECT_TRUE(t.WaitForText(want)) << testing::PrintToString(want) << "\n" << t.Capture();
  } else {
    EXPECT_EQ(t.Capture(), before);  // nothing happened
  }
  ASSERT_TRUE(Walk(t, screen.leave));
  EXPECT_EQ(t.WaitForExit(), 0) << t.Capture();
  b.ExpectUntouched();
}

INSTANTIATE_TEST_SUITE_P(EveryScreen, PasteAtScreen, testing::Range(0, static_cast<int>(Screens().size())),
                         [](const testing::TestParamInfo<int>& info) { return ScreenName(info.param); });

}  // namespace
