// vantrel-dat and a built editor on one board at once: an import while the
// editor is open is, to the editor, a change made by another program: seen
// and kept, never silently undone.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "protocol_fixture.h"
#include "support/board.h"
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
  ASSERT_TRUE(t.WaitForText("3:Proto 3")) << t.Capture();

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
  ASSERT_TRUE(t.WaitForText("Delete base :")) << t.Capture();
  t.SendText("1");
  t.SendKeys({"Enter"});
  EXPECT_TRUE(t.WaitForText("protocol.dat was changed by another program; nothing was done")) << t.Capture();
  EXPECT_TRUE(t.WaitForText("2:Imported")) << t.Capture();
  EXPECT_EQ(board.File(), protofix::Join(imported));
  t.SendText("q");
  EXPECT_EQ(t.WaitForExit(), 0);
}

}  // namespace
