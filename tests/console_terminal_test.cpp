// SPDX-License-Identifier: MIT
// The console on a real terminal: the probe program (tests/probe) in tmux.
// Keys as tmux and other terminals send them, colours and glyphs on the
// screen, repaints, and the terminal left as it was found on every way out.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "support/board.h"
#include "support/cases.h"
#include "support/terminal_screens.h"
#include "support/tmux.h"

namespace {

using testing_support::BinPath;
using testing_support::TempBoard;
using testing_support::Tmux;

// The probe in a pane; it logs each key it reads as its PC bytes.
struct Probe {
  explicit Probe(std::vector<std::string> argv = {}, int cols = 80, int rows = 25)
      : tmux(dir.Dir(), argv.empty() ? std::vector<std::string>{BinPath("console-probe"), dir.Path("keys.log")} : argv,
             cols, rows) {}

  TempBoard dir{false};
  Tmux tmux;

  std::vector<std::string> Keys() {
    std::ifstream in(dir.Path("keys.log"));
    std::vector<std::string> keys;
    for (std::string line; std::getline(in, line);) keys.push_back(line);
    return keys;
  }

  // Waits until the probe has logged n keys in all; returns the log.
  std::vector<std::string> WaitForKeys(size_t n) {
    std::vector<std::string> keys;
    for (int i = 0; i < 250 && (keys = Keys()).size() < n; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return keys;
  }

  // The keys logged after typing: send, then wait for `count` new ones.
  template <typename Send>
  std::vector<std::string> Type(Send send, size_t count) {
    size_t before = Keys().size();
    send();
    auto keys = WaitForKeys(before + count);
    return std::vector<std::string>(keys.begin() + std::min(before, keys.size()), keys.end());
  }

  std::string Row(int y) {
    std::istringstream in(tmux.Capture());
    std::string line;
    for (int i = 0; i < y && std::getline(in, line); ++i) {
    }
    return line;
  }
};

using Keys = std::vector<std::string>;

TEST(ConsoleTerminal, KeysAsTmuxSendsThem) {
  Probe p;
  ASSERT_TRUE(p.tmux.WaitForText("ready>")) << p.tmux.Capture();
  const std::pair<std::string, std::string> cases[] = {
      {"Up", "0 72"},     {"Down", "0 80"},    {"Left", "0 75"},   {"Right", "0 77"},
      {"Home", "0 71"},   {"End", "0 79"},     {"IC", "0 82"},     {"DC", "0 83"},
      {"PPage", "0 73"},  {"NPage", "0 81"},   {"F1", "0 59"},     {"F2", "0 60"},
      {"F4", "0 62"},     {"F5", "0 63"},      {"F10", "0 68"},    {"F11", "0 133"},
      {"F12", "0 134"},   {"C-Up", "0 72"},    {"S-Left", "0 75"}, {"M-Right", "0 77"},
      {"C-Home", "0 71"}, {"S-End", "0 79"},   {"C-DC", "0 83"},   {"C-NPage", "0 81"},
      {"S-F1", "0 59"},   {"C-F5", "0 63"},    {"M-F12", "0 134"}, {"BTab", "0 15"},
      {"BSpace", "8"},    {"Enter", "13"},     {"Tab", "9"},       {"C-y", "25"},
      {"a", "97"},        {"Z", "90"},
  };
  for (const auto& [key, bytes] : cases) {
    const std::string& name = key;  // clang 14 cannot capture a structured binding in a lambda
    EXPECT_EQ(p.Type([&] { p.tmux.SendKeys({name}); }, 1), Keys{bytes}) << key;
  }
  // UTF-8 text arrives as CP437 bytes; characters CP437 lacks are dropped.
  EXPECT_EQ(p.Type([&] { p.tmux.SendText("\xc3\xa9\xe2\x82\xac\xe2\x95\x94"); }, 2), (Keys{"130", "201"}));
  // Esc alone comes after its short wait; Esc then a letter gives both.
  EXPECT_EQ(p.Type([&] { p.tmux.SendKeys({"Escape"}); }, 1), Keys{"27"});
  EXPECT_EQ(p.Type([&] { p.tmux.SendHex("1b 61"); }, 2), (Keys{"27", "97"}));
  EXPECT_EQ(p.Row(7), "key #" + std::to_string(p.Keys().size()) + ": 97");
}

TEST(ConsoleTerminal, OtherTerminalsSequencesAsRawBytes) {
  Probe p;
  ASSERT_TRUE(p.tmux.WaitForText("ready>"));
  const std::pair<std::string, std::string> cases[] = {
      {"1b 5b 5b 41", "0 59"},           // Linux console F1
      {"1b 5b 5b 45", "0 63"},           // Linux console F5
      {"1b 5b 31 7e", "0 71"},           // Linux console / tmux Home
      {"1b 5b 34 7e", "0 79"},           // End
      {"1b 4f 41", "0 72"},              // application cursor mode Up
      {"1b 4f 48", "0 71"},              // application cursor mode Home
      {"1b 5b 37 7e", "0 71"},           // rxvt Home
      {"1b 5b 38 24", "0 79"},           // rxvt Shift-End
      {"1b 5b 61", "0 72"},              // rxvt Shift-Up
      {"1b 4f 64", "0 75"},              // rxvt Ctrl-Left
      {"1b 5b 31 31 7e", "0 59"},        // rxvt / PuTTY F1
      {"1b 5b 32 35 7e", "0 61"},        // Shift-F3
      {"1b 5b 31 35 3b 35 7e", "0 63"},  // xterm Ctrl-F5
      {"1b 5b 31 3b 32 50", "0 59"},     // xterm Shift-F1
      {"1b 1b 5b 41", "0 72"},           // Alt-Up with an Esc prefix
      {"1b 5b 47", "0 76"},              // keypad 5
      {"7f", "8"},                       // Backspace as DEL
      {"0a", "13"},                      // Enter as LF
  };
  for (const auto& [hex, bytes] : cases) {
    const std::string& sent = hex;  // (clang 14: no structured binding in a lambda)
    EXPECT_EQ(p.Type([&] { p.tmux.SendHex(sent); }, 1), Keys{bytes}) << hex;
  }
  // Unknown sequences vanish whole: only the x after them arrives.
  EXPECT_EQ(p.Type([&] { p.tmux.SendHex("1b 5b 39 39 7a 1b 5b 3f 36 63 1b 4f 7a 78"); }, 1), Keys{"120"});
  // A sequence split across two writes.
  EXPECT_EQ(p.Type(
                [&] {
                  p.tmux.SendHex("1b 5b 32");
                  std::this_thread::sleep_for(std::chrono::milliseconds(100));
                  p.tmux.SendHex("30 7e");
                },
                1),
            Keys{"0 67"});
  EXPECT_EQ(p.Keys().size(), std::size(cases) + 2);  // nothing stray
}

TEST(ConsoleTerminal, ColoursAndGlyphsOnScreen) {
  Probe p;
  ASSERT_TRUE(p.tmux.WaitForText("ready>"));
  EXPECT_EQ(p.Row(1), "console probe");
  EXPECT_EQ(p.Row(2), "white-on-red yellow-on-blue green blink inverse");
  // Byte 0xC9 as its box corner; byte 27 as a glyph, not an escape: the
  // rest of the row and the rows below are intact.
  EXPECT_EQ(p.Row(3), "box[\xe2\x95\x94] esc[\xe2\x86\x90] end");
  EXPECT_EQ(p.Row(4), "size 80x25");
  EXPECT_EQ(p.Row(24), "bottom row");
  const std::string colour = p.tmux.CaptureColour();
  for (const char* want : {"\x1b[97m\x1b[41mwhite-on-red", "\x1b[93m\x1b[44myellow-on-blue",
                           "\x1b[92mgreen", "\x1b[5m\x1b[91mblink", "\x1b[30m\x1b[47minverse",
                           "\x1b[37m\x1b[40mconsole probe"}) {
    EXPECT_NE(colour.find(want), std::string::npos) << testing::PrintToString(want) << "\n"
                                                    << testing::PrintToString(colour);
  }
  EXPECT_EQ(colour.find("\x1b[1m"), std::string::npos);  // bright is never bold
  // The terminal's cursor sits at the model's cursor (after "ready> ").
  EXPECT_EQ(p.tmux.CursorX(), 8);
  EXPECT_EQ(p.tmux.CursorY(), 6);
}

TEST(ConsoleTerminal, LineInputWithBackspace) {
  Probe p;
  ASSERT_TRUE(p.tmux.WaitForText("ready>"));
  p.tmux.SendKeys({"l"});
  ASSERT_TRUE(p.tmux.WaitForText("line:"));
  p.tmux.SendText("hexy");
  p.tmux.SendKeys({"BSpace", "BSpace", "Up"});  // Up is ignored
  p.tmux.SendText("llo");
  ASSERT_TRUE(p.tmux.WaitForText("line: hello"));
  p.tmux.SendKeys({"Enter"});
  ASSERT_TRUE(p.tmux.WaitForText("got line [hello]"));
}

TEST(ConsoleTerminal, CtrlLRepaintsAndResizeIsFollowed) {
  Probe p;
  ASSERT_TRUE(p.tmux.WaitForText("ready>"));
  p.tmux.SendKeys({"g"});  // junk written behind the console's back
  ASSERT_TRUE(p.tmux.WaitForText("JUNK"));
  EXPECT_EQ(p.Type([&] { p.tmux.SendKeys({"C-l"}); }, 1), Keys{"12"});
  EXPECT_TRUE(p.tmux.WaitForNoText("JUNK")) << p.tmux.Capture();
  EXPECT_EQ(p.Row(3), "box[\xe2\x95\x94] esc[\xe2\x86\x90] end");

  // Too small: a notice instead of the screen; big enough: the screen again.
  p.tmux.Resize(60, 20);
  EXPECT_TRUE(p.tmux.WaitForText("needs a terminal of at least 80x24 (now 60x20)")) << p.tmux.Capture();
  p.tmux.Resize(100, 30);
  EXPECT_TRUE(p.tmux.WaitForText("box[")) << p.tmux.Capture();
  p.tmux.SendKeys({"x"});
  EXPECT_TRUE(p.tmux.WaitForText("size 100x30")) << p.tmux.Capture();
  EXPECT_EQ(p.Row(24), "bottom row");
}

// How the probe is made to end, and the status the shell sees.
struct Ending {
  const char* name;
  int signal;  // 0: a key
  const char* key;
  int status;
};

TEST(ConsoleTerminal, TerminalRestoredOnEveryWayOut) {
  const Ending endings[] = {
      {"normal end", 0, "q", 0},
      {"SIGTERM", SIGTERM, nullptr, 128 + SIGTERM},
      {"SIGHUP", SIGHUP, nullptr, 128 + SIGHUP},
      {"SIGINT", SIGINT, nullptr, 128 + SIGINT},
      {"SIGQUIT", SIGQUIT, nullptr, 128 + SIGQUIT},
      {"crash", 0, "!", 128 + SIGSEGV},
  };
  ASSERT_NO_FATAL_FAILURE(testing_support::ForEachCase(endings, [&](const Ending& e) {
    Probe p;
    ASSERT_TRUE(p.tmux.WaitForText("ready>"));
    if (e.signal) p.tmux.Signal(e.signal);
    else p.tmux.SendKeys({e.key});
    EXPECT_EQ(p.tmux.WaitForExit(), e.status);
    EXPECT_FALSE(p.tmux.SttyBefore().empty());
    EXPECT_EQ(p.tmux.SttyBefore(), p.tmux.SttyAfter());
  }));
}

// Stops the probe that bash, the pane's program, runs as a job (SIGTSTP to
// bash's child) and waits until the shell, which has the terminal then,
// writes to the file `stopped`; returns what it wrote (empty when it never
// did).
std::string StopProbeUnderShell(Tmux& t, const std::string& stopped) {
  const int bash = t.Pid();
  std::ifstream children("/proc/" + std::to_string(bash) + "/task/" + std::to_string(bash) + "/children");
  int probe = 0;
  children >> probe;
  if (probe <= 0) {
    ADD_FAILURE() << "no probe under the shell";
    return {};
  }
  kill(probe, SIGTSTP);
  std::string text;
  for (int i = 0; i < 250 && text.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    text = testing_support::ReadText(stopped);
  }
  return text;
}

TEST(ConsoleTerminal, StopAndContinue) {
  // Under a shell with job control, so that SIGTSTP really stops the probe
  // and the shell gets the terminal meanwhile.
  TempBoard dir(false);
  const std::string script =
      "set -m; \"$0\" \"$1\"; stty -g > \"$2\"; fg";
  Tmux t(dir.Dir(), {"bash", "-c", script, BinPath("console-probe"), dir.Path("keys.log"), dir.Path("stopped")});
  ASSERT_TRUE(t.WaitForText("ready>"));
  std::string stopped = StopProbeUnderShell(t, dir.Path("stopped"));
  while (!stopped.empty() && stopped.back() == '\n') stopped.pop_back();
  EXPECT_EQ(stopped, t.SttyBefore());  // restored while stopped
  ASSERT_TRUE(t.WaitForText("ready>"));  // resumed by fg and repainted
  t.SendKeys({"Up"});
  ASSERT_TRUE(t.WaitForText("key #1: 0 72"));
  t.SendKeys({"q"});
  EXPECT_EQ(t.WaitForExit(), 0);
  EXPECT_EQ(t.SttyBefore(), t.SttyAfter());
}

TEST(ConsoleTerminal, TerminalGoneEndsTheProgram) {
  // The pane's terminal goes away under the probe: it must end, not spin.
  // Once with SIGHUP as usual, once with SIGHUP ignored (as under nohup), so
  // that only the end of input tells.
  for (bool ignoreHup : {false, true}) {
    SCOPED_TRACE(ignoreHup ? "SIGHUP ignored" : "SIGHUP");
    TempBoard dir(false);
    std::vector<std::string> argv = {BinPath("console-probe")};
    if (ignoreHup) argv = {"sh", "-c", "trap '' HUP; exec \"$0\"", BinPath("console-probe")};
    Tmux t(dir.Dir(), argv);
    ASSERT_TRUE(t.WaitForText("ready>"));
    int pid = t.Pid();
    ASSERT_GT(pid, 0);
    t.KillPane();
    bool gone = false;
    for (int i = 0; i < 250 && !gone; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      gone = testing_support::Ended(pid);
    }
    EXPECT_TRUE(gone);
  }
}

// SIGINT ignored by the shell (`trap '' INT`) stays ignored: it does not end
// the program, and it is still ignored once the console is closed. Without
// the trap, the same signal ends it (the control case).
TEST(ConsoleTerminal, SignalIgnoredByTheShellStaysIgnored) {
  for (bool trapped : {true, false}) {
    SCOPED_TRACE(trapped ? "trap '' INT" : "no trap");
    TempBoard dir(false);
    const std::string script = std::string(trapped ? "trap '' INT; " : "") + "exec \"$0\" \"$1\" \"$2\"";
    Tmux t(dir.Dir(), {"sh", "-c", script, BinPath("console-probe"), dir.Path("keys.log"), dir.Path("after")});
    ASSERT_TRUE(t.WaitForText("ready>"));
    t.Signal(SIGINT);
    if (!trapped) {
      EXPECT_EQ(t.WaitForExit(), 128 + SIGINT);
      continue;
    }
    t.SendKeys({"x"});
    EXPECT_TRUE(t.WaitForText("key #1: 120")) << t.Capture();
    t.SendKeys({"q"});
    EXPECT_EQ(t.WaitForExit(), 0);
    EXPECT_EQ(t.SttyBefore(), t.SttyAfter());
    EXPECT_EQ(testing_support::ReadText(dir.Path("after")), "SIGINT ignored\n");
  }
}

TEST(ConsoleTerminal, RefusesToRunWithoutATerminal) {
  const std::pair<const char*, const char*> cases[] = {
      {"\"$0\" < /dev/null > out 2> err", "console-probe: standard input is not a terminal\n"},
      {"\"$0\" > out 2> err", "console-probe: standard output is not a terminal\n"},
  };
  testing_support::ForEachCase(cases, [&](const auto& row) {
    const auto& [command, message] = row;
    TempBoard dir(false);
    Tmux t(dir.Dir(), {"sh", "-c", command, BinPath("console-probe")});
    EXPECT_EQ(t.WaitForExit(), 2);
    EXPECT_EQ(testing_support::ReadText(dir.Path("err")), message);
    EXPECT_EQ(testing_support::ReadText(dir.Path("out")), "");  // not a byte of terminal control
    EXPECT_EQ(t.SttyBefore(), t.SttyAfter());
  });
}

TEST(ConsoleTerminal, IdleAtAKeyPromptUsesNoCpu) {
  Probe p;
  ASSERT_TRUE(p.tmux.WaitForText("ready>"));
  int pid = p.tmux.Pid();
  ASSERT_GT(pid, 0);
  // Half read escape sequence first: its wait must end, not spin.
  p.tmux.SendHex("1b");
  ASSERT_EQ(p.WaitForKeys(1).size(), 1u);
  const testing_support::Activity a = testing_support::ActivityOver(pid, 1);
  RecordProperty("idle_ticks", std::to_string(a.ticks));
  RecordProperty("idle_wakeups", std::to_string(a.switches));
  std::cout << "idle over 1 s: " << a.ticks << " ticks of 1/" << sysconf(_SC_CLK_TCK) << " s, " << a.switches
            << " wake-ups\n";
  EXPECT_EQ(a.ticks, 0);
  EXPECT_EQ(a.switches, 0) << "it woke up while waiting";
}

}  // namespace

namespace {

// An arrow whose bytes come 80 ms apart (a slow link): with ESCDELAY=200 it
// is the arrow; 150 ms apart (past the default wait) with ESCDELAY=300 too.
// With ESCDELAY=10 and 250 ms apart, the Esc is taken alone before the rest
// comes (the rest: a '[' and an 'A').
TEST(ConsoleTerminal, EscDelayFromTheEnvironment) {
  struct Case {
    const char* delay;
    int gapMs;
    Keys keys;
  } cases[] = {{"200", 80, {"0 72", "120"}}, {"300", 150, {"0 72", "120"}}, {"10", 250, {"27", "91", "65", "120"}}};
  ASSERT_NO_FATAL_FAILURE(testing_support::ForEachCase(cases, &Case::delay, [&](const Case& c) {
    TempBoard dir(false);
    Probe p({"env", std::string("ESCDELAY=") + c.delay, BinPath("console-probe"), dir.Path("keys.log")});
    ASSERT_TRUE(p.tmux.WaitForText("ready>"));
    auto log = [&] {
      std::ifstream in(dir.Path("keys.log"));
      Keys k;
      for (std::string line; std::getline(in, line);) k.push_back(line);
      return k;
    };
    p.tmux.SendHex("1b");
    std::this_thread::sleep_for(std::chrono::milliseconds(c.gapMs));
    p.tmux.SendHex("5b 41");
    p.tmux.SendText("x");
    Keys got;
    for (int i = 0; i < 250 && (got = log()).size() < c.keys.size(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(got, c.keys);
  }));
}

// Stopped as a job, the window made smaller while the shell has the
// terminal, continued: the program reads the size again and shows the
// size notice at once, without a key; grown again, the screen comes back.
TEST(ConsoleTerminal, ResizeWhileStopped) {
  TempBoard dir(false);
  const std::string script = "set -m; \"$0\" \"$1\"; echo stopped > \"$2\"; read x; fg";
  Tmux t(dir.Dir(), {"bash", "-c", script, BinPath("console-probe"), dir.Path("keys.log"), dir.Path("stopped")});
  ASSERT_TRUE(t.WaitForText("ready>"));
  ASSERT_FALSE(StopProbeUnderShell(t, dir.Path("stopped")).empty());
  t.Resize(60, 20);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  t.SendKeys({"Enter"});  // the shell's read: then fg
  EXPECT_TRUE(t.WaitForText("needs a terminal of at least 80x24 (now 60x20)"));
  t.Resize(80, 25);
  EXPECT_TRUE(t.WaitForText("ready>"));
  EXPECT_TRUE(t.WaitForText("bottom row"));
  t.SendKeys({"q"});
  EXPECT_EQ(t.WaitForExit(), 0);
  EXPECT_EQ(t.SttyBefore(), t.SttyAfter());
}

// The size notice in small windows: wrapped to the width, never cut, down
// to 10x3, naming the keys that still work.
TEST(ConsoleTerminal, SizeNoticeFitsSmallWindows) {
  Probe p;
  ASSERT_TRUE(p.tmux.WaitForText("ready>"));
  const std::pair<std::pair<int, int>, std::vector<std::string>> cases[] = {
      {{40, 10},
       {"This screen needs a terminal of at least", "80x24 (now 40x10). Make the window",
        "larger; the keys still work (Q or Esc to", "go back)."}},
      {{10, 3}, {"Need 80x24", "now 10x3", "Q/Esc back"}},
  };
  testing_support::ForEachCase(cases, [&](const auto& row) {
    const auto& [size, lines] = row;
    p.tmux.Resize(size.first, size.second);
    EXPECT_TRUE(p.tmux.WaitForText(lines.back())) << p.tmux.Capture();
    std::string want;
    for (const std::string& l : lines) want += l + "\n";
    std::string got = p.tmux.Capture();
    while (!got.empty() && got.back() == '\n') got.pop_back();
    EXPECT_EQ(got + "\n", want);
  });
  p.tmux.Resize(80, 25);
  EXPECT_TRUE(p.tmux.WaitForText("ready>")) << p.tmux.Capture();
}

}  // namespace

namespace {

// Where terminals disagree, the TERM the program runs under decides.
TEST(ConsoleTerminal, TermDecidesWhereTerminalsDisagree) {
  const std::pair<const char*, std::vector<std::pair<std::string, std::string>>> cases[] = {
      {"scoansi", {{"1b 5b 47", "0 81"}, {"7f", "0 83"}, {"1b 5b 4d", "0 59"}, {"1b 5b 49", "0 73"}}},
      {"xterm", {{"1b 5b 47", "0 76"}, {"7f", "8"}, {"1b 5b 50", "0 59"}, {"1b 5b 32 31 34 7a", "0 71"}}},
  };
  ASSERT_NO_FATAL_FAILURE(testing_support::ForEachCase(cases, [&](const auto& row) {
    const auto& [term, keys] = row;
    TempBoard dir(false);
    Probe p({"env", std::string("TERM=") + term, BinPath("console-probe"), dir.Path("keys.log")});
    ASSERT_TRUE(p.tmux.WaitForText("ready>"));
    Keys want;
    for (const auto& [hex, key] : keys) {
      p.tmux.SendHex(hex);
      want.push_back(key);
    }
    Keys got;
    for (int i = 0; i < 250 && got.size() < want.size(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      std::ifstream in(dir.Path("keys.log"));
      got.clear();
      for (std::string line; std::getline(in, line);) got.push_back(line);
    }
    EXPECT_EQ(got, want);
  }));
}

}  // namespace

namespace {

// PuTTY's rxvt keys send End as ESC O w, which the application keypad sends
// for its 7. The programs set the numeric keypad at start (a pane left in
// application keypad mode is switched back), so ESC O w is End: in a field
// of either program it changes nothing (End moves nothing there), and on
// the level edit screen it opens no field 7; the files stay as they were.
TEST(ConsoleTerminal, RxvtEndUnderPuttyAndXterm) {
  using namespace termscreens;
  struct Case {
    const char* term;
    const char* screen;
    std::string after;  // typed after ESC O w
    std::string shows;  // then on the screen
  } cases[] = {
      {"putty", "ProtocolFieldEdit", "!", "A. Name           : Zq9!"},
      {"xterm", "ProtocolFieldEdit", "!", "A. Name           : Zq9!"},
      {"putty", "LevelFieldEdit", "!", "1] Description       :Zq9!"},
      {"xterm", "LevelEditScreen", "]", "[  2/255]"},
      {"putty", "LevelEditScreen", "]", "[  2/255]"},
  };
  testing_support::ForEachCase(cases, [](const Case& c) {
    const Screen* screen = nullptr;
    for (const Screen& s : Screens())
      if (std::string(s.name) == c.screen) screen = &s;
    ASSERT_NE(screen, nullptr);
    TermBoard b(screen->program);
    testing_support::Tmux t(b.board.Dir(), {"sh", "-c", "printf '\\033='; exec env TERM=\"$1\" \"$0\"",
                                            BinaryOf(screen->program), c.term});
    ASSERT_TRUE(Walk(t, screen->reach));
    EXPECT_EQ(t.Format("#{keypad_flag}"), "0");  // numeric keypad
    t.SendHex("1b 4f 77");
    t.SendText(c.after);
    EXPECT_TRUE(t.WaitForText(c.shows));
    ASSERT_TRUE(Walk(t, screen->leave));
    EXPECT_EQ(t.WaitForExit(), 0);
    EXPECT_EQ(t.Format("#{keypad_flag}"), "0");
    b.ExpectUntouched();
  });
}

}  // namespace

namespace {

// A fatal signal ends the probe by that very signal once the terminal is
// restored: its parent (here the test itself, on a pseudo-terminal of its
// own) sees WIFSIGNALED with the signal's number, which a shell's $?
// (128 + n either way) cannot tell from an exit(128 + n). Core dumps and
// the shells' messages depend on it.
TEST(ConsoleTerminal, FatalSignalEndsByThatSignal) {
  struct Ending {
    const char* name;
    int send;  // the signal sent; 0: the probe's crash key
    int dies;  // the signal it dies of
  } endings[] = {
      {"SIGTERM", SIGTERM, SIGTERM}, {"SIGHUP", SIGHUP, SIGHUP},    {"SIGINT", SIGINT, SIGINT},
      {"SIGQUIT", SIGQUIT, SIGQUIT}, {"SIGUSR1", SIGUSR1, SIGUSR1}, {"crash", 0, SIGSEGV},
  };
  // The settings a fresh pseudo-terminal starts with, and must end with.
  struct termios fresh {};
  {
    int m = -1, sl = -1;
    ASSERT_EQ(openpty(&m, &sl, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(tcgetattr(sl, &fresh), 0);
    close(m);
    close(sl);
  }
  for (const Ending& e : endings) {
    SCOPED_TRACE(e.name);
    TempBoard dir(false);
    const std::string probe = BinPath("console-probe"), log = dir.Path("keys.log");
    struct winsize ws {};
    ws.ws_col = 80;
    ws.ws_row = 25;
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, &fresh, &ws);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      setenv("TERM", "xterm", 1);
      execl(probe.c_str(), probe.c_str(), log.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    std::string out;
    auto readUntil = [&](const std::string& want) {
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (std::chrono::steady_clock::now() < end && (want.empty() || out.find(want) == std::string::npos)) {
        struct pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buf[4096];
        const ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) return want.empty();  // EIO: the probe's side is closed
        out.append(buf, static_cast<size_t>(n));
      }
      return !want.empty() && out.find(want) != std::string::npos;
    };
    EXPECT_TRUE(readUntil("ready>")) << testing::PrintToString(out);
    if (e.send) kill(pid, e.send);
    else (void)!write(master, "!", 1);
    readUntil("");
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status)) << "status " << status;
    if (WIFSIGNALED(status)) {
      EXPECT_EQ(WTERMSIG(status), e.dies);
    }
    // Restored first: the terminal's settings as they were, and the bytes
    // that leave the alternate screen sent after the last that entered it.
    struct termios after {};
    ASSERT_EQ(tcgetattr(master, &after), 0);
    EXPECT_EQ(after.c_iflag, fresh.c_iflag);
    EXPECT_EQ(after.c_oflag, fresh.c_oflag);
    EXPECT_EQ(after.c_lflag, fresh.c_lflag);
    EXPECT_EQ(after.c_cc[VMIN], fresh.c_cc[VMIN]);
    EXPECT_NE(out.rfind("\x1b[?1049l"), std::string::npos);
    EXPECT_GT(out.rfind("\x1b[?1049l"), out.rfind("\x1b[?1049h"));
    close(master);
  }
}

}  // namespace
