// SPDX-License-Identifier: MIT
// The tmux driver: tmux commands run with fork/exec (no shell between us
// and tmux), the program under an sh wrapper that records what the tests
// read back.
#include "support/tmux.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/board.h"
#include "support/wrapped.h"

extern char** environ;

namespace testing_support {

namespace {

// Inside single quotes the shell takes every character as it is except the quote itself, so that
// one closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') q += "'\\''";
    else q += c;
  }
  return q + "'";
}

// Runs argv, returns its standard output; standard error is dropped, or
// taken too with `withErrors`.
std::string RunCapture(const std::vector<std::string>& argv, bool withErrors = false) {
  int fds[2];
  // Close-on-exec keeps the pipe's own descriptors out of the spawned program; the copies that
  // adddup2 makes on its standard output and error stay open there.
  if (pipe2(fds, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
  if (withErrors) posix_spawn_file_actions_adddup2(&fa, fds[1], STDERR_FILENO);
  else posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // Our copy of the write end has to go before the read loop: while it is open, read would wait
  // for more instead of reporting the end.
  close(fds[1]);
  std::string out;
  // The output is read to its end before waitpid, since a child that fills the pipe would block
  // and never exit. The exit status is not passed on; a failed spawn gives an empty string, just
  // like a command that says nothing.
  if (rc == 0) {
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    int status;
    waitpid(pid, &status, 0);
  }
  close(fds[0]);
  return out;
}

// A file that does not exist yet reads as an empty string, which is what lets Pid and WaitForExit
// poll for files that run.sh has still to write.
std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

// Polls cond every 20 ms until it holds or timeoutMs has passed.
template <typename Cond>
bool PollUntil(Cond cond, int timeoutMs) {
  // The condition is tested before the clock, so it is tried at least once even with a timeout of
  // 0, and once more after the last sleep. A slow condition can carry the wait past timeoutMs.
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (cond()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Skips each test at its start, with the reason the terminal tests cannot run.
class SkipAll : public testing::EmptyTestEventListener {
 public:
  explicit SkipAll(std::string why) : why_(std::move(why)) {}
  void OnTestStart(const testing::TestInfo&) override { GTEST_SKIP() << why_; }

 private:
  std::string why_;
};

// Registered before main(), so it holds for every test of the executable.
[[maybe_unused]] const bool kSkipRegistered = [] {
  std::string why;
  if (!HaveTmux()) why = "tmux is not installed (apt-get install tmux): the terminal tests need it";
  else why = NoPtyReason();
  // The listener list takes ownership of the SkipAll, so it is not deleted here. With an empty
  // reason nothing is added and the tests run as usual.
  if (!why.empty()) testing::UnitTest::GetInstance()->listeners().Append(new SkipAll(why));
  return true;
}();

}  // namespace

// Searches PATH as the shell would, without starting anything; empty entries are passed over.
bool HaveTmux() {
  const char* path = getenv("PATH");
  std::istringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');)
    if (!dir.empty() && access((dir + "/tmux").c_str(), X_OK) == 0) return true;
  return false;
}

// An empty result means that a pseudo-terminal can be had. O_NOCTTY keeps the trial one from
// becoming the test's controlling terminal.
std::string NoPtyReason() {
  const int fd = posix_openpt(O_RDWR | O_NOCTTY);
  if (fd >= 0) {
    close(fd);
    return "";
  }
  return std::string("this user cannot open a pseudo-terminal (/dev/ptmx: ") + std::strerror(errno) +
         "): the terminal tests need one";
}

std::string BinPath(const std::string& name) { return std::string(VANTREL_BIN_DIR) + "/" + name; }

// Returns user plus system time in clock ticks, or -1 when the process has no readable stat entry,
// for instance because it is gone.
long CpuTicks(int pid) {
  std::string stat = ReadWhole("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');  // the command name may hold spaces
  if (close == std::string::npos) return -1;
  // Skips the parenthesis and the space after it, so that reading starts at field 3, the process
  // state. The loop below drops the 11 fields from 3 to 13, which leaves 14 and 15, the user and
  // system times.
  std::istringstream fields(stat.substr(close + 2));
  std::string skip;
  for (int i = 3; i <= 13; ++i) fields >> skip;  // fields 3 to 13
  long utime = -1, stime = -1;
  fields >> utime >> stime;
  return utime < 0 || stime < 0 ? -1 : utime + stime;
}

namespace {

// The state letter of a /proc stat file's text (R, S, Z...); 0 when there is
// none (no such process or thread).
char StateOf(const std::string& stat) {
  const size_t close = stat.rfind(')');  // the command name may hold spaces
  return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

// Calls f with the /proc directory of each thread of a process; false
// when the process has no such directory.
template <typename F>
bool ForEachThread(int pid, F f) {
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  DIR* d = opendir(dir.c_str());
  if (!d) return false;
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') f(dir + "/" + e->d_name);
  closedir(d);
  return true;
}

// The context switches of every thread of a process (-1 when unreadable).
long Switches(int pid) {
  long total = 0;
  const bool found = ForEachThread(pid, [&](const std::string& task) {
    std::istringstream status(ReadWhole(task + "/status"));
    for (std::string line; std::getline(status, line);)
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
        total += std::stol(line.substr(line.find(':') + 1));
  });
  return found ? total : -1;
}

// Whether every thread of a process is asleep (state S): a screen can show
// before the program that drew it is back in its read, and the switch into
// that read must not count as a wake-up.
bool Asleep(int pid) {
  bool asleep = true;
  const bool found =
      ForEachThread(pid, [&](const std::string& task) { asleep = asleep && StateOf(ReadWhole(task + "/stat")) == 'S'; });
  return found && asleep;
}

}  // namespace

bool Ended(int pid) {
  const char state = StateOf(ReadWhole("/proc/" + std::to_string(pid) + "/stat"));
  return state == 0 || state == 'Z' || state == 'X';
}

Activity ActivityOver(int pid, double seconds) {
  // At most 2 s for the program to settle; one that never sleeps is then
  // measured as it is, and shows its ticks.
  for (int i = 0; i < 200 && !Asleep(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const long ticks = CpuTicks(pid), switches = Switches(pid);
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const long ticksAfter = CpuTicks(pid), switchesAfter = Switches(pid);
  if (ticks < 0 || switches < 0 || ticksAfter < 0 || switchesAfter < 0) return {};
  return {ticksAfter - ticks, switchesAfter - switches};
}

Tmux::Tmux(const std::string& dir, const std::vector<std::string>& argv, int cols, int rows) : cols_(cols) {
  static std::atomic<int> counter{0};
  socket_ = "vantrel-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  char tmpl[] = "/tmp/vantrel-tmux-XXXXXX";
  files_ = std::string(mkdtemp(tmpl)) + "/";
  target_ = socket_ + ":0.0";

  std::string command;
  for (const auto& a : argv) command += ShellQuote(a) + " ";
  const std::string f = ShellQuote(files_);
  // The tester's own NO_COLOR or VANTREL_BOARD would change what the
  // program shows or where it runs; a test that wants them gives them (env).
  std::ofstream(files_ + "run.sh")
      << "unset NO_COLOR VANTREL_BOARD\n"
      << "stty -g > " << f << "before\n"
      << "sh -c 'echo $$ > \"$0\"pid.tmp && mv \"$0\"pid.tmp \"$0\"pid && exec \"$@\"' " << f << " "
      << command << "\n"
      << "rc=$?\n"
      << "stty -g > " << f << "after\n"
      << "echo $rc > " << f << "status.tmp && mv " << f << "status.tmp " << f << "status\n"
      // The pane stays open, so that the screen and the cursor the program
      // left can still be read (tmux hides the cursor of a dead pane).
      << "exec sleep 3600\n";

  // new-session -d says nothing unless it fails (no pseudo-terminal, no socket).
  // The pane's command goes as separate arguments, which tmux runs without a
  // shell: with one string it would run the default shell, which for a user
  // such as nobody without $SHELL is nologin, and the pane would end at once.
  const std::string said =
      RunCapture({"tmux", "-L", socket_, "-f", "/dev/null", "new-session", "-d", "-s", socket_, "-x",
                  std::to_string(cols), "-y", std::to_string(rows), "-c", dir, "sh", files_ + "run.sh"},
                 true);
  if (!said.empty()) ADD_FAILURE() << "tmux new-session: " << said;
  Command({"set-option", "-t", socket_, "remain-on-exit", "on"});
}

Tmux::~Tmux() {
  if (KeepForALook()) {
    std::fprintf(stderr, "VANTREL_KEEP: the pane is kept: tmux -L %s attach; its files in %s\n", socket_.c_str(),
                 files_.c_str());
    return;
  }
  // The server goes first, because the script in the pane may still be writing into the directory
  // removed next. The error_code form of remove_all reports trouble without throwing out of a
  // destructor.
  RunCapture({"tmux", "-L", socket_, "kill-server"});
  std::error_code ec;
  std::filesystem::remove_all(files_, ec);
}

// Errors from tmux are dropped here, so a command that fails looks like one without output.
std::string Tmux::Command(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"tmux", "-L", socket_};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunCapture(argv);
}

void Tmux::SendKeys(const std::vector<std::string>& keys) {
  std::vector<std::string> args = {"send-keys", "-t", target_};
  args.insert(args.end(), keys.begin(), keys.end());
  Command(args);
}

// With -l tmux types the text letter by letter: "Enter" is five characters here, but the Enter key
// in SendKeys.
void Tmux::SendText(const std::string& text) { Command({"send-keys", "-t", target_, "-l", text}); }

// Takes hex bytes separated by blanks, such as "1b 5b 41", and passes each as an argument of its
// own.
void Tmux::SendHex(const std::string& hex) {
  std::vector<std::string> args = {"send-keys", "-t", target_, "-H"};
  std::istringstream in(hex);
  for (std::string byte; in >> byte;) args.push_back(byte);
  Command(args);
}

std::string Tmux::Capture() { return Command({"capture-pane", "-p", "-t", target_}); }

std::string Tmux::CaptureColour() { return Command({"capture-pane", "-p", "-e", "-t", target_}); }

// tmux counts columns and rows from 0; the 1 added here and in CursorY makes the top left cell
// 1,1, as on the console.
int Tmux::CursorX() {
  return std::atoi(Command({"display-message", "-p", "-t", target_, "#{cursor_x}"}).c_str()) + 1;
}

int Tmux::CursorY() {
  return std::atoi(Command({"display-message", "-p", "-t", target_, "#{cursor_y}"}).c_str()) + 1;
}

std::string Tmux::Format(const std::string& format) {
  return Trimmed(Command({"display-message", "-p", "-t", target_, format}));
}

void Tmux::ShowTimeout(const std::string& what, const std::string& text, int timeoutMs) {
  std::fprintf(stderr, "%s \"%s\": not within %d ms; the pane (text, then with colours):\n%s\n----\n%s\n----\n",
               what.c_str(), text.c_str(), timeoutMs, Capture().c_str(), CaptureColour().c_str());
}

bool Tmux::WaitForText(const std::string& text, int timeoutMs) {
  if (PollUntil([&] { return Capture().find(text) != std::string::npos; }, timeoutMs)) return true;
  ShowTimeout("waited for", text, timeoutMs);
  return false;
}

// Each screen polled is appended to seen, the matching one last, so that a test can also check
// what showed on the way. Entries already there are kept.
bool Tmux::WaitForTextSeeing(const std::string& text, int timeoutMs, std::vector<std::string>& seen) {
  if (PollUntil(
          [&] {
            seen.push_back(Capture());
            return seen.back().find(text) != std::string::npos;
          },
          timeoutMs))
    return true;
  ShowTimeout("waited for", text, timeoutMs);
  return false;
}

// This holds at once if the text is not on the pane, so wait for the text to appear before waiting
// for it to go.
bool Tmux::WaitForNoText(const std::string& text, int timeoutMs) {
  if (PollUntil([&] { return Capture().find(text) == std::string::npos; }, timeoutMs)) return true;
  ShowTimeout("waited for the end of", text, timeoutMs);
  return false;
}

// Rows count from 1. The joining width is one less than the pane's, which is why Resize must keep
// cols_ up to date.
std::string Tmux::RowsFrom(int y) {
  std::istringstream screen(Capture());
  std::vector<std::string> rows;
  int n = 0;
  for (std::string row; std::getline(screen, row);)
    if (++n >= y) rows.push_back(row);
  return JoinWrapped(rows, static_cast<size_t>(cols_ - 1));
}

bool Tmux::WaitForMessage(const std::string& text, int y, int timeoutMs) {
  if (PollUntil([&] { return RowsFrom(y).find(text) != std::string::npos; }, timeoutMs)) return true;
  ShowTimeout("waited from row " + std::to_string(y) + " for", text, timeoutMs);
  return false;
}

// Waits up to 5 seconds for the pid file, as the program may not have started yet; 0 means that it
// never came.
int Tmux::Pid() {
  int pid = 0;
  PollUntil([&] { return (pid = std::atoi(ReadWhole(files_ + "pid").c_str())) > 0; }, 5000);
  return pid;
}

void Tmux::Signal(int sig) {
  int pid = Pid();
  // A pid of 0 must not reach kill, which would then signal the test's own process group.
  if (pid > 0) kill(pid, sig);
}

// Returns -1 if no status came in time. Otherwise it is the shell's $?, so a program ended by a
// signal gives 128 plus its number, such as 143 for SIGTERM.
int Tmux::WaitForExit(int timeoutMs) {
  std::string status;
  if (!PollUntil([&] { return !(status = Trimmed(ReadWhole(files_ + "status"))).empty(); }, timeoutMs)) {
    return -1;
  }
  return std::atoi(status.c_str());
}

std::string Tmux::SttyBefore() { return Trimmed(ReadWhole(files_ + "before")); }

// Empty until the program has ended, so call WaitForExit first; status is written after this file.
std::string Tmux::SttyAfter() { return Trimmed(ReadWhole(files_ + "after")); }

void Tmux::Resize(int cols, int rows) {
  cols_ = cols;
  Command({"resize-window", "-t", socket_, "-x", std::to_string(cols), "-y", std::to_string(rows)});
}

void Tmux::KillPane() { Command({"kill-pane", "-t", target_}); }

// A step types its text, then presses its keys, then waits for shows and after that for gone.
// Empty parts are skipped: {"1", {"C-y"}, "", ""} sends both and goes on without waiting. The walk
// stops at the first step that fails, since later keys would land on the wrong screen.
bool Walk(Tmux& t, const std::vector<Step>& steps) {
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    if (!s.text.empty()) t.SendText(s.text);
    if (!s.keys.empty()) t.SendKeys(s.keys);
    if ((!s.shows.empty() && !t.WaitForText(s.shows)) || (!s.gone.empty() && !t.WaitForNoText(s.gone))) {
      ADD_FAILURE() << "step " << i << " (" << testing::PrintToString(s.text) << " then "
                    << testing::PrintToString(s.keys) << ") did not show " << testing::PrintToString(s.shows)
                    << (s.gone.empty() ? "" : " without " + testing::PrintToString(s.gone));
      return false;
    }
  }
  return true;
}

}  // namespace testing_support
