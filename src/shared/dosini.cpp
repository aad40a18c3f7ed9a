// SPDX-License-Identifier: MIT
// INI profile files. Every call reads the whole file itself; nothing is
// cached. Keys and headers are matched on the first 255 bytes of a line;
// CR LF reads like LF, and a UTF-8 byte order mark before the first line is
// read past. A rewrite copies every line it does not change byte for byte.
#include "shared/dosini.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>  // renameat2
#include <cstring>
#include <ctime>

#include "console/console.h"
#include "console/message.h"
#include "shared/fatal.h"
#include "shared/fdio.h"
#include "shared/filecode.h"
#include "shared/paths.h"
#include "shared/strproc.h"
#include "shared/sysops.h"

namespace dosini {

uint8_t SpinCount = 0;
const std::string kNotFound = "\xFF!\xFF";
const char* const kTempName = "DOSINI$$.$$$";

namespace {

using strproc::Upper;
using Clock = std::chrono::steady_clock;

bool BeginsWith(const std::string& line, const std::string& prefix) {
  return line.compare(0, prefix.size(), prefix) == 0;
}

// ---- the text ---------------------------------------------------------------

// One line of a file's text: its bytes at..at+len, then `end` bytes of line
// end (LF or CR LF; none on a last line without one).
struct Line {
  size_t at, len, end;
};

std::vector<Line> Lines(const std::string& t) {
  std::vector<Line> lines;
  for (size_t at = 0; at < t.size();) {
    size_t lf = t.find('\n', at);
    if (lf == std::string::npos) {
      lines.push_back({at, t.size() - at, 0});
      break;
    }
    const bool cr = lf > at && t[lf - 1] == '\r';
    lines.push_back({at, lf - at - cr, 1u + cr});
    at = lf + 1;
  }
  return lines;
}

// What a line says, as keys and headers are matched: without its line end,
// after a byte order mark at the start of the file, cut to 255 bytes.
std::string TextOf(const std::string& t, const Line& l) {
  size_t at = l.at, len = l.len;
  if (at == 0 && len >= 3 && t.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    at += 3;
    len -= 3;
  }
  return t.substr(at, std::min(len, strproc::kMaxLen));
}

// The key's value: the rest of the first line beginning "key=" anywhere
// after the section's header (a later section included, as the board's
// other programs read it). False when there is none or it is empty.
bool LookUpText(const std::string& t, const std::vector<Line>& lines, const std::string& section,
                const std::string& key, std::string& value) {
  const std::string headerU = Upper("[" + section + "]"), keyU = Upper(key + "=");
  size_t i = 0;
  bool headerFound = false;
  while (!headerFound && i < lines.size()) headerFound = Upper(TextOf(t, lines[i++])) == headerU;
  for (; headerFound && i < lines.size(); ++i) {
    std::string s = TextOf(t, lines[i]);
    if (!BeginsWith(Upper(s), keyU)) continue;
    value = s.substr(keyU.size());
    return !value.empty();
  }
  return false;
}

// The new text of a rewrite: the old lines copied as they are, ours ended
// as the file ends its lines.
struct Out {
  const std::string& t;
  std::string eol = "\n";
  std::string s;
  bool open = false, openCr = false;  // the last line copied has no line end yet; its text ends in CR

  explicit Out(const std::string& text, const std::vector<Line>& lines) : t(text) {
    for (const Line& l : lines)
      if (l.end > 0) {
        eol = l.end == 2 ? "\r\n" : "\n";
        break;
      }
  }
  // A line that gets another after it needs its end. One whose text ends in
  // CR gets CR LF, since a reader drops the CR right before a LF: the line
  // then reads back as it was instead of turning "[S]\r" into "[S]".
  void EndOpenLine() {
    if (open) s += openCr ? "\r\n" : eol;
    open = false;
  }
  void Copy(const Line& l) {
    EndOpenLine();
    s.append(t, l.at, l.len + l.end);
    open = l.end == 0;
    openCr = open && l.len > 0 && t[l.at + l.len - 1] == '\r';
  }
  // One of our lines; in place of a line that had an end, with that end.
  void Ours(const std::string& text, const Line* replaced = nullptr) {
    EndOpenLine();
    s += text;
    std::string end = replaced && replaced->end > 0 ? t.substr(replaced->at + replaced->len, replaced->end) : eol;
    if (!text.empty() && text.back() == '\r' && end == "\n") end = "\r\n";
    s += end;
  }
};

// The text with K ("key=value") put in place of the key, as the board's
// other programs do it: the key's line replaced; else K in place of the
// section's first empty line, or before the next header, or at its end
// (then with an empty line after it); a missing section appended.
std::string WithKey(const std::string& t, const std::string& h, const std::string& key, const std::string& k) {
  const std::vector<Line> lines = Lines(t);
  Out out(t, lines);
  const std::string headerU = Upper(h), keyU = Upper(key + "=");
  bool sectionFound = false, keyDone = false;
  size_t i = 0;
  while (i < lines.size()) {
    const Line& l = lines[i++];
    if (Upper(TextOf(t, l)) != headerU) {
      out.Copy(l);
      continue;
    }
    sectionFound = true;
    out.Copy(l);
    std::string s;
    do {
      const Line* cur = i < lines.size() ? &lines[i++] : nullptr;
      s = cur ? TextOf(t, *cur) : std::string();
      if (BeginsWith(Upper(s), keyU) || s.empty()) {
        out.Ours(k, cur);
        keyDone = true;
      } else if (s[0] == '[') {
        out.Ours(k);
        out.Copy(*cur);
        keyDone = true;
      } else {
        out.Copy(*cur);
      }
    } while (!(!s.empty() && s[0] == '[') && i < lines.size() && !keyDone);
    if (!keyDone) {
      out.Ours(k);
      out.Ours("");
    } else {
      if (i >= lines.size()) out.Ours("");  // nothing after the key: one empty line
      while (i < lines.size()) out.Copy(lines[i++]);
      return out.s;
    }
  }
  if (!sectionFound) {
    out.Ours("");
    out.Ours(h);
    out.Ours(k);
  }
  return out.s;
}

// ---- reading ------------------------------------------------------------------

// Opens the INI file for reading. O_NONBLOCK, then fstat: a FIFO, device,
// socket or directory under the INI file's name is never read (it could
// block or never end); it counts as a file that cannot be opened.
int OpenForReading(const std::string& file, struct stat& st) {
  int fd = shfile::Sys.open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0) return -1;
  int err = 0;
  if (shfile::Sys.fstat(fd, &st) != 0) err = errno;
  else if (!S_ISREG(st.st_mode)) err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  if (err == 0) return fd;
  shfile::Sys.close(fd);
  errno = err;
  return -1;
}

// Reads the open file to its end: 0, or the errno of a failed read. One
// read does for a file no longer than fstat said.
int ReadAll(int fd, const struct stat& st, std::string& text) {
  text.clear();
  const size_t size = static_cast<size_t>(std::max<off_t>(st.st_size, 0));
  size_t want = size + 1;
  for (;;) {
    const size_t at = text.size();
    text.resize(at + want);
    ssize_t n = shfile::Sys.read(fd, &text[at], want);
    text.resize(at + static_cast<size_t>(std::max<ssize_t>(n, 0)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0 || (static_cast<size_t>(n) < want && text.size() >= size)) return 0;
    want = std::max<size_t>(want, 4096);
  }
}

// How often a read of the INI file is begun again by name when a network
// file system says the file it had open was replaced (ESTALE).
constexpr int kStaleTries = 5;

// Reads the whole INI file into text and its status into st. 0, or the
// errno of an open that failed (the file then counts as not opened). A read
// error once the file is open is fatal, and removes `discard` (a rewrite's
// temporary file) first.
int ReadWhole(const std::string& file, std::string& text, struct stat& st, const char* discard = nullptr) {
  for (int attempt = 1;; ++attempt) {
    int fd = OpenForReading(file, st);
    int err = fd < 0 ? errno : ReadAll(fd, st, text);
    if (fd >= 0) shfile::Sys.close(fd);
    if (err == ESTALE && attempt < kStaleTries) continue;
    if (fd < 0) return err;
    if (err != 0) {
      if (discard) shfile::Sys.unlink(discard);
      fatal::RunTimeError(shfile::ErrnoToCode(err), "reading the INI file");
    }
    return 0;
  }
}

// ---- waiting ------------------------------------------------------------------

// One start-up's waits for other programs: all of them together last at
// most shfile::IniWaitMs (VANTREL_INI_WAIT replaces it), and the first
// pause says why on the cursor's row.
struct Waiter {
  std::string name;  // the INI file's name, for the line
  bool started = false, told = false;
  Clock::time_point until{};
  // The file seen under the temporary name while we waited: another
  // program's rewrite, whole once it is renamed over the INI file.
  dev_t theirDev = 0;
  ino_t theirIno = 0;

  // One more short pause; false once the wait has run out.
  bool Pause(const char* why) {
    if (!started) {
      started = true;
      until = Clock::now() + std::chrono::milliseconds(shfile::WaitFromEnv("VANTREL_INI_WAIT", shfile::IniWaitMs));
    }
    if (Clock::now() >= until) return false;
    if (!told) {
      told = true;
      console::WriteMessage(console::WhereY(), name + why);
      console::Present();
    }
    usleep(10000);
    return true;
  }
};

const char* const kBeingRewritten = " is being rewritten by another program; waiting ...";
const char* const kJustChanged = " changed a moment ago; waiting for it to stand still ...";

// Whether two looks at a name saw the same file, unchanged in between.
bool SameState(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}
// The same, and not touched in any way either: the change time, which no
// program can set, is the same too.
bool Untouched(const struct stat& a, const struct stat& b) {
  return SameState(a, b) && a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The INI file this process put in place last, as it was right after.
struct stat gOurs {};
bool gHaveOurs = false;

// Whether the INI file has stood still, so that a key missing from it is
// really missing and not yet written by another program: its change time
// is shfile::IniStillMs (or VANTREL_INI_STILL) old; or it is the file we
// put in place, untouched since; or the file another program held under the
// temporary name while we waited (a rewrite renamed in whole).
bool StoodStill(const Waiter& w, const struct stat& st) {
  if (gHaveOurs && Untouched(gOurs, st)) return true;
  if (w.theirIno != 0 && st.st_ino == w.theirIno && st.st_dev == w.theirDev) return true;
  const int stillMs = shfile::WaitFromEnv("VANTREL_INI_STILL", shfile::IniStillMs);
  if (stillMs <= 0) return true;
  timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  const long long ageMs = (now.tv_sec - st.st_ctim.tv_sec) * 1000LL + (now.tv_nsec - st.st_ctim.tv_nsec) / 1000000;
  return ageMs >= stillMs;
}

// Another program's file under the temporary name is kept in mind: renamed
// over the INI file, it is a whole rewrite. True when there is one.
bool NoteTheirTemp(const std::string& temp, Waiter& w) {
  struct stat seen {};
  if (shfile::Sys.lstat(temp.c_str(), &seen) != 0 || !S_ISREG(seen.st_mode)) return false;
  w.theirDev = seen.st_dev;
  w.theirIno = seen.st_ino;
  return true;
}

// Waits (within the start-up's one wait) until the file at target has
// stood still; false when it has not by the end of the wait. A missing file
// is created whole through the temporary file: nothing to wait for.
bool AwaitStill(const std::string& target, Waiter& w) {
  const std::string temp = shfile::Beside(target, kTempName);
  struct stat st {};
  for (;;) {
    if (shfile::Sys.stat(target.c_str(), &st) != 0) return true;
    if (StoodStill(w, st)) return true;
    // The line names another program's rewrite where one is seen.
    if (!w.Pause(NoteTheirTemp(temp, w) ? kBeingRewritten : kJustChanged)) return false;
  }
}

// Our rewrites of INI files in one directory take turns: an exclusive flock
// on the directory, tried within the start-up's wait. Programs that do not
// lock are not held up; the temporary file's O_EXCL keeps them apart from us.
struct DirLock {
  int fd = -1;
  bool held = false;
  DirLock(const std::string& dir, Waiter& w) {
    fd = shfile::Sys.open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    // A directory we may not read cannot be locked; the rewrite then goes
    // on without it, as it would for a program that does not lock.
    if (fd < 0) {
      held = true;
      return;
    }
    while (!(held = shfile::Sys.flock(fd, LOCK_EX | LOCK_NB) == 0) && w.Pause(kBeingRewritten)) {
    }
  }
  ~DirLock() {
    if (fd >= 0) shfile::Sys.close(fd);  // closing the descriptor drops the lock
  }
};

// ---- the temporary file -----------------------------------------------------

// Our temporary file while we hold it, for a fatal signal's way out: only
// async-signal-safe calls there (lstat, unlink), and only on the file we
// created.
char gTempPath[PATH_MAX];
dev_t gTempDev = 0;
ino_t gTempIno = 0;
volatile sig_atomic_t gTempHeld = 0;

void RemoveTempOnSignal() {
  if (!gTempHeld) return;
  struct stat st {};
  if (shfile::Sys.lstat(gTempPath, &st) == 0 && st.st_dev == gTempDev && st.st_ino == gTempIno) shfile::Sys.unlink(gTempPath);
  gTempHeld = 0;
}

// Holds the name of our temporary file for the signal's way out while it
// lives; ends with it.
struct TempHold {
  TempHold(const std::string& temp, int fd) {
    struct stat st {};
    if (temp.size() >= sizeof gTempPath || shfile::Sys.fstat(fd, &st) != 0) return;
    std::memcpy(gTempPath, temp.c_str(), temp.size() + 1);
    gTempDev = st.st_dev;
    gTempIno = st.st_ino;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    gTempHeld = 1;
    static const bool registered = (console::SetSignalCleanup(RemoveTempOnSignal), true);
    (void)registered;
  }
  ~TempHold() { gTempHeld = 0; }
  TempHold(const TempHold&) = delete;
  TempHold& operator=(const TempHold&) = delete;
};

// Takes the temporary name: created with O_EXCL (O_NOFOLLOW as well), so
// nothing that already has the name, a symbolic or a hard link, is ever
// written through. A taken name is another program's rewrite in progress
// (or a crash's leftover, which only the operator can tell): it is never
// removed; we wait for it to go within the start-up's wait, else the
// rewrite is not done (kBusy in code). A create refused with EPERM while
// the name now exists is a lost race on some network file systems (sshfs):
// taken as well. Returns the descriptor, or -1 with code set.
int TakeTemp(const std::string& temp, Waiter& w, int16_t& code) {
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  for (;;) {
    int fd = shfile::Sys.open(temp.c_str(), flags, 0600);
    if (fd >= 0) return fd;
    int err = errno;
    struct stat seen {};
    if (err == EPERM && shfile::Sys.lstat(temp.c_str(), &seen) == 0) err = EEXIST;
    if (err != EEXIST) {
      code = shfile::ErrnoToCode(err);
      return -1;
    }
    NoteTheirTemp(temp, w);
    if (!w.Pause(kBeingRewritten)) break;
  }
  code = shfile::kBusy;
  return -1;
}

// Our temporary file left behind would hold up every later rewrite as
// another program's, so the rewrite never goes on past one: a removal the
// system refuses, or a look at the name it refuses (our file may still be
// there, and cannot be told from another program's), is fatal.
void RemoveTemp(const char* temp) {
  if (shfile::Sys.unlink(temp) != 0 && errno != ENOENT)
    fatal::RunTimeError(shfile::ErrnoToCode(errno), "removing the INI file's temporary file");
}

// Whether the name is still the file we created (mine, from fstat).
bool StillOurs(const std::string& temp, const struct stat& mine) {
  struct stat now {};
  if (shfile::Sys.lstat(temp.c_str(), &now) == 0) return SameFile(mine, now);
  if (errno != ENOENT) fatal::RunTimeError(shfile::ErrnoToCode(errno), "checking the INI file's temporary file");
  return false;
}

// Removes the temporary file only while the name is still the file we
// created: never another program's.
void DropTemp(const std::string& temp, const struct stat& mine) {
  if (StillOurs(temp, mine)) RemoveTemp(temp.c_str());
}

// The same on the way to a fatal error of the rewrite's own: that one is
// told, whatever this removal meets.
void DropTempBeforeFailing(const std::string& temp, const struct stat& mine) {
  struct stat now {};
  if (shfile::Sys.lstat(temp.c_str(), &now) == 0 && SameFile(mine, now)) shfile::Sys.unlink(temp.c_str());
}

// ---- writing ------------------------------------------------------------------

// One more attempt is worth it: the INI file or the temporary name changed
// under the rewrite, which was undone.
constexpr int16_t kAgain = -1;

// The temporary file being written; any failure is fatal and removes it,
// so the old INI file stays as it was.
struct TempFile {
  int fd = -1;
  const char* name = nullptr;

  [[noreturn]] void Fail(int err) {
    shfile::Sys.close(fd);
    fd = -1;
    shfile::Sys.unlink(name);
    int16_t code = shfile::ErrnoToCode(err) == shfile::kAccessDenied ? shfile::kAccessDenied : shfile::kWriteError;
    fatal::RunTimeError(code, "writing the INI file");
  }
  void Drop() {
    shfile::Sys.close(fd);
    fd = -1;
    RemoveTemp(name);
  }
  // Writes text, gives the file its permission bits (and owner where
  // allowed), fsyncs and closes it; mine gets its status for the checks
  // before it is put in place.
  void Finish(const std::string& text, mode_t mode, uid_t uid, gid_t gid, bool owner, struct stat& mine) {
    int err = 0;
    if (!text.empty() && shfile::WriteAll(fd, text.data(), text.size(), &err) != shfile::kOk) Fail(err);
    if (shfile::Sys.fchmod(fd, mode) != 0) Fail(errno);
    if (owner) (void)shfile::Sys.fchown(fd, uid, gid);  // not allowed for other users: keep ours
    if (shfile::Sys.fsync(fd) != 0) Fail(errno);
    if (shfile::Sys.fstat(fd, &mine) != 0) Fail(errno);
    if (shfile::Sys.close(fd) != 0) {
      fd = -1;
      shfile::Sys.unlink(name);
      fatal::RunTimeError(shfile::kWriteError, "closing the INI file");
    }
    fd = -1;
  }
};

// Keeps what we put in place: it stood still as long as it is untouched.
void Remember(const std::string& target, const struct stat& mine) {
  struct stat st {};
  gHaveOurs = shfile::Sys.stat(target.c_str(), &st) == 0 && SameFile(mine, st);
  if (gHaveOurs) gOurs = st;
}

// A first creation: the temporary file, which has reached the disk, is put
// in place without replacing an INI file that another program created
// meanwhile (kAgain then, so that it is read).
int16_t PutNew(const std::string& temp, const std::string& target, const struct stat& mine) {
  if (!StillOurs(temp, mine)) return kAgain;  // not ours any more: left alone
  int rc = shfile::Sys.renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
  if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
    // A file system without the no-replace rename: a hard link does the
    // same; the temporary name, a second name of the INI file then, goes.
    rc = shfile::Sys.linkat(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), 0);
    if (rc == 0) RemoveTemp(temp.c_str());
  }
  if (rc != 0) {
    int err = errno;
    if (err == EEXIST) {
      RemoveTemp(temp.c_str());
      return kAgain;
    }
    shfile::Sys.unlink(temp.c_str());
    fatal::RunTimeError(shfile::ErrnoToCode(err), "renaming the INI file");
  }
  shfile::SyncDirOf(target);
  Remember(target, mine);
  return shfile::kOk;
}

// Puts our file in place of the INI file read (old), which must still be
// there untouched, and our file still under the temporary name. The two are
// exchanged in one step (RENAME_EXCHANGE); what comes out under the
// temporary name must be the file read: if another program put its own
// file in place (or wrote into it) after the check, it goes back and ours
// is undone. A file system without the exchange (FUSE) gets a plain rename
// after the check.
int16_t Replace(const std::string& temp, const std::string& target, const struct stat& old,
                const struct stat& mine) {
  struct stat ini {};
  const bool tempOurs = StillOurs(temp, mine);
  if (!tempOurs || shfile::Sys.stat(target.c_str(), &ini) != 0 || !Untouched(old, ini)) {
    if (tempOurs) RemoveTemp(temp.c_str());
    return kAgain;
  }
  if (shfile::Sys.renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
    struct stat out {}, cur {};
    const bool oursInPlace = shfile::Sys.stat(target.c_str(), &cur) == 0 && SameFile(mine, cur);
    const bool outSeen = shfile::Sys.lstat(temp.c_str(), &out) == 0;
    // What came out cannot be told from another program's file: it stays,
    // whole, under the temporary name.
    if (!outSeen && errno != ENOENT)
      fatal::RunTimeError(shfile::ErrnoToCode(errno), "checking the INI file's temporary file");
    if (outSeen && SameState(old, out)) {
      RemoveTemp(temp.c_str());  // the file read, replaced
      if (!oursInPlace) return kAgain;  // renamed over at once: theirs stays, ours is tried again
    } else {
      if (oursInPlace) shfile::Sys.renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE);
      else (void)shfile::Sys.unlink(temp.c_str());  // theirs, already replaced by a newer one of theirs
      DropTemp(temp, mine);
      return kAgain;
    }
  } else if (errno == EINVAL || errno == ENOSYS) {
    if (shfile::Sys.rename(temp.c_str(), target.c_str()) != 0) {
      int16_t failed = shfile::ErrnoToCode(errno);
      DropTempBeforeFailing(temp, mine);
      fatal::RunTimeError(failed, "renaming the INI file");
    }
  } else {
    int16_t failed = shfile::ErrnoToCode(errno);
    DropTempBeforeFailing(temp, mine);
    fatal::RunTimeError(failed, "renaming the INI file");
  }
  shfile::SyncDirOf(target);
  Remember(target, mine);
  return shfile::kOk;
}

std::string Header(const Key& k) { return "[" + k.section + "]"; }
std::string KeyLine(const Key& k) { return k.key + "=" + k.def; }

const char* const kTempTaken =
    "DOSINI$$.$$$ is another program's rewrite in progress (or left by a crash: remove it if no program is "
    "writing the INI file)";
const char* const kNotStill = "it was changed a moment ago and did not stand still (another program may be writing it)";

// One attempt at setting the keys (each to its def). The temporary name is
// taken first and the INI file read only then, so that another program's
// rewrite through it is complete and its keys are copied. With
// onlyIfMissing, a key another program has written meanwhile is kept (its
// value in the key). Nothing is written into a file that has not stood
// still.
int16_t SetKeysOnce(const std::string& target, Waiter& w, std::vector<Key*>& keys, bool onlyIfMissing,
                    std::string* why) {
  const std::string temp = shfile::Beside(target, kTempName);
  int16_t code = shfile::kOk;
  TempFile out;
  out.name = temp.c_str();
  out.fd = TakeTemp(temp, w, code);
  if (out.fd < 0) {
    if (why && code == shfile::kBusy) *why = kTempTaken;
    return code;
  }
  TempHold hold(temp, out.fd);

  std::string text;
  struct stat old {};
  int err = ReadWhole(target, text, old, temp.c_str());
  const bool created = err == ENOENT;
  if (err != 0 && !created) {
    out.Drop();
    return shfile::ErrnoToCode(err);
  }
  std::vector<Key*> todo;
  const std::vector<Line> lines = Lines(text);
  for (Key* k : keys) {
    std::string v;
    if (onlyIfMissing && !created && LookUpText(text, lines, k->section, k->key, v) && v != kNotFound) k->value = v;
    else todo.push_back(k);
  }
  if (todo.empty()) {
    out.Drop();
    return shfile::kOk;
  }
  if (!created && !StoodStill(w, old)) {
    out.Drop();
    if (why) *why = kNotStill;
    return shfile::kBusy;
  }
  std::string next = text;
  for (size_t i = 0; i < todo.size(); ++i) {
    if (created && i == 0) {
      // A new file: the header, the key and an empty line.
      Out first(next, {});
      first.Ours(Header(*todo[i]));
      first.Ours(KeyLine(*todo[i]));
      first.Ours("");
      next = first.s;
    } else {
      next = WithKey(next, Header(*todo[i]), todo[i]->key, KeyLine(*todo[i]));
    }
  }
  // The new file gets the old one's permission bits (and owner where
  // allowed), reaches the disk, and then replaces the old file in one step.
  struct stat mine {};
  out.Finish(next, created ? shfile::NewFileMode() : old.st_mode & 07777, old.st_uid, old.st_gid, !created, mine);
  code = created ? PutNew(temp, target, mine) : Replace(temp, target, old, mine);
  if (code == shfile::kOk)
    for (Key* k : todo) k->value = k->def;
  return code;
}

// Sets the keys, under the directory lock, once the file has stood still.
// A line that would not fit whole is never written (a cut value would name
// something else). The file a rewrite replaces is the INI file itself, or
// for a symbolic link the file it points to, so that the link stays and
// every program that reads through it sees the new keys; the temporary
// file goes beside it, keeping the rename on one file system (a link to a
// file that does not exist yet gets it created where it points). An
// attempt undone because another program changed the INI file or took the
// temporary name is tried again a few times; then the keys are left for a
// later start (busy).
int16_t SetKeys(const std::string& file, Waiter& w, std::vector<Key*>& keys, bool onlyIfMissing, std::string* why) {
  for (const Key* k : keys)
    if (Header(*k).size() > strproc::kMaxLen || KeyLine(*k).size() > strproc::kMaxLen) {
      if (why) *why = "a line would not fit in " + std::to_string(strproc::kMaxLen) + " characters";
      return shfile::kInvalidArg;
    }
  // A link that cannot be followed is never replaced by a file of ours.
  int linkErr = 0;
  const std::string target = shfile::LinkTarget(file, &linkErr);
  if (linkErr != 0) {
    if (why) *why = "its symbolic link could not be followed";
    return shfile::ErrnoToCode(linkErr);
  }
  if (!AwaitStill(target, w)) {
    if (why) *why = kNotStill;
    return shfile::kBusy;
  }
  DirLock lock(shfile::DirOf(target), w);
  if (!lock.held) {
    if (why) *why = "another program of the board kept rewriting it";
    return shfile::kBusy;
  }
  for (int attempt = 0; attempt < 3; ++attempt) {
    int16_t code = SetKeysOnce(target, w, keys, onlyIfMissing, why);
    if (code != kAgain) return code;
  }
  if (why) *why = "it kept changing while it was rewritten";
  return shfile::kBusy;
}

}  // namespace

void Spin() {
  static const char frames[6] = {'-', '\\', '|', '/', '-', '\\'};
  if (SpinCount == 6) SpinCount = 1;
  if (SpinCount == 7) return;
  if (SpinCount < 6) {
    console::Write(static_cast<uint8_t>(frames[SpinCount]));
    console::Write(uint8_t{8});
    console::Present();  // each frame reaches the terminal before the next step of the start
  }
  SpinCount = static_cast<uint8_t>(SpinCount + 1);
}

namespace {

// The lookup of LookUpKeys and GetProfileStr: false when the file is there
// but could not be read; found tells for each key whether it has a value.
bool LookUp(const std::string& file, std::vector<Key>& keys, std::vector<bool>& found) {
  std::string text;
  struct stat st {};
  int err = ReadWhole(file, text, st);
  // A file that is there but could not be opened is left alone: a passing
  // failure (no free descriptor) must not put the default in place of the
  // configured value, and a FIFO or device is never written.
  if (err != 0 && shfile::Sys.lstat(file.c_str(), &st) == 0) return false;
  const std::vector<Line> lines = Lines(text);
  found.assign(keys.size(), false);
  for (size_t i = 0; i < keys.size(); ++i)
    found[i] = err == 0 && LookUpText(text, lines, keys[i].section, keys[i].key, keys[i].value);
  return true;
}

}  // namespace

bool LookUpKeys(const std::string& file, std::vector<Key>& keys) {
  std::vector<bool> found;
  if (!LookUp(file, keys, found)) return false;
  for (size_t i = 0; i < keys.size(); ++i)
    if (!found[i]) keys[i].value = kNotFound;  // a stored not-found marker counts as missing too
  return true;
}

int16_t DefaultMissing(const std::string& file, std::vector<Key>& keys, std::string* why) {
  std::vector<Key*> missing;
  for (Key& k : keys)
    if (k.value == kNotFound) missing.push_back(&k);
  if (missing.empty()) return shfile::kOk;
  Waiter w;
  w.name = shfile::BaseOf(file);
  int16_t code = SetKeys(file, w, missing, true, why);
  if (code == shfile::kOk) return code;
  // Not written: what the file holds now is used for this run, the
  // defaults for the rest.
  std::vector<Key> now;
  for (Key* k : missing) now.push_back(*k);
  if (LookUpKeys(file, now))
    for (size_t i = 0; i < missing.size(); ++i) missing[i]->value = now[i].value;
  for (Key* k : missing)
    if (k->value == kNotFound) k->value = k->def;
  return code;
}

std::string GetProfileStr(std::string file, std::string section, std::string key, std::string def) {
  std::vector<Key> keys{{section, key, def}};
  std::vector<bool> found;
  return LookUp(file, keys, found) && found[0] ? keys[0].value : def;
}

std::string ReadIni(std::string file, std::string section, std::string key, std::string def) {
  Spin();
  std::vector<Key> keys{{section, key, def}};
  if (!LookUpKeys(file, keys)) return def;
  DefaultMissing(file, keys);
  return keys[0].value;
}

int16_t WriteProfileStr(std::string file, std::string section, std::string key, std::string value) {
  Key k{section, key, value};
  std::vector<Key*> keys{&k};
  Waiter w;
  w.name = shfile::BaseOf(file);
  return SetKeys(file, w, keys, false, nullptr);
}

bool IniBoolean(std::string text) { return strproc::Lower(strproc::StripBoth(std::move(text), ' ')) == "1"; }

}  // namespace dosini
