// INI profile files. Every call opens, reads and closes the file itself;
// nothing is cached. Lines are at most 255 bytes; CR LF reads like LF.
#include "shared/dosini.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "console/console.h"
#include "shared/shfile.h"
#include "shared/strproc.h"

namespace dosini {

uint8_t C = 0;
const std::string kNotFound = "\xFF!\xFF";
const char* const kTempName = "DOSINI$$.$$$";

void RunTimeError(int16_t code, const char* place) {
  // Restore the terminal first, so that the message is readable.
  console::Close();
  std::fflush(stdout);
  std::printf("Run time error  %d at %s\n", code, place);
  std::fflush(stdout);
  std::exit(code);
}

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
        RunTimeError(code, "reading the INI file");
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
    RunTimeError(shfile::ErrnoToCode(err) == shfile::kAccessDenied ? shfile::kAccessDenied : shfile::kWriteError,
                 "writing the INI file");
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

int OpenForReading(const std::string& file) {
  return shfile::Sys.open(file.c_str(), O_RDONLY | O_CLOEXEC, 0);
}

void FsyncDirOf(const std::string& file) {
  size_t slash = file.rfind('/');
  std::string dir = slash == std::string::npos ? "." : file.substr(0, slash + 1);
  int fd = shfile::Sys.open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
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
    RunTimeError(shfile::kWriteError, "writing the INI file");
  }
  if (shfile::Sys.close(fd) != 0) {
    int16_t code = shfile::ErrnoToCode(errno);
    unlink(file.c_str());
    RunTimeError(code, "closing the INI file");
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

}  // namespace

namespace {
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
  if (shfile::Sys.close(in.fd) != 0) RunTimeError(shfile::ErrnoToCode(errno), "closing the INI file");
  return value.empty() ? def : value;
}
}  // namespace

std::string GetProfileStr(std::string file, std::string section, std::string key, std::string def) {
  bool opened = false;
  return LookUp(file, section, key, def, opened);
}

namespace {
void Spin() {
  static const char frames[6] = {'-', '\\', '|', '/', '-', '\\'};
  if (C == 6) C = 1;
  if (C == 7) return;
  if (C < 6) {
    console::Write(static_cast<uint8_t>(frames[C]));
    console::Write(uint8_t{8});
  }
  C = static_cast<uint8_t>(C + 1);
}
}  // namespace

std::string ReadIni(std::string file, std::string section, std::string key, std::string def) {
  Spin();
  bool opened = false;
  std::string s = LookUp(file, section, key, kNotFound, opened);
  if (s != kNotFound) return s;
  // A file that is there but could not be opened is left alone: a passing
  // failure (no free descriptor) must not put the default in place of the
  // configured value.
  if (opened || !shfile::FileExist(file)) WriteProfileStr(file, section, key, def);
  return def;
}

int16_t WriteProfileStr(std::string file, std::string section, std::string key, std::string value) {
  const std::string h = strproc::Cut("[" + section + "]");
  const std::string k = strproc::Cut(key + "=" + value);
  if (!shfile::FileExist(file)) return CreateNewIni(file, h, k);

  LineReader in;
  in.fd = OpenForReading(file);
  if (in.fd < 0) return shfile::ErrnoToCode(errno);
  struct stat old {};
  fstat(in.fd, &old);

  // O_NOFOLLOW: a symbolic link planted under the temporary name is never
  // written through.
  LineWriter out;
  out.name = kTempName;
  out.fd = shfile::Sys.open(kTempName, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out.fd < 0) {
    int16_t code = shfile::ErrnoToCode(errno);
    shfile::Sys.close(in.fd);
    return code;
  }

  in.discard = kTempName;
  CopyWithKey(in, out, h, key, k);
  out.Flush();

  // The new file gets the old one's permission bits (and owner where
  // allowed), reaches the disk, and then replaces the old file in one step.
  if (shfile::Sys.fchmod(out.fd, old.st_mode & 07777) != 0) out.Fail(errno);
  (void)shfile::Sys.fchown(out.fd, old.st_uid, old.st_gid);  // not allowed for other users: keep ours
  if (shfile::Sys.fsync(out.fd) != 0) out.Fail(errno);
  if (shfile::Sys.close(out.fd) != 0) {
    out.fd = -1;
    unlink(kTempName);
    RunTimeError(shfile::kWriteError, "closing the INI file");
  }
  shfile::Sys.close(in.fd);
  if (shfile::Sys.rename(kTempName, file.c_str()) != 0) {
    int16_t code = shfile::ErrnoToCode(errno);
    unlink(kTempName);
    RunTimeError(code, "renaming the INI file");
  }
  FsyncDirOf(file);
  return shfile::kOk;
}

bool IniBoolean(std::string text) { return strproc::Lower(strproc::StripBoth(std::move(text), ' ')) == "1"; }

}  // namespace dosini
