// SPDX-License-Identifier: MIT
// A driver for terminal tests: runs a built program in a pane of a private
// tmux server, types keys, reads the screen, and reports how the program
// ended and what it left of the terminal's settings.
//
//   testing_support::Tmux t(board.Dir(), {testing_support::BinPath("console-probe")});
//   ASSERT_TRUE(t.WaitForText("ready>"));
//   t.SendKeys({"Up", "F1"});          // tmux key names
//   t.SendText("hello");               // literal text
//   t.SendHex("1b 5b 5b 41");          // raw bytes, as another terminal sends them
//   std::string screen = t.Capture();  // rows joined with '\n'
//   t.Signal(SIGTERM);
//   int status = t.WaitForExit();      // as the shell's $?: 128 + signal
//   EXPECT_EQ(t.SttyBefore(), t.SttyAfter());
//
// The program runs under a small sh wrapper that records `stty -g` of the
// pane's terminal before the program starts and after it ends, the
// program's pid and its exit status, in files of a private temporary
// directory; then it keeps the pane open, so that the screen and the cursor
// the program left stay readable. Each Tmux has its own server (tmux -L
// <unique name> -f /dev/null); the destructor kills that server only, and
// removes the files (with VANTREL_KEEP=1, a failed test's server and files
// stay, and their names are printed).
#pragma once

#include <string>
#include <vector>

namespace testing_support {

// Whether tmux is on PATH. Without it, every test of an executable that
// links this driver is skipped with that reason before it starts.
bool HaveTmux();
// Why this user cannot open a pseudo-terminal ("" when it can): a system may
// keep /dev/ptmx from unprivileged users. Without one, the tests of such an
// executable are skipped with that reason too.
std::string NoPtyReason();

// The path of a built program in the build tree (e.g. "protocol-editor").
std::string BinPath(const std::string& name);

// utime + stime of a process, in clock ticks (-1 when unreadable).
long CpuTicks(int pid);
// Whether a process has ended: it is gone, or a zombie not yet reaped (an
// orphan waits for init, which may take a second or two to reap it).
bool Ended(int pid);
// What a waiting process did over `seconds`: the clock ticks of CPU it used
// and the times it was scheduled (context switches of its threads). A
// process blocked in a read has neither; one that wakes from time to time
// (a poll with a timeout) shows its wake-ups even where each is too short to
// count as a tick, and one that spins shows its ticks.
struct Activity {
  long ticks = -1;
  long switches = -1;
};
Activity ActivityOver(int pid, double seconds);

class Tmux {
 public:
  // Starts argv[0] with its arguments in dir, in a cols x rows pane.
  Tmux(const std::string& dir, const std::vector<std::string>& argv, int cols = 80, int rows = 25);
  ~Tmux();
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  // Typing. Keys are tmux key names ("Up", "F1", "C-l", "Escape", "Enter",
  // "BSpace", "DC", "Home", "NPage" ...); text goes as it is; hex is
  // space-separated byte values ("1b 5b 41"), sent exactly.
  void SendKeys(const std::vector<std::string>& keys);
  void SendText(const std::string& text);
  void SendHex(const std::string& hex);

  // The screen: plain text, or with colours as SGR sequences (-e). Rows are
  // joined with '\n', trailing blanks cut by tmux.
  std::string Capture();
  std::string CaptureColour();
  // The pane's cursor, from 1.
  int CursorX();
  int CursorY();
  // A tmux format expanded for the pane ("#{pane_title}", "#{cursor_flag}").
  std::string Format(const std::string& format);

  // Polls the screen (plain) until it contains text; false after timeoutMs.
  bool WaitForText(const std::string& text, int timeoutMs = 5000);
  // WaitForText that keeps every screen it saw in seen, the last one
  // included, for what must never show on the way.
  bool WaitForTextSeeing(const std::string& text, int timeoutMs, std::vector<std::string>& seen);
  // Polls until the screen no longer contains text.
  bool WaitForNoText(const std::string& text, int timeoutMs = 5000);
  // The message that console::WriteMessage wrote from row y (from 1) down,
  // its rows joined into one line (see JoinWrapped).
  std::string RowsFrom(int y);
  // Polls until RowsFrom(y) contains text.
  bool WaitForMessage(const std::string& text, int y, int timeoutMs = 5000);

  // The program's pid, once it has started (0 if it did not within 5 s).
  int Pid();
  // Sends sig to the program (not to tmux or the wrapper).
  void Signal(int sig);
  // Waits for the program's end: its status as the shell reports it (exit
  // code, or 128 + signal), or -1 if it has not ended within timeoutMs.
  int WaitForExit(int timeoutMs = 10000);

  // `stty -g` of the pane's terminal before the program started and after
  // it ended (after: only once WaitForExit has returned a status).
  std::string SttyBefore();
  std::string SttyAfter();

  // Resizes the pane's window (the program gets SIGWINCH).
  void Resize(int cols, int rows);

  // Closes the pane as a dropped connection would: the program's terminal
  // goes away (the status files are not written then).
  void KillPane();

  // Runs a tmux command on this server, returning its standard output.
  std::string Command(const std::vector<std::string>& args);

 private:
  // Prints the pane when a wait runs out, so that every failing wait shows
  // what the program had on screen.
  void ShowTimeout(const std::string& what, const std::string& text, int timeoutMs);

  std::string socket_;  // tmux -L name
  std::string files_;   // the wrapper's files, ends in "/"
  std::string target_;  // the pane
  int cols_;            // the pane's width
};

// One step of a scripted session: literal text, then tmux key names; then
// a wait until `shows` is on the screen and `gone` is not (either may be
// empty).
struct Step {
  std::string text;
  std::vector<std::string> keys;
  std::string shows;
  std::string gone;
};

// Sends each step and waits for what it should show; false, with a failure
// (the wait has printed the pane), at the first step that does not get there.
bool Walk(Tmux& t, const std::vector<Step>& steps);

}  // namespace testing_support
