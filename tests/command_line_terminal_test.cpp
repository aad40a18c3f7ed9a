// SPDX-License-Identifier: MIT
// The editors' command line with a terminal: -h and a usage error touch
// neither the terminal nor a file; --board DIR and VANTREL_BOARD run the
// built programs, started in another directory, on the board in DIR as if
// they had been started there (its INI, the defaults made from its
// directory, a data path relative to it).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/board.h"
#include "support/pty.h"
#include "support/tmux.h"

namespace {

using testing_support::BinPath;
using testing_support::Exists;
using testing_support::Pty;
using testing_support::ReadText;
using testing_support::TempBoard;
using testing_support::Tmux;
using testing_support::WriteText;

namespace fs = std::filesystem;

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir)) names.push_back(e.path().lexically_relative(dir));
  std::sort(names.begin(), names.end());
  return names;
}

TEST(CommandLineTerminal, HelpAndUsageErrorsLeaveTheTerminalAndTheDirectoryAlone) {
  struct Case {
    const char* program;
    std::vector<std::string> args;
    int status;
    std::string starts;  // what the output starts with
  };
  const std::vector<Case> cases = {
      {"protocol-editor", {"-h"}, 0, "Usage: protocol-editor [--board DIR] [-h | --help | --version]\r\n"},
      {"level-editor", {"-h"}, 0, "Usage: level-editor [--board DIR] [-h | --help | --version]\r\n"},
      {"vantrel-make-board", {"-h"}, 0, "Usage: vantrel-make-board DIR\r\n"},
      {"protocol-editor", {"--bogus"}, 2,
       "protocol-editor: unknown option '--bogus' (usage: protocol-editor [--board DIR] [-h | --help | --version])\r\n"},
      {"level-editor", {"--board"}, 2,
       "level-editor: option '--board' needs a directory (usage: level-editor [--board DIR] [-h | --help | --version])\r\n"},
      {"vantrel-make-board", {"--bogus"}, 2, "vantrel-make-board: --bogus: looks like an option"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + testing::PrintToString(c.args));
    TempBoard dir(false);
    Pty p(dir.Dir(), BinPath(c.program), {"TERM=xterm"}, c.args);
    const int status = p.Wait();
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(p.Out().rfind(c.starts, 0), 0u) << p.Out();
    // No escape sequence: the terminal was not taken over.
    EXPECT_EQ(p.Out().find('\x1b'), std::string::npos) << p.Out();
    EXPECT_TRUE(Entries(dir.Dir()).empty()) << testing::PrintToString(Entries(dir.Dir()));
  }
}

// A board beside the directory the programs start in: "board" made by
// vantrel-make-board, its INI naming the data directory relatively;
// "start", where the programs are started, holds a data directory of its own
// with an empty protocol.dat and levels.dat, so a data path taken from there
// shows an empty list and empty levels.
struct Boards {
  TempBoard top{false};
  std::string board = top.Path("board/"), start = top.Path("start/"), bare = top.Path("bare/");
  std::string ini = board + "vantrel.ini";
  Boards() {
    fs::create_directories(start + "data");
    WriteText(start + "data/protocol.dat", "");
    WriteText(start + "data/levels.dat", "");
    EXPECT_EQ(std::system(("'" + BinPath("vantrel-make-board") + "' '" + board + "' >/dev/null").c_str()), 0);
    WriteText(ini, "[Paths]\nData=data/\n[Toggles]\ndirectWrites=1\ncheckSnow=0\n");
    // A board with a data directory but no INI yet.
    fs::create_directories(bare + "data");
    fs::copy_file(board + "data/protocol.dat", bare + "data/protocol.dat");
    fs::copy_file(board + "data/levels.dat", bare + "data/levels.dat");
  }
};

TEST(CommandLineTerminal, BoardOptionRunsOnThatBoard) {
  struct Case {
    const char* what;
    const char* program;
    std::vector<std::string> env, args;  // args: "@board" and "@bare" stand for the directories
    bool bare;                           // runs on the board without an INI
  };
  const std::vector<Case> cases = {
      {"relative --board", "protocol-editor", {}, {"--board", "../board"}, false},
      {"--board=, before VANTREL_BOARD", "protocol-editor", {"VANTREL_BOARD=/nonexistent"}, {"--board=@board"}, false},
      {"VANTREL_BOARD, no INI yet", "protocol-editor", {"VANTREL_BOARD=@bare"}, {}, true},
      {"relative --board", "level-editor", {}, {"--board", "../board/"}, false},
      {"VANTREL_BOARD", "level-editor", {"VANTREL_BOARD=@board"}, {}, false},
      {"--board, no INI yet", "level-editor", {}, {"--board", "@bare"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + ", " + c.what);
    Boards b;
    auto place = [&](std::string s) {
      for (const auto& [mark, dir] : {std::pair{"@board", b.board}, std::pair{"@bare", b.bare}})
        if (size_t at = s.find(mark); at != std::string::npos) s.replace(at, std::string(mark).size(), dir);
      return s;
    };
    std::vector<std::string> argv = {"env"};
    for (const std::string& e : c.env) argv.push_back(place(e));
    argv.push_back(BinPath(c.program));
    for (const std::string& a : c.args) argv.push_back(place(a));
    const std::string iniBefore = ReadText(b.ini);
    const std::vector<std::string> startBefore = Entries(b.start);

    Tmux t(b.start, argv);
    if (std::string(c.program) == "protocol-editor") {
      ASSERT_TRUE(t.WaitForText("1:(CEXYZ) ZModem"));
      t.SendText("q");
    } else {
      ASSERT_TRUE(t.WaitForText("quit"));
      t.SendKeys({"Enter"});
      ASSERT_TRUE(t.WaitForText("1] Description       :New user"));
      t.SendText("q");
      ASSERT_TRUE(t.WaitForText("edit levels"));
      t.SendKeys({"Down", "Down", "Enter"});
    }
    ASSERT_EQ(t.WaitForExit(), 0) << t.Capture();

    EXPECT_EQ(Entries(b.start), startBefore);
    EXPECT_EQ(ReadText(b.start + "data/protocol.dat"), "");
    EXPECT_EQ(ReadText(b.ini), iniBefore);
    // The defaults are made from the board's own directory.
    const std::string bareIni = ReadText(b.bare + "vantrel.ini");
    if (c.bare) EXPECT_NE(bareIni.find("Data=" + b.bare + "data/"), std::string::npos) << bareIni;
    else EXPECT_FALSE(Exists(b.bare + "vantrel.ini"));
  }
}

}  // namespace
