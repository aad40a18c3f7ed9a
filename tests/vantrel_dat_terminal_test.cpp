// SPDX-License-Identifier: MIT
// vantrel-dat and a built editor on one board at once: an import while the
// editor is open is, to the editor, a change made by another program: seen
// and kept, never silently undone. And vantrel-dat edit on a real terminal,
// where it asks.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "level-editor/program.h"
#include "support/cases.h"
#include "support/board.h"
#include "support/level_fixture.h"
#include "support/level_tmux.h"
#include "support/protocol_fixture.h"
#include "support/tmux.h"

namespace {

using testing_support::Bytes;
using testing_support::Tmux;

// Runs the built vantrel-dat in dir with the arguments; its exit status.
int Dat(const std::string& dir, const std::string& args) {
  const std::string command =
      "cd '" + dir + "' && '" + testing_support::BinPath("vantrel-dat") + "' " + args + " > /dev/null";
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(DatWithProtocolEditor, AnImportWhileTheListIsShownIsSeenBeforeTheNextCommand) {
  const std::vector<protofix::TProtRec> recs = protofix::Samples(3);
  protofix::Board board(protofix::Join(recs));
  Tmux t(board.board.Dir(), {testing_support::BinPath("protocol-editor")});
  ASSERT_TRUE(t.WaitForText("3:Proto 3"));

  // vantrel-dat renames protocol 2; the editor then deletes record 1.
  const std::string dir = board.board.Dir();
  ASSERT_EQ(Dat(dir, "export data/protocol.dat -o out.toml"), 0);
  std::string text = testing_support::ReadText(dir + "out.toml");
  text.replace(text.find("name = \"Proto 2\""), 16, "name = \"Imported\"");
  testing_support::WriteText(dir + "in.toml", text);
  ASSERT_EQ(Dat(dir, "import in.toml data/protocol.dat"), 0);
  std::vector<protofix::TProtRec> imported = recs;
  imported[1].Name.Set("Imported");
  ASSERT_EQ(board.File(), protofix::Join(imported));

  t.SendText("d");
  ASSERT_TRUE(t.WaitForText("Delete base :"));
  t.SendText("1");
  t.SendKeys({"Enter"});
  EXPECT_TRUE(t.WaitForText("protocol.dat was changed by another program; nothing was done"));
  EXPECT_TRUE(t.WaitForText("2:Imported"));
  EXPECT_EQ(board.File(), protofix::Join(imported));
  t.SendText("q");
  EXPECT_EQ(t.WaitForExit(), 0);
}

Bytes WithMaxDLs(Bytes table, int k, uint16_t value) {
  const size_t at = static_cast<size_t>(k - 1) * levelfix::kRec;
  TLevelRec r = levelfix::FromImage(table, at);
  r.MaxDLs.Set(value);
  Bytes one = levelfix::Image(r);
  std::copy(one.begin(), one.end(), table.begin() + static_cast<long>(at));
  return table;
}

TEST(DatWithLevelEditor, AnImportWhileTheEditorIsOpenIsKeptOrAskedAboutBySave) {
  levelfix::Board board;
  ASSERT_TRUE(leveledit::WriteSampleFile(board.dat));
  const Bytes loaded = board.File();
  Tmux t(board.board.Dir(), {testing_support::BinPath("level-editor")});
  ASSERT_NO_FATAL_FAILURE(leveltmux::EditDescription(t, 1, "Edited here"));
  ASSERT_NO_FATAL_FAILURE(leveltmux::EditDescription(t, 10, "Also here"));

  // Meanwhile vantrel-dat changes level 10 (changed in the editor too) and
  // level 20 (not changed there).
  const std::string dir = board.board.Dir();
  testing_support::WriteText(dir + "in.toml",
                             "[[level]]\nnumber = 10\ndescription = \"Imported\"\n\n"
                             "[[level]]\nnumber = 20\nmax_dls = 77\n");
  ASSERT_EQ(Dat(dir, "import in.toml data/levels.dat"), 0);
  const Bytes imported = WithMaxDLs(leveltmux::WithDescription(loaded, 10, "Imported"), 20, 77);
  ASSERT_EQ(board.File(), imported);

  // The save asks about level 10 alone; n keeps the import's version.
  t.SendKeys({"Down", "Enter"});
  const std::string question = "level 10 was also changed by another program: overwrite it? (y/N)";
  const std::vector<testing_support::Step> keepMine = {
    {"", {}, question, ""},
    {"n", {}, "", question},
    // The editor now shows the imported level 20.
    {"", {"Up", "Enter"}, "Command :", ""},
    {"j", {}, "Jump to which level?", ""},
    {"20", {"Enter"}, "8] Max daily D/Ls    :77", ""},
    {"q", {}, "edit levels", ""},
    {"", {"Down", "Down", "Enter"}, "", ""},
  };
  ASSERT_TRUE(testing_support::Walk(t, keepMine));
  EXPECT_EQ(t.WaitForExit(), 0) << t.Capture();

  EXPECT_EQ(board.File(), leveltmux::WithDescription(imported, 1, "Edited here"));
}

// vantrel-dat edit in a pane, with an editor script that leaves an error
// the first time, leaves it again the second and fixes it the third (when
// the errors are on top of the text, once, under a fresh name); a Ctrl-C
// in the editor, which is the editor's own; and one that leaves protocols
// out, with the question about removing them.
TEST(DatEditOnATerminal, AnErrorIsEditedAgainAndTheFixedTextLands) {
  levelfix::Board board;
  ASSERT_TRUE(leveledit::WriteSampleFile(board.dat));
  const Bytes before = board.File();
  const std::string dir = board.board.Dir();
  testing_support::WriteText(dir + "ed.sh",
                             "n=$(($(cat passes 2>/dev/null || echo 0) + 1)); echo $n > passes\n"
                             "echo \"$1\" >> names\n"
                             "grep -c '^#|' \"$1\" >> marks\n"
                             "case $n in\n"
                             "  1) sed -i '/^number = 10$/,/^max_dls/s/^max_dls = .*/max_dls = 99999/' \"$1\" ;;\n"
                             "  2) head -1 \"$1\" > seen-on-top ;;\n"
                             "  3) sed -i 's/^max_dls = 99999$/max_dls = 25/' \"$1\" ;;\n"
                             "esac\n");
  Tmux t(dir, {"/usr/bin/env", "EDITOR=sh " + dir + "ed.sh", "TMPDIR=" + dir,
               testing_support::BinPath("vantrel-dat"), "edit", "data/levels.dat"},
         200);
  ASSERT_TRUE(t.WaitForText("level 10 max_dls = 99999 is out of range 0 to 65535"));
  ASSERT_TRUE(t.WaitForText("vantrel-dat: 1 error in the text; edit it again? (Y/n)"));
  EXPECT_EQ(board.File(), before);
  t.SendKeys({"Enter"});
  // The second text, left with its error: asked again.
  const std::string question = "vantrel-dat: 1 error in the text; edit it again? (Y/n)";
  auto asked = [&] {
    const std::string screen = t.Capture();
    size_t n = 0;
    for (size_t at = screen.find(question); at != std::string::npos; at = screen.find(question, at + 1)) ++n;
    return n;
  };
  for (int i = 0; i < 1000 && asked() < 2; ++i) usleep(10000);
  ASSERT_EQ(asked(), 2u) << t.Capture();
  t.SendKeys({"Enter"});
  ASSERT_TRUE(t.WaitForText("vantrel-dat: 1 field changed in 1 record, 0 removed, 0 added"));
  EXPECT_EQ(t.WaitForExit(), 0) << t.Capture();
  EXPECT_EQ(board.File(), WithMaxDLs(before, 10, 25));
  EXPECT_EQ(testing_support::ReadText(dir + "seen-on-top").substr(0, 15), "#| vantrel-dat:");
  // The error lines once on top of each reopened text, never piled up.
  EXPECT_EQ(testing_support::ReadText(dir + "marks"), "0\n2\n2\n");
  // Each text under a name of its own, in one directory.
  const std::string names = testing_support::ReadText(dir + "names");
  std::vector<std::string> each;
  for (size_t at = 0; at < names.size(); at = names.find('\n', at) + 1)
    each.push_back(names.substr(at, names.find('\n', at) - at));
  ASSERT_EQ(each.size(), 3u) << names;
  EXPECT_NE(each[0], each[1]);
  EXPECT_NE(each[1], each[2]);
  EXPECT_EQ(each[0].substr(0, each[0].rfind('/')), each[2].substr(0, each[2].rfind('/')));
  EXPECT_NE(access(each[0].substr(0, each[0].rfind('/')).c_str(), F_OK), 0);  // gone after the import

  // Ctrl-C in the editor (one that takes it) is the editor's, not an end.
  testing_support::WriteText(dir + "slow.sh",
                             "trap '' INT\n"
                             ": > editing\n"
                             "sleep 1\n"
                             "sed -i '/^number = 10$/,/^max_dls/s/^max_dls = .*/max_dls = 26/' \"$1\"\n");
  {
    Tmux c(dir, {"/usr/bin/env", "EDITOR=sh " + dir + "slow.sh", "TMPDIR=" + dir,
                 testing_support::BinPath("vantrel-dat"), "edit", "data/levels.dat"},
           200);
    for (int i = 0; i < 500 && access((dir + "editing").c_str(), F_OK) != 0; ++i) usleep(10000);
    c.SendKeys({"C-c"});
    ASSERT_TRUE(c.WaitForText("vantrel-dat: 1 field changed in 1 record, 0 removed, 0 added")) << c.Capture();
    EXPECT_EQ(board.File(), WithMaxDLs(before, 10, 26));  // (the pane's own wrapper took the Ctrl-C)
  }

  // Four of five protocols left out: asked, n keeps the file and the text.
  const std::vector<protofix::TProtRec> recs = protofix::Samples(5);
  testing_support::WriteFile(dir + "data/protocol.dat", protofix::Join(recs));
  testing_support::WriteText(dir + "cut.sh", "sed -i '0,/^\\[\\[protocol\\]\\]/b; /^\\[\\[protocol\\]\\]/,$d' \"$1\"\n");
  // A bare Enter is no.
  ASSERT_NO_FATAL_FAILURE(testing_support::ForEachCase({"n", "", "y"}, [&](const char* answer) {
    Tmux p(dir, {"/usr/bin/env", "EDITOR=sh " + dir + "cut.sh", "TMPDIR=" + dir,
                 testing_support::BinPath("vantrel-dat"), "edit", "data/protocol.dat"},
           200);
    ASSERT_TRUE(p.WaitForText("vantrel-dat: the text removes 4 records: remove them? (y/N)"));
    EXPECT_TRUE(p.WaitForText("protocol 5: removed (name \"Proto 5\")"));
    if (*answer) p.SendText(answer);
    p.SendKeys({"Enter"});
    EXPECT_EQ(p.WaitForExit(), *answer == 'y' ? 0 : 1) << p.Capture();
    EXPECT_EQ(testing_support::ReadFile(dir + "data/protocol.dat").size(), (*answer == 'y' ? 1u : 5u) * 424);
    if (*answer != 'y') {
      EXPECT_TRUE(p.WaitForText("protocol.dat was not changed; the text is kept in"));
    }
  }));
}

}  // namespace
