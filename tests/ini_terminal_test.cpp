// SPDX-License-Identifier: MIT
// The INI file at the start of the built programs, on a real
// pseudo-terminal: the spinner frames of the rewrites reach the terminal,
// and a board directory too long for the INI file's Data line is refused.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "support/board.h"
#include "support/pty.h"
#include "support/tmux.h"

namespace {

using testing_support::Pty;
using testing_support::TempBoard;

const std::vector<std::string> kEnv = {"TERM=xterm", "LANG=C.UTF-8", "PATH=/usr/bin:/bin"};

std::string Visible(const std::string& bytes) {
  std::string v;
  for (unsigned char c : bytes) {
    if (c < 32 || c > 126) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "<%02x>", c);
      v += hex;
    } else {
      v += static_cast<char>(c);
    }
  }
  return v;
}

}  // namespace

// Each rewrite of a first start shows its spinner frame at once: "-", "\"
// and "|", each with the cursor put back on the frame, go out in order
// before anything of the first screen.
TEST(IniTerminal, SpinnerFramesReachTheTerminalBeforeTheFirstScreen) {
  if (std::string why = testing_support::NoPtyReason(); !why.empty()) GTEST_SKIP() << why;
  for (auto [program, title] : {std::pair{"protocol-editor", "protocol editor"}, {"level-editor", "edit levels"}}) {
    SCOPED_TRACE(program);
    TempBoard b(false);
    ASSERT_EQ(mkdir("data", 0755), 0);
    Pty p(b.Dir(), testing_support::BinPath(program), kEnv);
    ASSERT_TRUE(p.ReadUntil(title)) << Visible(p.Out());
    const std::string before = p.Out().substr(0, p.Out().find(title));
    // The text bytes, escape sequences left out; a backspace or a carriage
    // return both put the cursor back on the frame in column 1.
    std::string text;
    for (size_t i = 0; i < before.size(); ++i) {
      if (before[i] == '\x1b') {
        if (i + 1 < before.size() && before[i + 1] == '[')
          for (i += 2; i < before.size() && !(before[i] >= 0x40 && before[i] <= 0x7e);) ++i;
        else
          ++i;
        continue;
      }
      text += before[i] == '\b' ? '\r' : before[i];
    }
    text.erase(text.find_last_not_of(' ') + 1);  // the first screen's blanks before its title
    EXPECT_EQ(Visible(text), Visible("-\r\\\r|\r")) << Visible(p.Out());
    EXPECT_TRUE(testing_support::Exists("vantrel.ini"));
  }
}

// A board directory whose path does not fit whole in the INI file's Data
// line: with no Data key the start is refused with one line naming the
// directory and its length, status 1, nothing written; with the key
// configured the program starts and the INI file stays as it was.
TEST(IniTerminal, BoardDirectoryTooLongForTheDataLine) {
  if (std::string why = testing_support::NoPtyReason(); !why.empty()) GTEST_SKIP() << why;
  for (auto [program, title] : {std::pair{"protocol-editor", "protocol editor"}, {"level-editor", "edit levels"}}) {
    for (bool configured : {false, true}) {
      SCOPED_TRACE(std::string(program) + (configured ? ", Data configured" : ", no INI file"));
      TempBoard b(false);
      std::string dir = b.Dir();
      dir.pop_back();
      while (dir.size() < 245) {
        dir += "/" + std::string(std::min<size_t>(60, 244 - dir.size()), 'd');
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
      }
      ASSERT_EQ(dir.size(), 245u);  // one over: "Data=" + dir + "/data/" is 256
      const std::string ini = "[Paths]\nData=" + b.DataDir() + "\n\n[Toggles]\ndirectWrites=1\ncheckSnow=0\n\n";
      if (configured) {
        ASSERT_EQ(mkdir(b.DataDir().c_str(), 0755), 0);
        testing_support::WriteText(dir + "/vantrel.ini", ini);
      }
      Pty p(dir, testing_support::BinPath(program), kEnv);
      if (configured) {
        ASSERT_TRUE(p.ReadUntil(title)) << Visible(p.Out());
        EXPECT_EQ(testing_support::ReadText(dir + "/vantrel.ini"), ini);
        continue;
      }
      EXPECT_EQ(p.Wait(), 1);
      const std::string line = std::string(program) + ": " + dir +
                               ": board directory too long for the Data line of vantrel.ini (245 characters, at most 244)\r\n";
      EXPECT_NE(p.Out().find(line), std::string::npos) << Visible(p.Out());
      EXPECT_FALSE(testing_support::Exists(dir + "/vantrel.ini"));
      EXPECT_FALSE(testing_support::Exists(dir + "/DOSINI$$.$$$"));
      EXPECT_FALSE(testing_support::Exists(dir + "/data"));
    }
  }
}

// Another program's DOSINI$$.$$$ beside an INI that lacks two keys: before
// its first screen the program says once why it waits, waits once for both
// keys, then starts with their defaults for this run; the INI and the other
// program's file stay as they were.
TEST(IniTerminal, TheWaitForAnotherProgramsRewriteSaysWhyOnce) {
  if (std::string why = testing_support::NoPtyReason(); !why.empty()) GTEST_SKIP() << why;
  for (auto [program, title] : {std::pair{"protocol-editor", "protocol editor"}, {"level-editor", "edit levels"}}) {
    SCOPED_TRACE(program);
    TempBoard b(false);
    ASSERT_EQ(mkdir(b.DataDir().c_str(), 0755), 0);
    const std::string ini = "[Paths]\nData=" + b.DataDir() + "\n";
    testing_support::WriteText("vantrel.ini", ini);
    testing_support::WriteText("DOSINI$$.$$$", "theirs");
    Pty p(b.Dir(), testing_support::BinPath(program), kEnv);
    ASSERT_TRUE(p.ReadUntil(title)) << Visible(p.Out());
    const std::string line = "vantrel.ini is being rewritten by another program; waiting ...";
    const std::string out = p.Out();
    const size_t at = out.find(line);
    EXPECT_NE(at, std::string::npos) << Visible(out);
    EXPECT_EQ(out.find(line, at + 1), std::string::npos) << "said twice: " << Visible(out);
    EXPECT_LT(at, out.find(title));
    EXPECT_EQ(testing_support::ReadText("vantrel.ini"), ini);
    EXPECT_EQ(testing_support::ReadText("DOSINI$$.$$$"), "theirs");
  }
}
