// SPDX-License-Identifier: MIT
// The built programs' arguments without a terminal: -h, --help and
// --version are answered on standard output before the terminal or any
// file is touched; the editors refuse any other argument but --board DIR
// (status 2), and a board directory that is none (status 1), before they
// look for a terminal; vantrel-make-board takes no option for a directory.
// With a terminal: command_line_terminal_test.cpp.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/cases.h"
#include "support/board.h"
#include "support/env.h"

extern char** environ;

namespace {

using testing_support::ReadText;
using testing_support::TempBoard;

struct Result {
  int status = -1;
  std::string out, err;
};

// The environment of the test without the variables that choose a board or
// the colours, and with `extra`.
std::vector<std::string> Environment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string_view v = *e;
    if (!v.starts_with("VANTREL_BOARD=") && !v.starts_with("NO_COLOR=")) env.emplace_back(v);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// Runs a built program in the current directory, standard input from
// /dev/null, standard output to `out` (a file of the board by default).
Result RunProgram(const std::vector<std::string>& argv, const std::string& out = "",
                  const std::vector<std::string>& extraEnv = {}) {
  const std::string outPath = out.empty() ? "../arguments-out" : out;
  const std::string errPath = "../arguments-err";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, outPath.c_str(), out.empty() ? O_WRONLY | O_CREAT | O_TRUNC : O_WRONLY, 0644);
  posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> args;
  const std::string bin = std::string(VANTREL_BIN_DIR) + "/" + argv[0];
  args.push_back(const_cast<char*>(bin.c_str()));
  for (size_t i = 1; i < argv.size(); ++i) args.push_back(const_cast<char*>(argv[i].c_str()));
  args.push_back(nullptr);
  const std::vector<std::string> env = Environment(extraEnv);
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  Result r;
  pid_t pid = 0;
  if (posix_spawn(&pid, args[0], &fa, nullptr, args.data(), envp.data()) == 0) {
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }
  posix_spawn_file_actions_destroy(&fa);
  if (out.empty()) {
    r.out = ReadText(outPath);
    std::filesystem::remove(outPath);  // only the file made here, never a given one such as /dev/full
  }
  r.err = ReadText(errPath);
  std::filesystem::remove(errPath);
  return r;
}

// The entries of the current directory.
std::vector<std::string> Entries() {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(".")) names.push_back(e.path().filename());
  return names;
}

// A board directory inside a scratch directory, so that the output files
// stay out of the directory under test.
struct EmptyDir {
  TempBoard scratch{false};
  EmptyDir() {
    std::filesystem::create_directory("board");
    std::filesystem::current_path("board");
  }
};

const char* const kPrograms[] = {"protocol-editor", "level-editor", "vantrel-make-board"};

TEST(Arguments, HelpAndVersionInAnEmptyDirectoryTouchNothing) {
  for (const char* prog : kPrograms) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--help"}, {"-h"}, {"--version"}, {"ignored", "--version"}, {"--version", "-h"}}) {
      SCOPED_TRACE(std::string(prog) + " " + testing::PrintToString(args));
      EmptyDir d;
      std::vector<std::string> argv = {prog};
      argv.insert(argv.end(), args.begin(), args.end());
      Result r = RunProgram(argv);
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err, "");
      if (args.back() != "--version" && args.size() == 1) {
        EXPECT_EQ(r.out.rfind(std::string("Usage: ") + prog + " ", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("--version"), std::string::npos) << r.out;
      } else {
        // The first of the two options given is the one answered.
        EXPECT_EQ(r.out, std::string(prog) + " (vantrel-console-tools) " VANTREL_VERSION "\n");
      }
      EXPECT_TRUE(Entries().empty()) << testing::PrintToString(Entries());
    }
  }
}

TEST(Arguments, EditorsRefuseWhatTheyDoNotTake) {
  struct Case {
    std::vector<std::string> args;
    std::string why;
  };
  const std::vector<Case> cases = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"-x"}, "unknown option '-x'"},
      {{"--Help"}, "unknown option '--Help'"},
      {{"--versions"}, "unknown option '--versions'"},
      {{"--board=x", "-V"}, "unknown option '-V'"},
      {{"help"}, "unexpected argument 'help'"},
      {{"."}, "unexpected argument '.'"},
      {{"--", "--board"}, "unexpected argument '--board'"},
      {{"--board", ".", "extra"}, "unexpected argument 'extra'"},
      {{"--board"}, "option '--board' needs a directory"},
      {{"--board="}, "option '--board' needs a directory"},
      {{"--board", ""}, "option '--board' needs a directory"},
      {{"--\x1b[2J"}, "unknown option '--?[2J'"},
  };
  for (const char* prog : {"protocol-editor", "level-editor"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(prog) + " " + testing::PrintToString(c.args));
      EmptyDir d;
      std::vector<std::string> argv = {prog};
      argv.insert(argv.end(), c.args.begin(), c.args.end());
      Result r = RunProgram(argv);
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, std::string(prog) + ": " + c.why + " (usage: " + prog + " [--board DIR] [-h | --help | --version])\n");
      EXPECT_TRUE(Entries().empty()) << testing::PrintToString(Entries());
    }
  }
}

TEST(Arguments, BoardThatIsNoneIsRefusedBeforeAnythingIsWritten) {
  struct Case {
    std::vector<std::string> args, env;
    std::string err;  // after "<program>: "
  };
  const std::vector<Case> cases = {
      {{"--board", "../missing"}, {}, "--board ../missing: no such directory"},
      {{"--board=../file"}, {}, "--board ../file: not a directory"},
      {{"--board", "../empty"}, {}, "--board ../empty: no vantrel.ini and no data directory there"},
      {{"--board", "../datafile"}, {}, "--board ../datafile: no vantrel.ini and no data directory there"},
      {{}, {"VANTREL_BOARD=../missing"}, "VANTREL_BOARD=../missing: no such directory"},
      // The option comes before the variable; an empty variable is none.
      {{"--board", "../empty"}, {"VANTREL_BOARD=../data-only"}, "--board ../empty: no vantrel.ini and no data directory there"},
      {{}, {"VANTREL_BOARD="}, "standard input is not a terminal"},
      // A board: the terminal is the next thing looked for.
      {{"--board", "../data-only"}, {}, "standard input is not a terminal"},
      {{"--board", "../ini-only/"}, {"VANTREL_BOARD=../missing"}, "standard input is not a terminal"},
  };
  for (const char* prog : {"protocol-editor", "level-editor"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(prog) + " " + testing::PrintToString(c.args) + " " + testing::PrintToString(c.env));
      EmptyDir d;
      for (const char* dir : {"../empty", "../data-only", "../data-only/data", "../ini-only", "../datafile"})
        std::filesystem::create_directory(dir);
      testing_support::WriteText("../file", "");
      testing_support::WriteText("../ini-only/vantrel.ini", "[Paths]\n");
      testing_support::WriteText("../datafile/data", "");
      std::vector<std::string> argv = {prog};
      argv.insert(argv.end(), c.args.begin(), c.args.end());
      Result r = RunProgram(argv, "", c.env);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, std::string(prog) + ": " + c.err + "\n");
      EXPECT_TRUE(Entries().empty()) << testing::PrintToString(Entries());
      EXPECT_EQ(testing_support::ReadText("../ini-only/vantrel.ini"), "[Paths]\n");
      EXPECT_TRUE(std::filesystem::is_empty("../empty"));
      EXPECT_TRUE(std::filesystem::is_empty("../data-only/data"));
      EXPECT_FALSE(testing_support::Exists("../data-only/vantrel.ini"));
    }
  }
}

TEST(Arguments, AnswerThatCannotBeWrittenIsAFailure) {
  for (const char* prog : kPrograms) {
    for (const char* arg : {"--help", "--version"}) {
      SCOPED_TRACE(std::string(prog) + " " + arg);
      EmptyDir d;
      Result r = RunProgram({prog, arg}, "/dev/full");
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, std::string(prog) + ": cannot write to standard output: No space left on device\n");
    }
  }
}

TEST(Arguments, SampleBoardRefusesAnOptionForADirectory) {
  testing_support::ForEachCase({"--help-me", "--bogus", "-x", "-", "--"}, [&](const char* arg) {
    EmptyDir d;
    Result r = RunProgram({"vantrel-make-board", arg});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("looks like an option"), std::string::npos) << r.err;
    EXPECT_TRUE(Entries().empty()) << testing::PrintToString(Entries());
  });
  // Written as a path, the same name is a directory.
  EmptyDir d;
  Result r = RunProgram({"vantrel-make-board", "./-x"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(testing_support::Exists("-x/vantrel.ini"));
  EXPECT_TRUE(testing_support::Exists("-x/data/levels.dat"));
}

// The sample board in a directory whose parents are missing: they are
// made, as the help says. With another program's DOSINI$$.$$$ in the way
// the INI file cannot be written: one line says so, status 1, no "ready".
TEST(Arguments, SampleBoardMakesParentsAndFailsWithoutItsIni) {
  {
    EmptyDir d;
    Result r = RunProgram({"vantrel-make-board", "ops/board"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(testing_support::Exists("ops/board/vantrel.ini"));
    EXPECT_TRUE(testing_support::Exists("ops/board/data/protocol.dat"));
  }
  EmptyDir d;
  std::filesystem::create_directory("b");
  testing_support::WriteText("b/DOSINI$$.$$$", "theirs");
  // It waits for the other program's rewrite first: 0.2 s here, not 2 s.
  testing_support::ScopedEnv shortWait("VANTREL_INI_WAIT", "0.2");
  Result r = RunProgram({"vantrel-make-board", "b"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_NE(r.err.find("vantrel.ini was not written: DOSINI$$.$$$ is another program's"), std::string::npos) << r.err;
  EXPECT_FALSE(testing_support::Exists("b/vantrel.ini"));
  EXPECT_EQ(testing_support::ReadText("b/DOSINI$$.$$$"), "theirs");
}

}  // namespace
