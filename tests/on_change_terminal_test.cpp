// SPDX-License-Identifier: MIT
// The additions for operators on the built editors in tmux: the on-change
// command (VANTREL_ON_CHANGE) after every command that changed a data file
// and after none other, run once the change is in the file and its lock
// released, never waited for and never on the screen; C copying a protocol;
// a stale list read again with Ctrl-L.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/board.h"
#include "support/level_tmux.h"
#include "support/protocol_fixture.h"
#include "support/tmux.h"

namespace {

using testing_support::BinPath;
using testing_support::Bytes;
using testing_support::ReadFile;
using testing_support::ReadText;
using testing_support::Tmux;

// An on-change command that records, per run, its argument, VANTREL_CHANGED,
// whether vantrel-dat could take the file's read lock (it waits for a
// writer's lock 2 s and then gives up) and the file as it was then (appended
// to seen.bin).
std::string RecordingHook() {
  return "cat \"$1\" >> seen.bin; "
         "if " + BinPath("vantrel-dat") + " export \"$1\" >/dev/null 2>&1; then l=unlocked; else l=locked; fi; "
         "printf '%s|%s|%s\\n' \"$1\" \"$VANTREL_CHANGED\" \"$l\" >> hook.log";
}

// A command that holds until the test lets it go (the file "go" appears in
// the board directory; 30 s at most), then runs `then`: whatever the editor
// does meanwhile, it does while the command still runs.
std::string HeldHook(const std::string& then) {
  return "i=0; while [ ! -e go ] && [ $i -lt 1500 ]; do sleep 0.02; i=$((i+1)); done; " + then;
}

std::vector<std::string> WithHook(const std::string& program, const std::string& hook) {
  return {"env", "VANTREL_ON_CHANGE=" + hook, BinPath(program)};
}

size_t Lines(const std::string& path) {
  const std::string text = ReadText(path);
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Polls until the file at path has n lines; false after 10 s.
bool WaitForLines(const std::string& path, size_t n) {
  for (int i = 0; i < 1000 && Lines(path) < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return Lines(path) == n;
}

// Types a list command and its numbers: "i", "d", "e" or "c" (which, then where).
void Command(Tmux& t, const std::string& key, const std::vector<int>& numbers) {
  t.SendText(key);
  for (size_t i = 0; i < numbers.size(); ++i) {
    const char* prompt = key == "i" || (key == "c" && i == 1) ? "Insert before base :"
                         : key == "d"                         ? "Delete base :"
                         : key == "e"                         ? "edit 1-"
                                                              : "copy 1-";
    ASSERT_TRUE(t.WaitForText(prompt));
    t.SendText(std::to_string(numbers[i]));
    t.SendKeys({"Enter"});
  }
}

void Quit(Tmux& t) {
  t.SendText("q");
  EXPECT_EQ(t.WaitForExit(), 0) << t.Capture();
}

Bytes Cat(const std::vector<Bytes>& parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

using namespace protofix;

// One line per command that changed protocol.dat (insert, delete, a changed
// write-back, copy), none for one that changed nothing (an unchanged edit,
// a refused insert); each run saw the file holding its change, and no lock.
TEST(OnChangeTerminal, ProtocolEditorRunsItAfterEachChange) {
  Board b(Join(Samples(3)));
  Tmux t(b.board.Dir(), WithHook("protocol-editor", RecordingHook()));
  const std::string log = b.board.Path("hook.log");
  ASSERT_TRUE(t.WaitForText("3:Proto 3"));
  std::vector<Bytes> states;
  auto changed = [&](const char* what) {
    SCOPED_TRACE(what);
    states.push_back(b.File());
    ASSERT_TRUE(WaitForLines(log, states.size())) << ReadText(log);
  };

  ASSERT_NO_FATAL_FAILURE(Command(t, "i", {1}));
  ASSERT_TRUE(t.WaitForText("4:Proto 3"));
  ASSERT_NO_FATAL_FAILURE(changed("insert"));
  ASSERT_NO_FATAL_FAILURE(Command(t, "e", {2}));  // unchanged: nothing written
  ASSERT_TRUE(t.WaitForText("A. Name           : Proto 1"));
  t.SendText("q");
  ASSERT_TRUE(t.WaitForText("4:Proto 3"));
  ASSERT_NO_FATAL_FAILURE(Command(t, "i", {9}));  // refused
  ASSERT_NO_FATAL_FAILURE(Command(t, "e", {2}));
  ASSERT_TRUE(t.WaitForText("F. Codes mean"));
  t.SendText("f");
  t.SendText("q");
  ASSERT_TRUE(t.WaitForText("4:Proto 3"));
  ASSERT_NO_FATAL_FAILURE(changed("changed write-back"));
  ASSERT_NO_FATAL_FAILURE(Command(t, "d", {1}));
  ASSERT_TRUE(t.WaitForNoText("4:Proto 3"));
  ASSERT_NO_FATAL_FAILURE(changed("delete"));
  ASSERT_NO_FATAL_FAILURE(Command(t, "c", {3, 1}));
  ASSERT_TRUE(t.WaitForText("4:Proto 3"));
  ASSERT_NO_FATAL_FAILURE(changed("copy"));
  Quit(t);

  EXPECT_EQ(ReadFile(b.board.Path("seen.bin")), Cat(states));
  const std::string line = b.dat + "|" + b.dat + "|unlocked\n";
  EXPECT_EQ(ReadText(log), line + line + line + line);
}

// The editor neither waits for the command nor lets its output reach the
// screen; a failure shows under the list at the next key.
TEST(OnChangeTerminal, ProtocolEditorDoesNotWaitOrPrint) {
  // Holding: the next screens come while it holds, and the editor ends
  // while it still runs; it finishes on its own afterwards.
  {
    Board b(Join(Samples(3)));
    Tmux t(b.board.Dir(), WithHook("protocol-editor", HeldHook("echo done >> slow.log")));
    ASSERT_TRUE(t.WaitForText("3:Proto 3"));
    ASSERT_NO_FATAL_FAILURE(Command(t, "i", {1}));
    ASSERT_TRUE(t.WaitForText("4:Proto 3"));
    ASSERT_NO_FATAL_FAILURE(Command(t, "d", {1}));
    ASSERT_TRUE(t.WaitForNoText("4:Proto 3"));
    Quit(t);
    EXPECT_EQ(Lines(b.board.Path("slow.log")), 0u) << "the editor waited for the command";
    testing_support::WriteText(b.board.Path("go"), "");
    EXPECT_TRUE(WaitForLines(b.board.Path("slow.log"), 2));
  }
  // Printing: the pane is the one an editor without the command shows.
  {
    Board b(Join(Samples(3))), quiet(Join(Samples(3)));
    Tmux t(b.board.Dir(), WithHook("protocol-editor",
                                   "echo NOISE; echo NOISE >&2; printf '\\033[2J\\033[HNOISE'; echo >> printed.log"));
    Tmux q(quiet.board.Dir(), {BinPath("protocol-editor")});
    for (Tmux* p : {&t, &q}) {
      ASSERT_TRUE(p->WaitForText("3:Proto 3"));
      ASSERT_NO_FATAL_FAILURE(Command(*p, "i", {2}));
      ASSERT_TRUE(p->WaitForText("4:Proto 3"));
    }
    ASSERT_TRUE(WaitForLines(b.board.Path("printed.log"), 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // what it printed would have arrived
    EXPECT_EQ(t.CaptureColour(), q.CaptureColour());
    EXPECT_EQ(t.Capture().find("NOISE"), std::string::npos);
    Quit(t);
    Quit(q);
  }
  // Failing: "on-change command failed: status 3" under the list.
  {
    Board b(Join(Samples(3)));
    Tmux t(b.board.Dir(), WithHook("protocol-editor", "echo >> ran.log; exit 3"));
    ASSERT_TRUE(t.WaitForText("3:Proto 3"));
    ASSERT_NO_FATAL_FAILURE(Command(t, "i", {1}));
    ASSERT_TRUE(t.WaitForText("4:Proto 3"));
    ASSERT_TRUE(WaitForLines(b.board.Path("ran.log"), 1));
    bool shown = false;
    for (int i = 0; i < 20 && !shown; ++i) {
      t.SendKeys({"Enter"});  // a key the list does nothing with
      shown = t.WaitForText("on-change command failed: status 3", 250);
    }
    EXPECT_TRUE(shown) << t.Capture();
    Quit(t);
  }
}

// The level editor: a save that wrote runs the command, one that found
// nothing to write does not; the run sees the saved file, unlocked. A
// failing command is told on the menu's message row; a sleeping one does
// not hold up the menu.
TEST(OnChangeTerminal, LevelEditorRunsItAfterASaveThatWrote) {
  const Bytes start = levelfix::Pattern(levelfix::kFull, 7);
  levelfix::Board b(start);
  const std::string log = b.board.Path("hook.log");
  {
    Tmux t(b.board.Dir(), WithHook("level-editor", RecordingHook()));
    ASSERT_NO_FATAL_FAILURE(leveltmux::EditDescription(t, 3, "Hooked"));
    t.SendKeys({"Down", "Enter"});  // save
    ASSERT_TRUE(WaitForLines(log, 1)) << ReadText(log);
    EXPECT_EQ(ReadFile(b.board.Path("seen.bin")), b.File());
    EXPECT_NE(b.File(), start);
    t.SendKeys({"Enter"});  // save again: nothing to write
    t.SendKeys({"Down", "Enter"});
    EXPECT_EQ(t.WaitForExit(), 0) << t.Capture();
    EXPECT_EQ(ReadText(log), b.dat + "|" + b.dat + "|unlocked\n");
  }
  {
    Tmux t(b.board.Dir(), WithHook("level-editor", HeldHook("echo >> slow.log; exit 3")));
    ASSERT_NO_FATAL_FAILURE(leveltmux::EditDescription(t, 4, "Slow"));
    t.SendKeys({"Down", "Enter"});  // save
    t.SendKeys({"Up", "Enter"});    // the edit screen comes while the command holds
    ASSERT_TRUE(t.WaitForText("Command :"));
    EXPECT_EQ(Lines(b.board.Path("slow.log")), 0u) << "the editor waited for the command";
    t.SendText("q");
    testing_support::WriteText(b.board.Path("go"), "");
    ASSERT_TRUE(WaitForLines(b.board.Path("slow.log"), 1));
    bool shown = false;
    for (int i = 0; i < 20 && !shown; ++i) {
      t.SendKeys({"Down", "Up"});
      shown = t.WaitForText("on-change command failed: status 3", 250);
    }
    EXPECT_TRUE(shown) << t.Capture();
    t.SendKeys({"Down", "Down", "Enter"});
    EXPECT_EQ(t.WaitForExit(), 0) << t.Capture();
  }
}

// C at the list: the copy is the source's bytes, inserted where asked, with
// one backup; the source stays; an editor running beside it lists the copy.
TEST(OnChangeTerminal, CopyOfAProtocol) {
  const std::vector<TProtRec> three = Samples(3);
  Board b(Join(three));
  Tmux t(b.board.Dir(), {BinPath("protocol-editor")}), o(b.board.Dir(), {BinPath("protocol-editor")});
  ASSERT_TRUE(t.WaitForText("3:Proto 3"));
  ASSERT_TRUE(o.WaitForText("3:Proto 3"));
  ASSERT_NO_FATAL_FAILURE(Command(t, "c", {2, 1}));
  ASSERT_TRUE(t.WaitForText("4:Proto 3"));
  EXPECT_EQ(b.File(), Join({three[1], three[0], three[1], three[2]}));
  EXPECT_EQ(ReadFile(b.dat + ".~1~"), Join(three));
  EXPECT_FALSE(testing_support::Exists(b.dat + ".~2~"));
  // Refused: a source past the end, then a place past the end.
  ASSERT_NO_FATAL_FAILURE(Command(t, "c", {9}));
  ASSERT_NO_FATAL_FAILURE(Command(t, "c", {1, 9}));
  ASSERT_TRUE(t.WaitForText("4:Proto 3"));
  EXPECT_EQ(b.File(), Join({three[1], three[0], three[1], three[2]}));
  // The other editor lists it at its next listing (after a command).
  ASSERT_NO_FATAL_FAILURE(Command(o, "i", {9}));
  EXPECT_TRUE(o.WaitForText("1:Proto 2\n2:Proto 1\n3:Proto 2\n4:Proto 3"));
  Quit(t);
  Quit(o);
}

// Started while another program holds protocol.dat's write lock: the list
// says it may be stale and how to read it again; Ctrl-L while the lock is
// still held keeps the line, once the lock is gone reads the list anew.
TEST(OnChangeTerminal, StaleListReadAgainWithCtrlL) {
  Board b(Join(Samples(3)));
  testing_support::HeldLock lock(b.dat, true);
  ASSERT_TRUE(lock.Held());
  Tmux t(b.board.Dir(), {BinPath("protocol-editor")});
  ASSERT_TRUE(t.WaitForText("the list may be stale: protocol.dat is locked by another program; try again", 10000));
  EXPECT_TRUE(t.WaitForText("(press Ctrl-L to read it again)"));
  testing_support::WriteFile(b.dat, Join(Samples(4)));  // what the other program wrote
  ASSERT_NO_FATAL_FAILURE(Command(t, "e", {9}));       // refused: the line stays
  t.SendKeys({"C-l"});
  ASSERT_TRUE(t.WaitForText("waiting"));
  ASSERT_TRUE(t.WaitForText("(press Ctrl-L to read it again)", 10000));
  lock.Release();
  t.SendKeys({"C-l"});
  ASSERT_TRUE(t.WaitForText("4:Proto 4"));
  EXPECT_TRUE(t.WaitForNoText("may be stale"));
  Quit(t);
}

}  // namespace
