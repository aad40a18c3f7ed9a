// SPDX-License-Identifier: MIT
// vantrel-dat edit: a data file as text in the operator's editor, imported
// when the editor ends as import imports it. A text with errors is never
// lost: on a terminal it can be edited again, with the errors as comment
// lines at its top; otherwise the message names the file that keeps it.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "shared/shfile.h"
#include "vantrel-dat/vdat.h"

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

// Runs the operator's editor on file as git runs it: the value of VISUAL,
// else EDITOR, through the shell with the file name as one argument, so
// that "vim -u NONE" works; without either, editor, or vi where there is
// none. Its exit status (128 + n for a signal), or -1 when it did not start.
int RunEditor(const std::string& file, std::string& what, const Io& io) {
  const char* visual = std::getenv("VISUAL");
  const char* editor = std::getenv("EDITOR");
  const char* chosen = visual && *visual ? visual : editor && *editor ? editor : nullptr;
  std::string command;
  if (chosen) {
    what = chosen;
    command = what + " \"$@\"";
  } else {
    what = "editor";
    command = "if command -v editor >/dev/null 2>&1; then exec editor \"$@\"; else exec vi \"$@\"; fi";
  }
  std::fflush(io.out);
  std::fflush(io.err);
  // Ctrl-C in the editor is the editor's own.
  struct sigaction ignore {}, oldInt {}, oldQuit {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGINT, &ignore, &oldInt);
  sigaction(SIGQUIT, &ignore, &oldQuit);
  pid_t pid = fork();
  if (pid == 0) {
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);
    signal(SIGXFSZ, SIG_DFL);  // ignored by vantrel-dat itself, not the editor's business
    execl("/bin/sh", "sh", "-c", command.c_str(), what.c_str(), file.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (pid > 0)
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
  if (pid < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The temporary text: in TMPDIR (else /tmp), named after the data file.
bool MakeTemp(const std::string& path, std::string& temp, std::string& why) {
  const char* tmpdir = std::getenv("TMPDIR");
  std::string dir = tmpdir && *tmpdir ? tmpdir : "/tmp";
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  const std::string suffix = std::string("-").append(shfile::BaseOf(path)).append(".toml");
  temp = dir + "/vantrel-dat-XXXXXX" + suffix;
  int fd = mkstemps(temp.data(), static_cast<int>(suffix.size()));
  if (fd < 0) {
    why = "cannot create a temporary text in " + Printable(dir) + ": " + std::strerror(errno);
    return false;
  }
  close(fd);
  return true;
}

std::string Plural(size_t n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); }

}  // namespace

int EditCommand(const Args& a, const Io& io) {
  const std::string& path = a.files[0];
  Kind kind;
  std::string why, temp;
  if (!KindOf(a, a.files, kind, why)) return io.Usage(why);
  Bytes data;
  if (!ReadWhole(path, data, why)) return io.Fail(why);
  if (!MakeTemp(path, temp, why)) return io.Fail(why);
  if (!PutText(temp, ExportToml(kind, data, path), why)) {
    unlink(temp.c_str());
    return io.Fail(why);
  }
  // Every way out but a done import (or no change) keeps the text.
  auto keep = [&](const std::string& reason) {
    return io.Fail(reason + "; " + Printable(path) + " was not changed; the text is kept in " + Printable(temp));
  };

  std::vector<Entry> entries;
  for (;;) {
    std::string what, text;
    int status = RunEditor(temp, what, io);
    if (status != 0)
      return keep("the editor (" + Printable(what) + ") " +
                  (status < 0 ? std::string("could not be started") : "ended with status " + std::to_string(status)));
    if (!ReadText(temp, text, why)) return keep(why);
    const std::string body = WithoutErrorLines(text);
    std::vector<Error> errors = CheckErrors(kind, body, temp, entries);
    if (errors.empty()) break;
    // The text again with its errors on top, their lines as they are then.
    const int shift = static_cast<int>(errors.size()) + 1;
    std::string block = std::string(kMark) + " vantrel-dat: " + Plural(errors.size(), "error", "errors") +
                        " (lines as in this file); the " + kMark + " lines are removed when it is read\n";
    for (const Error& e : errors)
      block += std::string(kMark) + " line " + std::to_string(e.line + shift) + ", column " +
               std::to_string(e.column) + ": " + e.message + "\n";
    if (!PutText(temp, block + body, why)) return keep(why);
    PrintErrors(errors, temp, shift, io);
    const std::string count = Plural(errors.size(), "error", "errors") + " in the text";
    if (!OnTerminal() || !Ask(io, "vantrel-dat: " + count + "; edit it again? (Y/n)", true)) return keep(count);
  }

  Plan plan = PlanImport(kind, data, entries);
  const std::vector<Change> changes = Changes(kind, data, plan.image);
  if (plan.writes.empty() && !plan.truncate) {
    unlink(temp.c_str());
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
  unlink(temp.c_str());
  return Report(changes, false, io);
}

}  // namespace vdat
