// SPDX-License-Identifier: MIT
// vantrel-dat edit with a shell command as the operator's editor: the text
// imported or kept with the reason, and a signal while the editor runs.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "level-editor/level_record.h"
#include "protocol-editor/program.h"
#include "support/cases.h"
#include "support/vantrel_dat_samples.h"

namespace {

using namespace datrun;

// ---- edit ----------------------------------------------------------------------

// The operator's editor in a test: a shell command (run as git runs
// $EDITOR) on a board whose temporary texts go to "tmp dir" (a blank in
// the name: the file name must reach the editor as one argument).
struct EditRun {
  const char* what;
  const char* visual;  // "" for none
  const char* editor;
  std::vector<std::string> flags;
  int status;
  bool changes;        // the data file changed as the edit of level 10 says
  const char* err;     // how the standard error begins
  bool kept;           // the text is kept in tmp/
};

// Sets VISUAL and EDITOR for one run; puts them back.
struct EditorEnv {
  std::string visual, editor, tmpdir;
  bool hadVisual, hadEditor, hadTmpdir;
  EditorEnv(const char* v, const char* e, const std::string& tmp) {
    const char* old = std::getenv("VISUAL");
    hadVisual = old, visual = old ? old : "";
    old = std::getenv("EDITOR");
    hadEditor = old, editor = old ? old : "";
    old = std::getenv("TMPDIR");
    hadTmpdir = old, tmpdir = old ? old : "";
    *v ? setenv("VISUAL", v, 1) : unsetenv("VISUAL");
    setenv("EDITOR", e, 1);
    setenv("TMPDIR", tmp.c_str(), 1);
  }
  ~EditorEnv() {
    hadVisual ? setenv("VISUAL", visual.c_str(), 1) : unsetenv("VISUAL");
    hadEditor ? setenv("EDITOR", editor.c_str(), 1) : unsetenv("EDITOR");
    hadTmpdir ? setenv("TMPDIR", tmpdir.c_str(), 1) : unsetenv("TMPDIR");
  }
};

TEST(DatEdit, TheEditedTextIsImportedOrKeptWithTheReason) {
  TempBoard board(false);
  ASSERT_EQ(mkdir("tmp dir", 0755), 0);
  ASSERT_NE(std::freopen("/dev/null", "r", stdin), nullptr);  // no terminal to ask on
  const char* kTo25 = "sed -i '/^number = 10$/,/^max_dls/s/^max_dls = .*/max_dls = 25/'";
  const char* kTo99999 = "sed -i '/^number = 10$/,/^max_dls/s/^max_dls = .*/max_dls = 99999/'";
  const EditRun runs[] = {
      {"one field changed", "", kTo25, {}, 0, true, "vantrel-dat: 1 field changed in 1 record, 0 removed, 0 added\n", false},
      {"VISUAL before EDITOR", kTo25, "false", {}, 0, true, "vantrel-dat: 1 field changed", false},
      {"nothing changed", "", "sh -c 'sleep 1.1' sh", {}, 0, false, "vantrel-dat: no change; levels.dat was not written\n", false},
      // An editor that returns before the operator could type (one that
      // goes to the background) is told apart from one that saved nothing.
      {"the editor returns at once", "", "true", {}, 0, false,
       "vantrel-dat: the editor returned at once without a change; if it runs in the background, give it its wait "
       "option (gvim -f, code --wait); levels.dat was not written\n",
       false},
      {"the text's directory is private", "",
       "sh -c 'stat -c %a \"${1%/*}\" > \"$0\"; sed -i \"/^number = 10$/,/^max_dls/s/^max_dls = .*/max_dls = 25/\" "
       "\"$1\"' \"$PWD/dir-mode\"",
       {}, 0, true, "vantrel-dat: 1 field changed", false},
      // A text the editor removed is never named as kept.
      {"the editor removes the text and fails", "", "sh -c 'rm \"$1\"; exit 3' sh", {}, 1, false,
       "vantrel-dat: the editor (sh -c 'rm \"$1\"; exit 3' sh) ended with status 3; levels.dat was not changed; the "
       "editor left no text\n",
       false},
      {"the editor removes the text", "", "sh -c 'rm \"$1\"' sh", {}, 1, false, "vantrel-dat: ", false},
      {"only a comment added", "", "sed -i '1a # a note'", {}, 0, false, "vantrel-dat: no change", false},
      {"an error left", "", kTo99999, {}, 1, false, "TEMP:", true},
      {"the editor fails", "", "false", {}, 1, false,
       "vantrel-dat: the editor (false) ended with status 1; levels.dat was not changed; the text is kept in TEMP\n",
       true},
      {"the editor is missing", "", "no-such-editor-here", {}, 1, false, "vantrel-dat: the editor (no-such-editor-here) ended with status 127", true},
      {"the file emptied", "", "sh -c ': > \"$1\"' sh", {}, 1, false, "TEMP:3:1: no [[level]] table", true},
      {"another program writes levels.dat meanwhile", "",
       "sh -c 'printf x | dd of=levels.dat bs=1 seek=5 conv=notrunc 2>/dev/null; sed -i s/^max_dls\\ =\\ 20$/max_dls\\ =\\ 21/ \"$1\"' sh",
       {}, 1, false,
       "vantrel-dat: levels.dat: it was changed by another program while the text was being edited; nothing changed; "
       "the text is kept in TEMP\n",
       true},
  };
  ASSERT_NO_FATAL_FAILURE(testing_support::ForEachCase(runs, [&](const EditRun& c) {
    Bytes before = SampleLevels();
    WriteFile("levels.dat", before);
    const std::string exported = Dat({"export", "levels.dat"}).out;
    Result r;
    {
      EditorEnv env(c.visual, c.editor, board.Dir() + "tmp dir");
      r = Dat({"edit", "levels.dat"});
    }
    EXPECT_EQ(r.status, c.status);
    // The kept text's name, as the message gives it: alone in a directory
    // of its own; nothing left when it is not kept.
    const std::string names = Listing("tmp dir");
    std::string temp;
    if (!names.empty()) {
      const std::string dir = board.Dir() + "tmp dir/" + names.substr(0, names.size() - 1);
      const std::string inside = Listing(dir);
      EXPECT_EQ(std::count(inside.begin(), inside.end(), '\n'), 1) << inside;
      temp = dir + "/" + inside.substr(0, inside.find('\n'));
      struct stat st {};
      EXPECT_EQ(stat(dir.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0700u);
    }
    EXPECT_EQ(!temp.empty(), c.kept) << names;
    std::string err = r.err;
    for (size_t at; !temp.empty() && (at = err.find(temp)) != std::string::npos;) err.replace(at, temp.size(), "TEMP");
    EXPECT_EQ(err.substr(0, std::strlen(c.err)), c.err) << r.err;
    Bytes want = before;
    if (c.changes) reinterpret_cast<TLevelRec*>(want.data() + 9 * 88)->MaxDLs.Set(25);
    if (std::string(c.what).rfind("another", 0) != 0) {
      EXPECT_EQ(ReadFile("levels.dat"), want);
    }
    if (c.kept) {
      EXPECT_NE(err.find("the text is kept in TEMP\n"), std::string::npos);
      std::string kept = ReadText(temp);
      if (c.status == 1 && std::string(c.editor) == kTo99999) {
        // The errors on top, each naming its line in the kept text.
        const std::string line = "max_dls = 99999";
        const size_t at = kept.find("\n" + line);
        ASSERT_NE(at, std::string::npos);
        const int lineNo = static_cast<int>(std::count(kept.begin(), kept.begin() + at + 1, '\n')) + 1;
        const std::string where = std::to_string(lineNo) + ":11: level 10 max_dls = 99999 is out of range 0 to 65535";
        EXPECT_EQ(err, "TEMP:" + where + "\nvantrel-dat: 1 error in the text; levels.dat was not changed; the text is "
                                         "kept in TEMP\n");
        EXPECT_EQ(kept.substr(0, kept.find('\n', kept.find('\n') + 1) + 1),
                  "#| vantrel-dat: 1 error (lines as in this file); the #| lines are removed when it is read\n"
                  "#| line " + std::to_string(lineNo) + ", column 11: level 10 max_dls = 99999 is out of range 0 to 65535\n");
      } else if (std::string(c.editor) == "false") {
        EXPECT_EQ(kept, exported);  // the text as the editor left it
      }
      EXPECT_EQ(std::system("rm -r 'tmp dir'/vantrel-dat-*"), 0);
    }
    if (std::string(c.what) == "the text's directory is private") {
      EXPECT_EQ(ReadText("dir-mode"), "700\n");
    }
    if (std::string(c.what) == "the editor removes the text") {
      EXPECT_NE(r.err.find("No such file or directory; levels.dat was not changed; the editor left no text\n"),
                std::string::npos);
    }
  }));

  // Protocols the text leaves out: refused without --allow-remove (no
  // terminal to ask on), removed with it.
  WriteFile("protocol.dat", SampleProtocols());
  WriteText("first-only.sh", "sed -i '0,/^\\[\\[protocol\\]\\]/b; /^\\[\\[protocol\\]\\]/,$d' \"$1\"\n");
  testing_support::ForEachCase({false, true}, [&](bool allow) {
    EditorEnv env("", ("sh " + board.Dir() + "first-only.sh").c_str(), board.Dir() + "tmp dir");
    std::vector<std::string> args = {"edit", "protocol.dat"};
    if (allow) args.push_back("--allow-remove");
    Result r = Dat(args);
    EXPECT_EQ(r.status, allow ? 0 : 1) << r.err;
    EXPECT_EQ(ReadFile("protocol.dat").size(), allow ? 424u : 5u * 424);
    if (!allow) {
      EXPECT_NE(r.err.find("vantrel-dat: the text removes 4 records (give --allow-remove to remove them); protocol.dat "
                           "was not changed; the text is kept in "),
                std::string::npos);
    }
    EXPECT_EQ(std::system("rm -rf 'tmp dir'/*"), 0);
  });
}

// SIGINT, SIGTERM or SIGHUP sent to vantrel-dat while the editor runs: it
// ends with the signal, the text gone, or named when it holds changes.
TEST(DatEdit, ASignalWhileTheEditorRunsEndsWithItAndLeavesNoText) {
  TempBoard board(false);
  WriteFile("levels.dat", SampleLevels());
  ASSERT_EQ(mkdir("tmp", 0755), 0);
  WriteText("ed.sh",
            "[ -n \"$CHANGE\" ] && sed -i 's/^max_dls = 20$/max_dls = 21/' \"$1\"\n"
            "echo $$ > editing.new && mv editing.new editing\n"
            "exec sleep 30\n");
  struct Case {
    int sig;
    bool change;
  };
  const Case cases[] = {{SIGINT, false}, {SIGTERM, false}, {SIGHUP, false}, {SIGTERM, true}};
  ASSERT_NO_FATAL_FAILURE(testing_support::ForEachCase(cases, &Case::sig, [&](const Case& c) {
    unlink("editing");
    // Its own file for each case: the shell of an editor killed below may
    // still write its "Killed" there later.
    const std::string errFile = "err-" + std::to_string(c.sig) + (c.change ? "-changed" : "");
    const pid_t pid = fork();
    if (pid == 0) {
      setenv("EDITOR", "sh ed.sh", 1);
      setenv("TMPDIR", (board.Dir() + "tmp").c_str(), 1);
      c.change ? setenv("CHANGE", "1", 1) : unsetenv("CHANGE");
      unsetenv("VISUAL");
      signal(SIGINT, SIG_DFL);
      const int fd = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 2);
      const std::string bin = std::string(VANTREL_BIN_DIR) + "/vantrel-dat";
      execl(bin.c_str(), "vantrel-dat", "edit", "levels.dat", static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_GT(pid, 0);
    for (int i = 0; i < 1000 && access("editing", F_OK) != 0; ++i) usleep(10000);
    const std::string editor = ReadText("editing");
    ASSERT_NE(editor, "");
    ASSERT_EQ(kill(pid, c.sig), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    const std::string err = ReadText(errFile);
    kill(std::stoi(editor), SIGKILL);  // should the signal not have reached it
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig) << status;
    EXPECT_EQ(ReadFile("levels.dat"), SampleLevels());
    if (!c.change) {
      EXPECT_EQ(Listing("tmp"), "");
      EXPECT_EQ(err, "");
    } else {
      const std::string dir = Listing("tmp");
      ASSERT_NE(dir, "");
      const std::string text = "tmp/" + dir.substr(0, dir.size() - 1) + "/levels.dat.toml";
      EXPECT_EQ(err, "vantrel-dat: ended by SIGTERM; levels.dat was not changed; the text is kept in " + board.Dir() +
                         text + "\n");
      EXPECT_NE(ReadText(text).find("\nmax_dls = 21\n"), std::string::npos);
      EXPECT_EQ(std::system("rm -r tmp/*"), 0);
    }
  }));
}

}  // namespace
