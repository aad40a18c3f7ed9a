// SPDX-License-Identifier: MIT
// vantrel-dat edit: a data file as text in the operator's editor, imported
// when the editor ends as import imports it. A text with errors is never
// lost: on a terminal it can be edited again, with the errors as comment
// lines at its top; otherwise the message names the file that keeps it.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "shared/shfile.h"
#include "vantrel-dat/cli.h"
#include "vantrel-dat/commands.h"
#include "vantrel-dat/export.h"
#include "vantrel-dat/file.h"
#include "vantrel-dat/layout.h"
#include "vantrel-dat/plan.h"
#include "vantrel-dat/steps.h"
#include "vantrel-dat/text.h"
#include "vantrel-dat/toml.h"

namespace vdat {

namespace {

// The error lines at the top of a reopened text begin with this; they are
// removed before the text is read again.
constexpr const char* kMark = "#|";

std::string WithoutErrorLines(const std::string& text) {
  size_t at = 0;
  while (text.compare(at, 2, kMark) == 0) {
    size_t nl = text.find('\n', at);
    at = nl == std::string::npos ? text.size() : nl + 1;
  }
  return text.substr(at);
}

bool OnTerminal() { return isatty(STDIN_FILENO) && isatty(STDERR_FILENO); }

// The operator's answer to a question on the terminal; def for a bare Enter,
// no at the end of the input.
bool Ask(const Io& io, const std::string& question, bool def) {
  std::fprintf(io.err, "%s ", question.c_str());
  std::fflush(io.err);
  char line[256];
  if (!std::fgets(line, sizeof line, stdin)) return false;
  if (line[0] == '\n') return def;
  return line[0] == 'y' || line[0] == 'Y';
}

bool PutText(const std::string& file, const std::string& text, std::string& why) {
  int fd = open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
  int err = 0;
  bool ok = fd >= 0 && shfile::WriteAll(fd, text.data(), text.size(), &err) == shfile::kOk;
  if (fd < 0) err = errno;
  if (fd >= 0 && close(fd) != 0 && ok) ok = false, err = errno;
  if (!ok) why = Printable(file) + ": " + std::strerror(err);
  return ok;
}

// A signal that ends vantrel-dat while the editor runs (SIGTERM, SIGHUP,
// or SIGINT sent to vantrel-dat itself); 0 for none.
volatile sig_atomic_t gSignal = 0;

void OnSignal(int sig, siginfo_t* info, void*) {
  // Ctrl-C on the terminal goes to the editor too, and is the editor's own.
  if (sig == SIGINT && info && info->si_code == SI_KERNEL) return;
  gSignal = sig;
}

// Runs the operator's editor on file as git runs it: the value of VISUAL,
// else EDITOR, through the shell with the file name as one argument, so
// that "vim -u NONE" works; without either, editor, or vi where there is
// none. Its exit status (128 + n for a signal), or -1 when it did not start.
// A signal that ends vantrel-dat is passed on to the editor, which is given
// 2 s to end (and save what it saves on such a signal); the signal's
// number in *endedBy, and -2 returned when the editor still runs then.
int RunEditor(const std::string& file, std::string& what, int* endedBy, const Io& io) {
  const char* visual = std::getenv("VISUAL");
  const char* editor = std::getenv("EDITOR");
  const char* chosen = visual && *visual ? visual : editor && *editor ? editor : nullptr;
  std::string command;
  if (chosen) {
    what = chosen;
    // A plain command line (words, no shell syntax) of a command that is
    // there replaces the shell, so that a Ctrl-C in the editor, or a signal
    // passed on, reaches the editor and not a shell waiting for it.
    const bool plain = what.find_first_not_of(
                           "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 _./,:+@-") == std::string::npos;
    const size_t first = what.find_first_not_of(' ');
    command = what + " \"$@\"";
    if (plain && first != std::string::npos)
      command = "if command -v " + what.substr(first, what.find(' ', first) - first) +
                " >/dev/null 2>&1; then exec " + command + "; fi; " + command;
  } else {
    what = "editor";
    command = "if command -v editor >/dev/null 2>&1; then exec editor \"$@\"; else exec vi \"$@\"; fi";
  }
  std::fflush(io.out);
  std::fflush(io.err);
  struct sigaction ignore {}, catcher {}, oldQuit {};
  ignore.sa_handler = SIG_IGN;
  catcher.sa_sigaction = OnSignal;
  catcher.sa_flags = SA_SIGINFO;
  sigemptyset(&catcher.sa_mask);
  constexpr int kEnding[] = {SIGINT, SIGTERM, SIGHUP};
  struct sigaction old[3] {};
  gSignal = 0;
  sigaction(SIGQUIT, &ignore, &oldQuit);
  for (int k = 0; k < 3; ++k) {
    sigaction(kEnding[k], nullptr, &old[k]);
    // A signal ignored when vantrel-dat started (nohup) stays ignored.
    sigaction(kEnding[k], old[k].sa_handler == SIG_IGN ? &ignore : &catcher, nullptr);
  }
  auto restore = [&] {
    sigaction(SIGQUIT, &oldQuit, nullptr);
    for (int k = 0; k < 3; ++k) sigaction(kEnding[k], &old[k], nullptr);
  };
  pid_t pid = fork();
  if (pid == 0) {
    restore();
    signal(SIGXFSZ, SIG_DFL);  // ignored by vantrel-dat itself, not the editor's business
    execl("/bin/sh", "sh", "-c", command.c_str(), what.c_str(), file.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  bool ended = pid < 0;
  while (!ended) {
    if (gSignal) {
      kill(pid, gSignal);
      for (int waited = 0; !ended && waited < 200; ++waited) {
        ended = waitpid(pid, &status, WNOHANG) == pid;
        if (!ended) usleep(10000);
      }
      break;
    }
    ended = waitpid(pid, &status, 0) == pid;
    if (!ended && errno != EINTR) break;
  }
  *endedBy = gSignal;
  restore();
  if (pid < 0) return -1;
  if (!ended) return -2;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The private directory of the texts: made by mkdtemp (mode 0700) in
// TMPDIR, else /tmp, so that no other user reads the text or its
// replacement, however the editor saves it.
bool MakeTextDir(std::string& dir, std::string& why) {
  const char* tmpdir = std::getenv("TMPDIR");
  std::string base = tmpdir && *tmpdir ? tmpdir : "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  dir = base + "/vantrel-dat-XXXXXX";
  if (!mkdtemp(dir.data())) {
    why = "cannot create a temporary directory in " + Printable(base) + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

// The text's name for round n of the editor: a fresh name each round, so
// that an editor that returns to the last place in a file it knows starts
// at the top, where the error lines are.
std::string TextName(const std::string& dir, const std::string& path, int round) {
  std::string name = dir + "/" + shfile::BaseOf(path);
  if (round > 1) name.append("-").append(std::to_string(round));
  return name + ".toml";
}

// The text and the directory, with the copies of the text as it was that
// an editor keeps beside it (NAME~). Anything else an editor left there
// (a text it saved on a signal) keeps the directory, which is named.
void RemoveTextDir(const std::string& dir, const std::string& text, const Io& io) {
  unlink(text.c_str());
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d)) {
      const size_t n = std::strlen(e->d_name);
      if (n > 1 && e->d_name[n - 1] == '~') unlinkat(dirfd(d), e->d_name, 0);
    }
    closedir(d);
  }
  if (rmdir(dir.c_str()) != 0 && errno == ENOTEMPTY)
    std::fprintf(io.err, "vantrel-dat: the editor left files in %s\n", Printable(dir).c_str());
}

std::string Plural(size_t n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); }

}  // namespace

int EditCommand(const Args& a, const Io& io) {
  const std::string& path = a.files[0];
  Kind kind;
  std::string why, dir;
  if (!KindOf(a, a.files, kind, why)) return io.Usage(why);
  Bytes data;
  if (!ReadWhole(path, data, why)) return io.Fail(why);
  if (!MakeTextDir(dir, why)) return io.Fail(why);
  int round = 1;
  std::string temp = TextName(dir, path, round);
  const std::string exported = ExportToml(kind, data, path);
  std::string put = exported;  // the text as vantrel-dat last wrote it
  if (int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600); fd >= 0) close(fd);
  if (!PutText(temp, put, why)) {
    RemoveTextDir(dir, temp, io);
    return io.Fail(why);
  }
  // Every way out but a done import (or no change) keeps the text, when
  // the editor left one.
  auto keep = [&](const std::string& reason) {
    struct stat st;
    if (lstat(temp.c_str(), &st) != 0) {
      RemoveTextDir(dir, temp, io);
      return io.Fail(reason + "; " + Printable(path) + " was not changed; the editor left no text");
    }
    return io.Fail(reason + "; " + Printable(path) + " was not changed; the text is kept in " + Printable(temp));
  };
  auto drop = [&] { RemoveTextDir(dir, temp, io); };

  std::vector<Entry> entries;
  for (;;) {
    std::string what, text;
    int sig = 0;
    const auto started = std::chrono::steady_clock::now();
    int status = RunEditor(temp, what, &sig, io);
    const bool atOnce = std::chrono::steady_clock::now() - started < std::chrono::seconds(1);
    if (sig) {
      // Ended by a signal, with its status: the text goes unless it holds
      // changes that were not imported.
      std::string now;
      const bool changed = ReadText(temp, now, why) && WithoutErrorLines(now) != exported;
      const std::string name = sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "SIGHUP";
      if (changed)
        keep("ended by " + name + (status == -2 ? " (the editor still runs)" : ""));
      else
        drop();
      signal(sig, SIG_DFL);
      raise(sig);
      return 128 + sig;
    }
    if (status != 0)
      return keep("the editor (" + Printable(what) + ") " +
                  (status < 0 ? std::string("could not be started") : "ended with status " + std::to_string(status)));
    if (!ReadText(temp, text, why)) return keep(why);
    // (Only the first text: a reopened one holds the operator's changes.)
    if (round == 1 && atOnce && text == put) {
      drop();
      std::fprintf(io.err,
                   "vantrel-dat: the editor returned at once without a change; if it runs in the background, give it "
                   "its wait option (gvim -f, code --wait); %s was not written\n",
                   Printable(path).c_str());
      return kDone;
    }
    const std::string body = WithoutErrorLines(text);
    std::vector<Error> errors = CheckErrors(kind, body, temp, entries);
    if (errors.empty()) break;
    // The text again with its errors on top, their lines as they are then,
    // under a fresh name.
    const int shift = static_cast<int>(errors.size()) + 1;
    std::string block = std::string(kMark) + " vantrel-dat: " + Plural(errors.size(), "error", "errors") +
                        " (lines as in this file); the " + kMark + " lines are removed when it is read\n";
    for (const Error& e : errors)
      block += std::string(kMark) + " line " + std::to_string(e.line + shift) + ", column " +
               std::to_string(e.column) + ": " + e.message + "\n";
    const std::string next = TextName(dir, path, ++round);
    if (rename(temp.c_str(), next.c_str()) != 0) return keep(Printable(temp) + ": " + std::strerror(errno));
    temp = next;
    put = block + body;
    if (!PutText(temp, put, why)) return keep(why);
    PrintErrors(errors, temp, shift, io);
    const std::string count = Plural(errors.size(), "error", "errors") + " in the text";
    if (!OnTerminal() || !Ask(io, "vantrel-dat: " + count + "; edit it again? (Y/n)", true)) return keep(count);
  }

  Plan plan = PlanImport(kind, data, entries);
  const std::vector<Change> changes = Changes(kind, data, plan.image);
  if (plan.writes.empty() && !plan.truncate) {
    drop();
    std::fprintf(io.err, "vantrel-dat: no change; %s was not written\n", Printable(path).c_str());
    return kDone;
  }
  if (int64_t removed = Removed(changes); removed > 0 && !a.allowRemove) {
    const std::string what = "the text removes " + Plural(static_cast<size_t>(removed), "record", "records");
    if (!OnTerminal()) return keep(what + " (give --allow-remove to remove them)");
    for (const Change& c : changes)
      if (c.what == Change::What::Removed) std::fprintf(io.err, "%s\n", c.line.c_str());
    if (!Ask(io, "vantrel-dat: " + what + ": remove them? (y/N)", false)) return keep(what);
  }

  // The import, under the write lock: only into the file as it was exported.
  DataFile d;
  Bytes now;
  bool ok = OpenData(d, path, true, why) && ReadData(d, now, why);
  if (ok && now != data) ok = false, why = "it was changed by another program while the text was being edited";
  if (!ok) why += "; nothing changed";
  else ok = WriteImport(d, now, plan, why);  // its reason says whether anything was written
  CloseData(d);
  if (!ok) return io.Fail(Printable(path) + ": " + why + "; the text is kept in " + Printable(temp));
  drop();
  return Report(changes, false, io);
}

}  // namespace vdat
