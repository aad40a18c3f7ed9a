// SPDX-License-Identifier: MIT
// The on-change command: started in the background by the editors, waited
// for by vantrel-dat, one way of setting it up for both.
#include "shared/onchange.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

extern char** environ;

namespace onchange {

namespace {

constexpr char kEnvCommand[] = "VANTREL_ON_CHANGE";
constexpr char kEnvLog[] = "VANTREL_ON_CHANGE_LOG";
constexpr char kEnvChanged[] = "VANTREL_CHANGED";

// The command's argument and environment lists, made before the fork so
// that the child only calls what is safe there.
struct Exec {
  std::string command, path, changed;
  std::vector<std::string> envText;
  std::vector<char*> argv, envp;
  std::string log;  // the log file's name; empty: none

  Exec(std::string cmd, const std::string& p) : command(std::move(cmd)), path(p) {
    changed = std::string(kEnvChanged) + "=" + path;
    const size_t nameLen = std::strlen(kEnvChanged) + 1;
    for (char** e = environ; e && *e; ++e)
      if (std::strncmp(*e, changed.c_str(), nameLen) != 0) envp.push_back(*e);
    envp.push_back(changed.data());
    envp.push_back(nullptr);
    static char sh[] = "sh", dashC[] = "-c", name[] = "vantrel-on-change";
    argv = {sh, dashC, command.data(), name, path.data(), nullptr};
    if (const char* l = std::getenv(kEnvLog); l && *l) log = l;
  }
};

// In the child: standard input from /dev/null, standard output and error
// to the log (appended) or to outFd (-1: /dev/null), then the shell. Every
// other descriptor is closed, so the command holds no file of the board.
[[noreturn]] void ExecCommand(Exec& x, int outFd) {
  int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  int out = !x.log.empty() ? open(x.log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666)
            : outFd >= 0   ? outFd
                           : open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) _exit(126);
  close_range(3, ~0U, 0);
  signal(SIGXFSZ, SIG_DFL);  // ignored by our programs, not the command's business
  signal(SIGPIPE, SIG_DFL);
  execve("/bin/sh", x.argv.data(), x.envp.data());
  _exit(127);
}

int WaitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return status;
}

// The read ends of the pipes of commands started and not yet collected.
std::vector<int> gRunning;

}  // namespace

std::string Command() {
  const char* c = std::getenv(kEnvCommand);
  return c ? c : "";
}

std::string StatusLine(int waitStatus) {
  if (waitStatus == 0) return {};
  std::string what = waitStatus < 0                ? "it could not be waited for"
                     : WIFEXITED(waitStatus)      ? "status " + std::to_string(WEXITSTATUS(waitStatus))
                     : WIFSIGNALED(waitStatus)    ? "signal " + std::to_string(WTERMSIG(waitStatus))
                                                  : "status " + std::to_string(waitStatus);
  return "on-change command failed: " + what;
}

bool Start(const std::string& path, std::string& why) {
  std::string command = Command();
  if (command.empty()) return true;
  Exec x(std::move(command), path);
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) {
    why = std::string("on-change command not started: ") + std::strerror(errno);
    return false;
  }
  // The first child only forks the watcher and ends, so it is waited for at
  // once; the watcher, no child of ours, waits for the command and writes
  // its status into the pipe.
  const pid_t first = fork();
  if (first == 0) {
    if (fork() != 0) _exit(0);
    signal(SIGCHLD, SIG_DFL);  // the status is to be waited for, not dropped
    setsid();  // a hang-up of the editor's terminal does not stop the command
    close(p[0]);
    // The watcher holds nothing of the editor's: not its terminal (a
    // session that ends must not wait for it), not the board's files.
    const int null = open("/dev/null", O_RDWR);
    if (null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0 || dup2(p[1], 3) < 0) _exit(1);
    close_range(4, ~0U, 0);
    const pid_t cmd = fork();
    if (cmd == 0) ExecCommand(x, -1);
    int status = cmd < 0 ? -1 : WaitFor(cmd);
    (void)!write(3, &status, sizeof status);
    _exit(0);
  }
  const int forkErr = errno;
  close(p[1]);
  if (first < 0) {
    why = std::string("on-change command not started: ") + std::strerror(forkErr);
    close(p[0]);
    return false;
  }
  WaitFor(first);  // it ends at once; with SIGCHLD ignored it is gone already
  fcntl(p[0], F_SETFL, O_NONBLOCK);
  gRunning.push_back(p[0]);
  return true;
}

std::string Collect() {
  std::string lines;
  for (size_t i = 0; i < gRunning.size();) {
    int status = 0;
    ssize_t n = read(gRunning[i], &status, sizeof status);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      ++i;
      continue;
    }
    // A watcher that ended without a word (killed) counts as a failure too.
    if (n != static_cast<ssize_t>(sizeof status)) status = -1;
    std::string line = StatusLine(status);
    if (!line.empty()) lines += (lines.empty() ? "" : "; ") + line;
    close(gRunning[i]);
    gRunning.erase(gRunning.begin() + static_cast<long>(i));
  }
  return lines;
}

std::string RunAndWait(const std::string& path, int errFd) {
  std::string command = Command();
  if (command.empty()) return {};
  Exec x(std::move(command), path);
  const pid_t cmd = fork();
  if (cmd == 0) ExecCommand(x, errFd >= 0 ? dup(errFd) : -1);
  if (cmd < 0) return std::string("on-change command not started: ") + std::strerror(errno);
  return StatusLine(WaitFor(cmd));
}

}  // namespace onchange
