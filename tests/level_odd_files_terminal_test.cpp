// SPDX-License-Identifier: MIT
// The built level-editor against names that are not what they should be:
// levels.dat or vantrel.ini as a FIFO, a directory, a device or a socket;
// a levels.dat that cannot be read; a data path too long for a file name.
// Nothing may hang (each run has a time limit), the operator is told, and
// nothing is written.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/cases.h"
#include "support/level_fixture.h"
#include "support/tmux.h"

namespace {

using testing_support::Tmux;

std::string History(Tmux& t) { return t.Command({"capture-pane", "-p", "-J", "-S", "-"}); }

bool MakeSocket(const std::string& path) {
  int s = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  if (path.size() >= sizeof a.sun_path) return false;
  std::strcpy(a.sun_path, path.c_str());
  return bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;  // the socket stays open for the test
}

struct OddFile {
  const char* what;
  std::function<bool(const std::string&)> make;
  mode_t type;
};

const OddFile kOddFiles[] = {
    {"FIFO", [](const std::string& p) { return mkfifo(p.c_str(), 0666) == 0; }, S_IFIFO},
    {"directory", [](const std::string& p) { return mkdir(p.c_str(), 0777) == 0; }, S_IFDIR},
    {"link to /dev/zero", [](const std::string& p) { return symlink("/dev/zero", p.c_str()) == 0; }, S_IFCHR},
    {"socket", MakeSocket, S_IFSOCK},
};

mode_t TypeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

TEST(LevelOddFiles, LevelsDatThatIsNoFileEndsTheProgramWithAMessage) {
  ASSERT_NO_FATAL_FAILURE(testing_support::ForEachCase(kOddFiles, [&](const OddFile& odd) {
    levelfix::Board b;
    ASSERT_TRUE(odd.make(b.dat));
    Tmux t(b.board.Dir(), {testing_support::BinPath("level-editor")});
    EXPECT_EQ(t.WaitForExit(5000), 1) << History(t);
    EXPECT_NE(History(t).find("level-editor: " + b.dat + ": not a regular file"), std::string::npos) << History(t);
    EXPECT_EQ(t.SttyBefore(), t.SttyAfter());
    EXPECT_EQ(TypeOf(b.dat), odd.type);
  }));
}

// The INI file is read as one that cannot be opened: the defaults are used
// (the data directory beside the program), and it is never written.
TEST(LevelOddFiles, IniThatIsNoFileGivesTheDefaults) {
  ASSERT_NO_FATAL_FAILURE(testing_support::ForEachCase(kOddFiles, [&](const OddFile& odd) {
    levelfix::Board b(levelfix::Pattern(levelfix::kFull, 51));
    const std::string ini = b.board.Path("vantrel.ini");
    ASSERT_EQ(unlink(ini.c_str()), 0);
    ASSERT_TRUE(odd.make(ini));
    Tmux t(b.board.Dir(), {testing_support::BinPath("level-editor")});
    ASSERT_TRUE(t.WaitForText("quit")) << History(t);
    t.SendKeys({"Enter"});  // the table shown is the one in the default data directory
    EXPECT_TRUE(t.WaitForText("[  1/255]"));
    t.SendText("q");
    ASSERT_TRUE(t.WaitForText("edit levels"));
    t.SendKeys({"Up", "Enter"});
    EXPECT_EQ(t.WaitForExit(5000), 0) << History(t);
    EXPECT_EQ(TypeOf(ini), odd.type);
    EXPECT_FALSE(testing_support::Exists(b.board.Path("DOSINI$$.$$$")));
    EXPECT_EQ(b.File(), levelfix::Pattern(levelfix::kFull, 51));
  }));
}

// A levels.dat that is there but may not be read: never shown as an empty
// table (a save would write zeros over it); the program says so and ends.
TEST(LevelOddFiles, UnreadableLevelsDatEndsTheProgramWithAMessage) {
  levelfix::Board b(levelfix::Pattern(levelfix::kFull, 52));
  ASSERT_EQ(chmod(b.dat.c_str(), 0), 0);
  ASSERT_EQ(chmod(b.board.Dir().c_str(), 0777), 0);
  // Root reads any file: as root the program runs as user 65534.
  std::vector<std::string> argv = {testing_support::BinPath("level-editor")};
  if (geteuid() == 0) argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  Tmux t(b.board.Dir(), argv);
  EXPECT_EQ(t.WaitForExit(5000), 1) << History(t);
  EXPECT_NE(History(t).find("level-editor: " + b.dat + ": Permission denied"), std::string::npos) << History(t);
  EXPECT_EQ(t.SttyBefore(), t.SttyAfter());
  ASSERT_EQ(chmod(b.dat.c_str(), 0644), 0);
  EXPECT_EQ(b.File(), levelfix::Pattern(levelfix::kFull, 52));
}

// A data path of 250 characters: "levels.dat" after it makes a name longer
// than 255, which is refused, never cut to another file's name.
TEST(LevelOddFiles, DataPathTooLongIsRefusedAndNothingIsCreated) {
  testing_support::TempBoard board;
  std::string data = board.Dir();
  while (data.size() < 249) data += "d";
  data += "/";
  ASSERT_EQ(data.size(), 250u);
  const std::string ini = "[Paths]\nData=" + data + "\n\n[Toggles]\ndirectWrites=1\ncheckSnow=0\n\n";
  testing_support::WriteText(board.Path("vantrel.ini"), ini);
  Tmux t(board.Dir(), {testing_support::BinPath("level-editor")});
  EXPECT_EQ(t.WaitForExit(5000), 1) << History(t);
  EXPECT_NE(History(t).find("name too long (260 characters, at most 255)"), std::string::npos) << History(t);
  EXPECT_EQ(t.SttyBefore(), t.SttyAfter());
  EXPECT_EQ(testing_support::ReadText(board.Path("vantrel.ini")), ini);
  for (const char* name : {"data/levels.dat", "DOSINI$$.$$$"}) EXPECT_FALSE(testing_support::Exists(board.Path(name)));
  struct stat st {};
  EXPECT_NE(stat(data.substr(0, data.size() - 1).c_str(), &st), 0) << "the data directory was made";
}

}  // namespace
