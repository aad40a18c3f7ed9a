// SPDX-License-Identifier: MIT
// A built program on the slave side of a fresh 80x25 pseudo-terminal, run
// in a given directory with exactly the given environment (and arguments,
// when given); the test reads every byte it sends (standard error
// included) from the master side.
//
//   testing_support::Pty p(board.Dir(), testing_support::BinPath("level-editor"), {"TERM=xterm"});
//   ASSERT_TRUE(p.ReadUntil("\x1b[2J"));
//   p.Send("q");
//   int status = p.Wait();  // exit code, or 128 + signal
#pragma once

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace testing_support {

class Pty {
 public:
  Pty(const std::string& dir, const std::string& program, const std::vector<std::string>& env,
      const std::vector<std::string>& args = {}) {
    struct winsize ws {};
    ws.ws_col = 80;
    ws.ws_row = 25;
    pid_ = forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ == 0) {
      std::vector<char*> envp;
      for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
      envp.push_back(nullptr);
      std::vector<char*> argv = {const_cast<char*>(program.c_str())};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      if (chdir(dir.c_str()) == 0) execve(program.c_str(), argv.data(), envp.data());
      _exit(127);
    }
  }
  ~Pty() {
    if (pid_ > 0 && status_ < 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  // Reads until the bytes so far contain want (or, with an empty want, until
  // the program's end); false after 10 s.
  bool ReadUntil(const std::string& want) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      if (!want.empty() && out_.find(want) != std::string::npos) return true;
      struct pollfd p = {master_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[4096];
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) return want.empty();  // EIO: the slave side is closed
      out_.append(buf, static_cast<size_t>(n));
    }
    return false;
  }
  void Send(const std::string& bytes) { (void)!write(master_, bytes.data(), bytes.size()); }
  // Reads to the end and waits for the program: its exit code, or 128 +
  // signal.
  int Wait() {
    ReadUntil("");
    int st = 0;
    if (waitpid(pid_, &st, 0) == pid_) status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return status_;
  }
  const std::string& Out() const { return out_; }

 private:
  int master_ = -1;
  pid_t pid_ = -1;
  int status_ = -1;
  std::string out_;
};

}  // namespace testing_support
