// SPDX-License-Identifier: MIT
// INI profile files. Every call opens, reads and closes the file itself;
// nothing is cached. Lines are at most 255 bytes; CR LF reads like LF.
#include "shared/dosini.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "console/console.h"
#include "shared/fatal.h"
#include "shared/shfile.h"
#include "shared/strproc.h"

namespace dosini {

uint8_t SpinCount = 0;
const std::string kNotFound = "\xFF!\xFF";
const char* const kTempName = "DOSINI$$.$$$";

namespace {

using strproc::Upper;

// Reads an INI file line by line through the file layer. Once the file is
// open, a read error is fatal.
struct LineReader {
  int fd = -1;
  const char* discard = nullptr;  // removed before a fatal read error (a rewrite's temporary file)
  char buf[4096];
  size_t pos = 0, len = 0;
  bool eof = false;

  // Fills the buffer; false at the end of the file.
  bool Fill() {
    if (eof) return false;
    for (;;) {
      ssize_t n = shfile::Sys.read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        int16_t code = shfile::ErrnoToCode(errno);
        if (discard) unlink(discard);
        fatal::RunTimeError(code, "reading the INI file");
      }
      pos = 0;
      len = static_cast<size_t>(n);
      if (n == 0) eof = true;
      return n > 0;
    }
  }
  bool AtEnd() { return pos >= len && !Fill(); }
  // The next line, without its LF (and a CR right before it); longer lines
  // keep their first 255 bytes. False when no line is left.
  bool Next(std::string& line) {
    line.clear();
    if (AtEnd()) return false;
    size_t raw = 0;
    char prev = 0;
    while (!AtEnd()) {
      char c = buf[pos++];
      if (c == '\n') {
        // A CR right before the LF belongs to the line end (when it was kept).
        if (prev == '\r' && raw <= strproc::kMaxLen) line.pop_back();
        break;
      }
      if (raw++ < strproc::kMaxLen) line += c;
      prev = c;
    }
    return true;
  }
};

// Appends a line and its line end. A line whose text ends in CR gets a CR LF
// end, since a reader drops the CR right before a LF: the line then reads
// back as it was instead of turning, say, "[S]\r" into the header "[S]".
void AppendLine(std::string& out, const std::string& line) {
  out += line;
  if (!line.empty() && line.back() == '\r') out += '\r';
  out += '\n';
}

// Writes the temporary file in large blocks; any failed write is fatal and
// removes the temporary file, so the old INI file stays as it was.
struct LineWriter {
  int fd = -1;
  const char* name = nullptr;
  std::string out;

  void Fail(int err) {
    shfile::Sys.close(fd);
    fd = -1;
    unlink(name);
    int16_t code = shfile::ErrnoToCode(err) == shfile::kAccessDenied ? shfile::kAccessDenied : shfile::kWriteError;
    fatal::RunTimeError(code, "writing the INI file");
  }
  void Flush() {
    int err = 0;
    if (!out.empty() && shfile::WriteAll(fd, out.data(), out.size(), &err) != shfile::kOk) Fail(err);
    out.clear();
  }
  void Line(const std::string& s) {
    AppendLine(out, s);
    if (out.size() >= 8192) Flush();
  }
};

bool BeginsWith(const std::string& line, const std::string& prefix) {
  return line.compare(0, prefix.size(), prefix) == 0;
}

// Opens the INI file for reading. O_NONBLOCK, then fstat: a FIFO, device,
// socket or directory under the INI file's name is never read (it could
// block or never end); it counts as a file that cannot be opened.
int OpenForReading(const std::string& file, struct stat* st = nullptr) {
  int fd = shfile::Sys.open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0) return -1;
  struct stat own {};
  if (!st) st = &own;
  int err = 0;
  if (shfile::Sys.fstat(fd, st) != 0) err = errno;
  else if (!S_ISREG(st->st_mode)) err = S_ISDIR(st->st_mode) ? EISDIR : EINVAL;
  if (err == 0) return fd;
  shfile::Sys.close(fd);
  errno = err;
  return -1;
}

// The directory part of a path, with its slash; "" for a bare name.
std::string DirOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

void FsyncDirOf(const std::string& file) {
  std::string dir = DirOf(file);
  int fd = shfile::Sys.open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return;
  shfile::Sys.fsync(fd);  // some file systems refuse a directory fsync; nothing to do then
  shfile::Sys.close(fd);
}

// Creates a missing INI file. O_EXCL: only a file made here is ever removed
// again; one that fails to be written whole is, so that no empty or half
// INI file is left behind (the next start simply tries again).
int16_t CreateNewIni(const std::string& file, const std::string& h, const std::string& k) {
  int fd = shfile::Sys.open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return shfile::ErrnoToCode(errno);
  std::string text;
  AppendLine(text, h);
  AppendLine(text, k);
  AppendLine(text, "");
  int err = 0;
  if (shfile::WriteAll(fd, text.data(), text.size(), &err) != shfile::kOk) {
    shfile::Sys.close(fd);
    unlink(file.c_str());
    fatal::RunTimeError(shfile::kWriteError, "writing the INI file");
  }
  if (shfile::Sys.close(fd) != 0) {
    int16_t code = shfile::ErrnoToCode(errno);
    unlink(file.c_str());
    fatal::RunTimeError(code, "closing the INI file");
  }
  return shfile::kOk;
}

// The main pass of a rewrite: copies the INI file into the temporary file
// with K put in place of the key, as the board's other programs do.
void CopyWithKey(LineReader& in, LineWriter& out, const std::string& h, const std::string& key, const std::string& k) {
  const std::string headerU = Upper(h), keyU = Upper(key + "=");
  bool sectionFound = false, keyDone = false;
  std::string l;
  while (in.Next(l)) {
    if (Upper(l) == headerU) {
      sectionFound = true;
      out.Line(l);
      do {
        if (!in.Next(l)) l.clear();
        if (BeginsWith(Upper(l), keyU)) {
          out.Line(k);
          keyDone = true;
        } else if (l.empty()) {
          out.Line(k);
          keyDone = true;
        } else if (l[0] == '[') {
          out.Line(k);
          out.Line(l);
          keyDone = true;
        } else {
          out.Line(l);
        }
      } while (!(l.size() > 0 && l[0] == '[') && !in.AtEnd() && !keyDone);
      if (!keyDone) {
        out.Line(k);
        out.Line("");
      }
    } else {
      out.Line(l);
    }
    if (sectionFound && keyDone) {
      // Copy the rest; the copy reads at least once, so nothing left gives
      // one empty line.
      do {
        if (!in.Next(l)) l.clear();
        out.Line(l);
      } while (!in.AtEnd());
      return;
    }
  }
  if (!sectionFound) {
    out.Line("");
    out.Line(h);
    out.Line(k);
  }
}

// Our rewrites of INI files in one directory take turns: an exclusive flock
// on the directory, tried for about 2 s. Programs that do not lock are not
// held up; the temporary file's O_EXCL keeps them apart from us.
struct DirLock {
  int fd = -1;
  bool held = false;
  explicit DirLock(const std::string& dir) {
    fd = shfile::Sys.open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    // A directory we may not read cannot be locked; the rewrite then goes
    // on without it, as it would for a program that does not lock.
    if (fd < 0) {
      held = true;
      return;
    }
    for (int waited = 0;; waited += 10) {
      held = shfile::Sys.flock(fd, LOCK_EX | LOCK_NB) == 0;
      if (held || waited >= 2000) break;
      usleep(10000);
    }
  }
  ~DirLock() {
    if (fd >= 0) shfile::Sys.close(fd);  // closing the descriptor drops the lock
  }
};

// Creates the temporary file with O_EXCL (O_NOFOLLOW as well): nothing that
// already has the name, a symbolic or a hard link, is ever written through.
// A name that is taken may be another program's rewrite: wait up to about
// 2 s for it to go, then take it for the leftover of a crash, remove it and
// create the file again.
int CreateTemp(const std::string& temp) {
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = shfile::Sys.open(temp.c_str(), flags, 0600);
  for (int waited = 0; fd < 0 && errno == EEXIST && waited < 2000; waited += 10) {
    usleep(10000);
    fd = shfile::Sys.open(temp.c_str(), flags, 0600);
  }
  if (fd < 0 && errno == EEXIST && unlink(temp.c_str()) == 0) fd = shfile::Sys.open(temp.c_str(), flags, 0600);
  return fd;
}

// The file a rewrite replaces: the INI file itself, or for a symbolic link
// the file it points to, so that the link stays and every program that
// reads through it sees the new keys. The temporary file goes beside it,
// keeping the rename on one file system.
std::string RewriteTarget(const std::string& file) {
  struct stat st {};
  if (lstat(file.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return file;
  char* real = realpath(file.c_str(), nullptr);
  if (!real) return file;
  std::string target = real;
  std::free(real);
  return target;
}

// The lookup; opened tells whether the file could be opened at all.
std::string LookUp(const std::string& file, const std::string& section, const std::string& key,
                   const std::string& def, bool& opened) {
  LineReader in;
  in.fd = OpenForReading(file);
  opened = in.fd >= 0;
  if (!opened) return def;
  const std::string headerU = Upper("[" + section + "]"), keyU = Upper(key + "=");
  std::string line, value;
  bool headerFound = false;
  while (!headerFound && in.Next(line)) headerFound = Upper(line) == headerU;
  if (!in.AtEnd()) {
    bool found = false;
    while (!found && in.Next(line)) found = BeginsWith(Upper(line), keyU);
    if (found) value = line.substr(keyU.size());
  }
  if (shfile::Sys.close(in.fd) != 0) fatal::RunTimeError(shfile::ErrnoToCode(errno), "closing the INI file");
  return value.empty() ? def : value;
}

// Rewrites an existing INI file (already opened as in, with its status old)
// with K in place, through the temporary file, and renames it over target.
int16_t RewriteExisting(const std::string& target, LineReader& in, const struct stat& old, const std::string& h,
                        const std::string& key, const std::string& k) {
  const std::string temp = DirOf(target) + kTempName;
  LineWriter out;
  out.name = temp.c_str();
  out.fd = CreateTemp(temp);
  if (out.fd < 0) {
    int16_t code = shfile::ErrnoToCode(errno);
    shfile::Sys.close(in.fd);
    return code;
  }

  in.discard = temp.c_str();
  CopyWithKey(in, out, h, key, k);
  out.Flush();

  // The new file gets the old one's permission bits (and owner where
  // allowed), reaches the disk, and then replaces the old file in one step.
  if (shfile::Sys.fchmod(out.fd, old.st_mode & 07777) != 0) out.Fail(errno);
  (void)shfile::Sys.fchown(out.fd, old.st_uid, old.st_gid);  // not allowed for other users: keep ours
  if (shfile::Sys.fsync(out.fd) != 0) out.Fail(errno);
  if (shfile::Sys.close(out.fd) != 0) {
    out.fd = -1;
    unlink(temp.c_str());
    fatal::RunTimeError(shfile::kWriteError, "closing the INI file");
  }
  shfile::Sys.close(in.fd);
  if (shfile::Sys.rename(temp.c_str(), target.c_str()) != 0) {
    int16_t code = shfile::ErrnoToCode(errno);
    unlink(temp.c_str());
    fatal::RunTimeError(code, "renaming the INI file");
  }
  FsyncDirOf(target);
  return shfile::kOk;
}

// Sets a key, under the directory lock. With onlyIfMissing the file is
// first looked at again under the lock: a key that another program has
// written since our lookup is kept, and its value returned in *found.
int16_t SetKey(const std::string& file, const std::string& section, const std::string& key,
               const std::string& value, bool onlyIfMissing, std::string* found) {
  const std::string h = strproc::Cut("[" + section + "]");
  const std::string k = strproc::Cut(key + "=" + value);
  const std::string target = RewriteTarget(file);
  DirLock lock(DirOf(target));
  if (!lock.held) return shfile::kBusy;
  if (onlyIfMissing) {
    bool opened = false;
    std::string now = LookUp(target, section, key, kNotFound, opened);
    if (now != kNotFound) {
      *found = now;
      return shfile::kOk;
    }
  }
  if (!shfile::FileExist(target)) return CreateNewIni(target, h, k);

  LineReader in;
  struct stat old {};
  in.fd = OpenForReading(target, &old);
  if (in.fd < 0) return shfile::ErrnoToCode(errno);
  return RewriteExisting(target, in, old, h, key, k);
}

void Spin() {
  static const char frames[6] = {'-', '\\', '|', '/', '-', '\\'};
  if (SpinCount == 6) SpinCount = 1;
  if (SpinCount == 7) return;
  if (SpinCount < 6) {
    console::Write(static_cast<uint8_t>(frames[SpinCount]));
    console::Write(uint8_t{8});
  }
  SpinCount = static_cast<uint8_t>(SpinCount + 1);
}

}  // namespace

std::string GetProfileStr(std::string file, std::string section, std::string key, std::string def) {
  bool opened = false;
  return LookUp(file, section, key, def, opened);
}

std::string ReadIni(std::string file, std::string section, std::string key, std::string def) {
  Spin();
  bool opened = false;
  std::string s = LookUp(file, section, key, kNotFound, opened);
  if (s != kNotFound) return s;
  // A file that is there but could not be opened is left alone: a passing
  // failure (no free descriptor) must not put the default in place of the
  // configured value, and a FIFO or device is never written.
  struct stat st {};
  if (!opened && lstat(file.c_str(), &st) == 0) return def;
  std::string found;
  if (SetKey(file, section, key, def, true, &found) == shfile::kOk && !found.empty()) return found;
  return def;
}

int16_t WriteProfileStr(std::string file, std::string section, std::string key, std::string value) {
  return SetKey(file, section, key, value, false, nullptr);
}

bool IniBoolean(std::string text) { return strproc::Lower(strproc::StripBoth(std::move(text), ' ')) == "1"; }

}  // namespace dosini
