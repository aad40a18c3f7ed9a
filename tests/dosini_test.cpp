// SPDX-License-Identifier: MIT
// INI profile files through real files.
#include "shared/dosini.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "console/console.h"
#include "shared/global.h"
#include "shared/shfile.h"
#include "support/board.h"
#include "support/cases.h"
#include "support/env.h"

using testing_support::ReadText;
using testing_support::TempBoard;
using testing_support::WriteText;

namespace {

const char* kIni = "test.ini";

// Runs WriteProfileStr on a file holding `before` and returns the new text.
std::string Rewrite(const std::string& before, const std::string& section, const std::string& key,
                    const std::string& value) {
  WriteText(kIni, before);
  EXPECT_EQ(dosini::WriteProfileStr(kIni, section, key, value), 0);
  EXPECT_FALSE(testing_support::Exists(dosini::kTempName));
  return ReadText(kIni);
}

// A file-size limit of 0 (SIGXFSZ ignored, as the programs do): every write
// to a regular file fails with EFBIG.
void LimitFileSize() {
  signal(SIGXFSZ, SIG_IGN);
  rlimit lim{};
  setrlimit(RLIMIT_FSIZE, &lim);
}

// Silences the spinner for one test and puts its counter back after it, so
// that the spinner's own tests find it as a fresh process has it.
struct SilentSpinner {
  uint8_t old = dosini::SpinCount;
  SilentSpinner() { dosini::SpinCount = 7; }
  ~SilentSpinner() { dosini::SpinCount = old; }
};

void RewriteUnderFileSizeLimit() {
  LimitFileSize();
  dosini::WriteProfileStr(kIni, "Paths", "Data", "y");
}

// The calls of a rewrite that decide what a power loss leaves, in order.
std::vector<std::string> gSyncCalls;
std::string gIniDir;  // the directory that holds the INI file

int RecordFsync(int fd) {
  struct stat st {}, dir {};
  fstat(fd, &st);
  std::string what = "a file";
  if (S_ISDIR(st.st_mode)) {
    bool iniDir = stat(gIniDir.c_str(), &dir) == 0 && dir.st_dev == st.st_dev && dir.st_ino == st.st_ino;
    what = iniDir ? "the INI file's directory" : "another directory";
  }
  gSyncCalls.push_back("fsync " + what);
  return fsync(fd);
}

int RecordRename(const char* from, const char* to) {
  gSyncCalls.push_back("rename");
  return rename(from, to);
}

// The exchange as it works, and as a file system without it (FUSE) refuses it.
int RecordExchange(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
  gSyncCalls.push_back(flags == RENAME_EXCHANGE ? "exchange" : "renameat2");
  return renameat2(fromDir, from, toDir, to, flags);
}
int RefuseExchange(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
  if (flags == RENAME_EXCHANGE) {
    gSyncCalls.push_back("exchange refused");
    errno = EINVAL;
    return -1;
  }
  return renameat2(fromDir, from, toDir, to, flags);
}

// The INI tests that are not about waiting: no wait for another program and
// no stand-still time, so that a file just written is rewritten at once.
class Ini : public testing::Test {
 protected:
  void SetUp() override {
    shfile::IniWaitMs = 0;
    shfile::IniStillMs = 0;
  }
  shfile::SysRestore restore_;
};
using IniDeathTest = Ini;

}  // namespace

TEST_F(Ini, Lookup) {
  TempBoard b(false);
  struct Case {
    const char* file;
    const char* section;
    const char* key;
    const char* want;
  } cases[] = {
      {"[paths]\nDATA=x\n", "Paths", "Data", "x"},              // any letter case
      {"[Paths]\nData=1\nData=2\n", "Paths", "Data", "1"},      // first match wins
      {"[Paths]\n[Paths]\nData=3\n", "Paths", "Data", "3"},
      {"[Other]\nData=o\n[Paths]\nX=1\n[Later]\nData=l\n", "Paths", "Data", "l"},  // later section
      {"[Paths]\nData=\n", "Paths", "Data", "def"},              // empty value is missing
      {"[Paths]\nCmd=a=b\n", "Paths", "Cmd", "a=b"},
      {"[Paths]\nData= x \n", "Paths", "Data", " x "},
      {"[Paths]\r\nData=crlf\r\nNext=1\r\n", "Paths", "Data", "crlf"},
      {"\xEF\xBB\xBF[Paths]\nData=bom\n", "Paths", "Data", "bom"},  // a byte order mark read past
      {"[Paths]\nData=a\rb\n", "Paths", "Data", "a\rb"},         // a lone CR is a character
      {"[Paths]\nData=no line end", "Paths", "Data", "no line end"},
      {"[Paths]\nData=cr at end\r", "Paths", "Data", "cr at end\r"},
      {"[Paths]", "Paths", "Data", "def"},                        // header on the last line
      {"", "Paths", "Data", "def"},
      {"[Other]\nData=x\n", "Paths", "Data", "def"},               // section missing
      {" [Paths]\nData=x\n", "Paths", "Data", "def"},
      {"[Paths] \nData=x\n", "Paths", "Data", "def"},
      {"[ Paths]\nData=x\n", "Paths", "Data", "def"},
      {"[Paths]\n Data=x\n", "Paths", "Data", "def"},
      {"[Paths]\nData =x\n", "Paths", "Data", "def"},
      {"[Paths]\nDataPath=x\n", "Paths", "Data", "def"},
      {"[Paths]\nData=\xFF!\xFF\n", "Paths", "Data", "\xFF!\xFF"},
  };
  testing_support::ForEachCase(cases, [](const Case& c) {
    WriteText(kIni, c.file);
    EXPECT_EQ(dosini::GetProfileStr(kIni, c.section, c.key, "def"), c.want);
  });
  EXPECT_EQ(dosini::GetProfileStr("missing.ini", "Paths", "Data", "def"), "def");
}

TEST_F(Ini, LongLinesAreCutAt255) {
  TempBoard b(false);
  std::string longValue(300, 'v');
  WriteText(kIni, "[Paths]\nData=" + longValue + "\nNext=n\n");
  EXPECT_EQ(dosini::GetProfileStr(kIni, "Paths", "Data", "d"), std::string(255 - 5, 'v'));
  EXPECT_EQ(dosini::GetProfileStr(kIni, "Paths", "Next", "d"), "n");
  // A CR LF just past the 255th byte still ends the line.
  WriteText(kIni, "[Paths]\nData=" + std::string(250, 'w') + "\r\nNext=m\n");
  EXPECT_EQ(dosini::GetProfileStr(kIni, "Paths", "Data", "d"), std::string(250, 'w'));
  // A CR LF line of exactly 255 bytes with its CR: the CR is still the line end.
  WriteText(kIni, "[Paths]\nData=" + std::string(249, 'w') + "\r\nNext=m\n");
  EXPECT_EQ(dosini::GetProfileStr(kIni, "Paths", "Data", "d"), std::string(249, 'w'));
}

// A key line or header that would not fit in 255 bytes is never written
// (a cut value names something else): refused, the file as it was; one
// that fits exactly is written whole, new file or rewrite.
TEST_F(Ini, LineThatDoesNotFitIsNeverWritten) {
  TempBoard b(false);
  const std::string fits(250, 'v'), over(251, 'v');  // "Data=" + value: 255 and 256 bytes
  for (bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "rewrite" : "new file");
    unlink(kIni);
    if (existing) WriteText(kIni, "[Paths]\nData=x\n");
    const std::string before = existing ? ReadText(kIni) : "";
    EXPECT_EQ(dosini::WriteProfileStr(kIni, "Paths", "Data", over), shfile::kInvalidArg);
    EXPECT_EQ(dosini::WriteProfileStr(kIni, std::string(254, 's'), "Data", "v"), shfile::kInvalidArg);
    EXPECT_EQ(ReadText(kIni), before);
    EXPECT_EQ(testing_support::Exists(kIni), existing);
    EXPECT_EQ(dosini::WriteProfileStr(kIni, "Paths", "Data", fits), 0);
    EXPECT_EQ(dosini::GetProfileStr(kIni, "Paths", "Data", "d"), fits);
    EXPECT_FALSE(testing_support::Exists(dosini::kTempName));
  }
}

// 300 bytes of another program's line.
#define LONG300 "3333333333333333333333333333333333333333333333333333333333333333333333333333333333333333333333333333" \
                "3333333333333333333333333333333333333333333333333333333333333333333333333333333333333333333333333333" \
                "3333333333333333333333333333333333333333333333333333333333333333333333333333333333333333333333333333"

TEST_F(Ini, RewriteRules) {
  TempBoard b(false);
  struct Case {
    const char* before;
    const char* section;
    const char* key;
    const char* after;
  } cases[] = {
      // key present: replaced, spelled as the caller spells it
      {"[paths]\nDATA=x\nOther=1\n", "Paths", "Data", "[paths]\nData=y\nOther=1\n"},
      // key on the last line: one empty line is added
      {"[Paths]\nData=x\n", "Paths", "Data", "[Paths]\nData=y\n\n"},
      {"[Paths]\nData=x", "Paths", "Data", "[Paths]\nData=y\n\n"},
      // key missing: K takes the place of the first empty line of the section
      {"[Paths]\nA=1\n\nData=old\n", "Paths", "Data", "[Paths]\nA=1\nData=y\nData=old\n"},
      // key missing, next header right after the section
      {"[Paths]\nA=1\n[Next]\nB=2\n", "Paths", "Data", "[Paths]\nA=1\nData=y\n[Next]\nB=2\n"},
      // section runs to the end of the file
      {"[Paths]\nA=1\n", "Paths", "Data", "[Paths]\nA=1\nData=y\n\n"},
      {"[Paths]", "Paths", "Data", "[Paths]\nData=y\n\n"},
      // section missing: appended, no empty line after K
      {"[Other]\nA=1\n", "Paths", "Data", "[Other]\nA=1\n\n[Paths]\nData=y\n"},
      {"", "Paths", "Data", "\n[Paths]\nData=y\n"},
      // CR LF line ends are kept, and our lines get the file's own line end;
      // lines before the first header are kept
      {"; note\r\n[Paths]\r\nData=x\r\nB=2\r\n", "Paths", "Data", "; note\r\n[Paths]\r\nData=y\r\nB=2\r\n"},
      {"[Other]\r\nA=1\r\n", "Paths", "Data", "[Other]\r\nA=1\r\n\r\n[Paths]\r\nData=y\r\n"},
      {"[Paths]\r\nA=1\r\n", "Paths", "Data", "[Paths]\r\nA=1\r\nData=y\r\n\r\n"},
      // a line of another program longer than 255 bytes is copied whole, and
      // a last line without a line end stays without one
      {"[Other]\nnote=" LONG300 "\n[Paths]\nData=x\n[Z]\nz=1", "Paths", "Data",
       "[Other]\nnote=" LONG300 "\n[Paths]\nData=y\n[Z]\nz=1"},
      // a byte order mark before the first header: the header is found, the mark kept
      {"\xEF\xBB\xBF[Paths]\r\nData=x\r\n", "Paths", "Data", "\xEF\xBB\xBF[Paths]\r\nData=y\r\n\r\n"},
      {"\xEF\xBB\xBF[Paths]\nA=1\n", "Paths", "Data", "\xEF\xBB\xBF[Paths]\nA=1\nData=y\n\n"},
      // an empty value counts as missing for the lookup and is replaced
      {"[Paths]\nData=\nB=2\n", "Paths", "Data", "[Paths]\nData=y\nB=2\n"},
      // a line whose text ends in CR keeps it: "[Paths]\r" must not become a header
      {"[Paths]\r\r\nData=old\n", "Paths", "Data", "[Paths]\r\r\nData=old\n\r\n[Paths]\r\nData=y\r\n"},
      {"[Other]\nA=1\r", "Paths", "Data", "[Other]\nA=1\r\r\n\n[Paths]\nData=y\n"},
  };
  testing_support::ForEachCase(cases, [](const Case& c) {
    EXPECT_EQ(Rewrite(c.before, c.section, c.key, "y"), c.after);
    EXPECT_EQ(dosini::GetProfileStr(kIni, c.section, c.key, "def"), "y");
  });
}

TEST_F(Ini, NewFileAndOldPermissions) {
  TempBoard b(false);
  EXPECT_EQ(dosini::WriteProfileStr(kIni, "Paths", "Data", "d"), 0);
  EXPECT_EQ(ReadText(kIni), "[Paths]\nData=d\n\n");
  chmod(kIni, 0640);
  EXPECT_EQ(dosini::WriteProfileStr(kIni, "Paths", "Data", "e"), 0);
  struct stat st;
  ASSERT_EQ(stat(kIni, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(ReadText(kIni), "[Paths]\nData=e\n\n");
  // Creating in a missing directory fails with code 2, in place of a file a
  // directory refuses with 5.
  EXPECT_EQ(dosini::WriteProfileStr("nodir/x.ini", "Paths", "Data", "d"), 2);
  mkdir("adir", 0755);
  EXPECT_EQ(dosini::WriteProfileStr("adir", "Paths", "Data", "d"), 5);
}

// Whatever holds the temporary name is never written through, and never
// removed either, however old it looks: a symbolic link, a hard link to
// another file, a crash's leftover, another program's rewrite. Ours waits
// for it (here 100 ms), then is not done (busy), the INI as it was.
TEST_F(Ini, TakenTempNameIsNeverWrittenThrough) {
  struct Case {
    const char* what;
    int (*plant)();
    int age;  // seconds
  } cases[] = {
      {"symbolic link", [] { return symlink("victim", dosini::kTempName); }, 60},
      {"hard link", [] { return link("victim", dosini::kTempName); }, 60},
      {"leftover file", [] { return (WriteText(dosini::kTempName, "half a rewr"), 0); }, 3600},
      {"another program's file", [] { return (WriteText(dosini::kTempName, "half a rewr"), 0); }, 5},
  };
  shfile::IniWaitMs = 100;
  ASSERT_NO_FATAL_FAILURE(testing_support::ForEachCase(cases, [&](const Case& c) {
    TempBoard b(false);
    WriteText("victim", "precious\n");
    chmod("victim", 0604);
    ASSERT_EQ(c.plant(), 0);
    ASSERT_TRUE(testing_support::MakeOld(dosini::kTempName, c.age));
    WriteText(kIni, "[Paths]\nData=x\n");
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(dosini::WriteProfileStr(kIni, "Paths", "Data", "y"), shfile::kBusy);
    EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(100));
    EXPECT_EQ(ReadText(kIni), "[Paths]\nData=x\n");
    EXPECT_EQ(ReadText("victim"), "precious\n");
    struct stat st {};
    ASSERT_EQ(stat("victim", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0604u);
    EXPECT_EQ(st.st_nlink, std::string(c.what) == "hard link" ? 2u : 1u);
    ASSERT_EQ(lstat(dosini::kTempName, &st), 0) << "removed";
    if (std::string(c.what) != "symbolic link" && std::string(c.what) != "hard link") {
      EXPECT_EQ(ReadText(dosini::kTempName), "half a rewr");
    }
  }));
}

namespace {

// Errors of network file systems, each once or a few times: the INI file's
// open, fstat or read failing with ESTALE (the file replaced on another
// machine), the temporary file's exclusive create with EPERM (a lost race
// on sshfs).
int gFailsLeft = 0;
int gFailWith = 0;
bool Fails() {
  if (gFailsLeft <= 0) return false;
  --gFailsLeft;
  errno = gFailWith;
  return true;
}
int OpenIniStale(const char* path, int flags, mode_t mode) {
  return std::strcmp(path, kIni) == 0 && Fails() ? -1 : ::open(path, flags, mode);
}
int FstatStale(int fd, struct stat* st) { return Fails() ? -1 : ::fstat(fd, st); }
ssize_t ReadStale(int fd, void* buf, size_t n) { return Fails() ? -1 : ::read(fd, buf, n); }
int OpenTempRefused(const char* path, int flags, mode_t mode) {
  return (flags & O_EXCL) && Fails() ? -1 : ::open(path, flags, mode);
}

}  // namespace

// ESTALE at the INI file's open, fstat or read, three times: the file is
// read again by name and its configured value taken, nothing written; a
// rewrite after ESTALE reads get the file's own keys copied. An exclusive
// create refused with EPERM while the temporary name exists is another
// program's rewrite (busy, its file kept); with no such name it is the
// error it says.
TEST_F(Ini, NetworkFileSystemErrors) {
  TempBoard b(false);
  console::OpenHeadless();
  SilentSpinner quiet;
  for (int which = 0; which < 3; ++which) {
    SCOPED_TRACE(which == 0 ? "open" : which == 1 ? "fstat" : "read");
    shfile::SysRestore restore;
    if (which == 0) shfile::Sys.open = OpenIniStale;
    if (which == 1) shfile::Sys.fstat = FstatStale;
    if (which == 2) shfile::Sys.read = ReadStale;
    WriteText(kIni, "[Paths]\nData=/srv/board/data/\n[Other]\nk=1\n");
    gFailWith = ESTALE;
    gFailsLeft = 3;
    EXPECT_EQ(dosini::ReadIni(kIni, "Paths", "Data", "/default/"), "/srv/board/data/");
    EXPECT_EQ(gFailsLeft, 0);
    gFailsLeft = 3;
    EXPECT_EQ(dosini::ReadIni(kIni, "Toggles", "checkSnow", "0"), "0");
    EXPECT_EQ(ReadText(kIni), "[Paths]\nData=/srv/board/data/\n[Other]\nk=1\n\n[Toggles]\ncheckSnow=0\n");
    EXPECT_FALSE(testing_support::Exists(dosini::kTempName));
  }
  shfile::Sys.open = OpenTempRefused;
  gFailWith = EPERM;
  WriteText(kIni, "[Paths]\nData=x\n");
  WriteText(dosini::kTempName, "theirs");
  gFailsLeft = 1;
  EXPECT_EQ(dosini::WriteProfileStr(kIni, "Paths", "Data", "y"), shfile::kBusy);
  EXPECT_EQ(ReadText(dosini::kTempName), "theirs");
  ASSERT_EQ(unlink(dosini::kTempName), 0);
  gFailsLeft = 1;
  EXPECT_EQ(dosini::WriteProfileStr(kIni, "Paths", "Data", "y"), shfile::kAccessDenied);
  EXPECT_EQ(ReadText(kIni), "[Paths]\nData=x\n");
  EXPECT_FALSE(testing_support::Exists(dosini::kTempName));
}

// A symbolic-link INI file is rewritten where it points: the link stays,
// the target gets the key, and the temporary file lives beside the target.
TEST_F(Ini, SymbolicLinkIniIsRewrittenAtItsTarget) {
  TempBoard b(false);
  mkdir("shared", 0755);
  WriteText("shared/board.ini", "[Paths]\nData=x\n");
  chmod("shared/board.ini", 0640);
  ASSERT_EQ(symlink("shared/board.ini", kIni), 0);
  SilentSpinner quiet;
  EXPECT_EQ(dosini::ReadIni(kIni, "Toggles", "checkSnow", "0"), "0");
  struct stat st {};
  ASSERT_EQ(lstat(kIni, &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadText("shared/board.ini"), "[Paths]\nData=x\n\n[Toggles]\ncheckSnow=0\n");
  ASSERT_EQ(stat("shared/board.ini", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_FALSE(testing_support::Exists(dosini::kTempName));
  EXPECT_FALSE(testing_support::Exists(std::string("shared/") + dosini::kTempName));
}

// A symbolic link to a file that does not exist yet: the file is created
// where the link points and the link stays; into a missing directory, the
// rewrite fails as a missing directory does (code 2), not as a busy file.
TEST_F(Ini, LinkToAMissingFileCreatesItWhereItPoints) {
  TempBoard b(false);
  ASSERT_EQ(mkdir("shared", 0755), 0);
  ASSERT_EQ(symlink("shared/board.ini", kIni), 0);
  EXPECT_EQ(dosini::WriteProfileStr(kIni, "Paths", "Data", "d"), 0);
  struct stat st {};
  ASSERT_EQ(lstat(kIni, &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadText("shared/board.ini"), "[Paths]\nData=d\n\n");
  EXPECT_FALSE(testing_support::Exists(std::string("shared/") + dosini::kTempName));

  ASSERT_EQ(symlink("nodir/board.ini", "other.ini"), 0);
  EXPECT_EQ(dosini::WriteProfileStr("other.ini", "Paths", "Data", "d"), shfile::kNotFound);
  ASSERT_EQ(lstat("other.ini", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

namespace {

// Runs fn in a child with a 5 s alarm: a call that hangs ends as SIGALRM.
// Returns the child's exit status, or 128 + signal.
int WithinFiveSeconds(const std::function<int()>& fn) {
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    alarm(5);
    _exit(fn());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

// Something under the INI file's name that is not a regular file is never
// read or written: the lookups give their defaults at once, nothing is
// written, and the thing stays as it was.
TEST_F(Ini, NonRegularIniGivesDefaultsAndIsLeftAlone) {
  struct Case {
    const char* what;
    std::function<bool()> make;
    mode_t type;
  } cases[] = {
      {"FIFO", [] { return mkfifo(kIni, 0644) == 0; }, S_IFIFO},
      {"directory", [] { return mkdir(kIni, 0755) == 0; }, S_IFDIR},
      {"link to /dev/zero", [] { return symlink("/dev/zero", kIni) == 0; }, S_IFCHR},
      {"socket", [] {
         int s = socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un a{};
         a.sun_family = AF_UNIX;
         std::strcpy(a.sun_path, kIni);
         return bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
       }, S_IFSOCK},
  };
  ASSERT_NO_FATAL_FAILURE(testing_support::ForEachCase(cases, [&](const Case& c) {
    TempBoard b(false);
    ASSERT_TRUE(c.make());
    int rc = WithinFiveSeconds([] {
      console::OpenHeadless();
      dosini::SpinCount = 7;
      bool ok = dosini::GetProfileStr(kIni, "Paths", "Data", "d") == "d";
      ok &= dosini::ReadIni(kIni, "Paths", "Data", "d") == "d";
      ok &= dosini::WriteProfileStr(kIni, "Paths", "Data", "e") != 0;
      return ok ? 0 : 1;
    });
    EXPECT_EQ(rc, 0) << (rc == 128 + SIGALRM ? "hung" : "");
    struct stat st {};
    ASSERT_EQ(stat(kIni, &st), 0);
    EXPECT_EQ(st.st_mode & S_IFMT, c.type);
    EXPECT_FALSE(testing_support::Exists(dosini::kTempName));
  }));
}

namespace {

// Another program that writes the key between our lookup and our rewrite:
// the first directory open of the rewrite (its lock) is where it lands.
int gPlantOnDirOpen = 0;
int OpenPlantingKey(const char* path, int flags, mode_t mode) {
  if ((flags & O_DIRECTORY) && gPlantOnDirOpen-- == 1) WriteText(kIni, "[Paths]\nData=theirs\n");
  return ::open(path, flags, mode);
}

}  // namespace

TEST_F(Ini, KeyWrittenByAnotherProgramMeanwhileIsKept) {
  TempBoard b(false);
  console::OpenHeadless();
  WriteText(kIni, "[Toggles]\nx=1\n");
  gPlantOnDirOpen = 1;
  SilentSpinner quiet;
  std::string got;
  {
    shfile::SysRestore restore;
    shfile::Sys.open = OpenPlantingKey;
    got = dosini::ReadIni(kIni, "Paths", "Data", "ours");
  }
  EXPECT_EQ(got, "theirs");
  EXPECT_EQ(ReadText(kIni), "[Paths]\nData=theirs\n");
}

// Our rewrites in one directory take turns through a lock on it: one that
// cannot get it within the wait (here 500 ms) changes nothing and says the
// file is busy; one whose turn comes within that time goes ahead.
TEST_F(Ini, RewriteWaitsForTheDirectoryLock) {
  TempBoard b(false);
  shfile::IniWaitMs = 500;
  WriteText(kIni, "[Paths]\nData=x\n");
  int dir = open(".", O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(flock(dir, LOCK_EX), 0);
  EXPECT_EQ(dosini::WriteProfileStr(kIni, "Paths", "Data", "y"), shfile::kBusy);
  EXPECT_EQ(ReadText(kIni), "[Paths]\nData=x\n");
  std::thread release([dir] {
    usleep(300000);
    flock(dir, LOCK_UN);
  });
  EXPECT_EQ(dosini::WriteProfileStr(kIni, "Paths", "Data", "y"), 0);
  release.join();
  close(dir);
  EXPECT_EQ(ReadText(kIni), "[Paths]\nData=y\n\n");
}

// The new file reaches the disk before the rename, and the rename reaches
// it through an fsync of the directory that holds the INI file.
// The old file goes out of the way: an exchange with the new one, or a
// plain rename where the file system refuses the exchange.
TEST_F(Ini, RewriteSyncsFileThenDirectory) {
  TempBoard b(false);
  mkdir("sub", 0755);
  shfile::Sys.fsync = RecordFsync;
  shfile::Sys.rename = RecordRename;
  for (bool refused : {false, true}) {
    shfile::Sys.renameat2 = refused ? RefuseExchange : RecordExchange;
    const std::string put = refused ? "exchange refused" : "exchange";
    for (auto [ini, dir] : {std::pair{kIni, "."}, {"sub/test.ini", "sub"}}) {
      SCOPED_TRACE(std::string(ini) + (refused ? ", no exchange" : ""));
      WriteText(ini, "[Paths]\nData=x\n");
      gSyncCalls.clear();
      gIniDir = dir;
      EXPECT_EQ(dosini::WriteProfileStr(ini, "Paths", "Data", "y"), 0);
      std::vector<std::string> want = {"fsync a file", put, "fsync the INI file's directory"};
      if (refused) want.insert(want.begin() + 2, "rename");
      EXPECT_EQ(gSyncCalls, want);
      EXPECT_EQ(ReadText(ini), "[Paths]\nData=y\n\n");
      EXPECT_FALSE(testing_support::Exists(shfile::Beside(ini, dosini::kTempName)));
    }
  }
}

namespace {

// Another program's move at the moment our new file has been written and
// is synced: run once, at the first fsync of a regular file.
std::function<void()> gAtFileSync;
// What a power loss at each sync would leave: the INI file and the
// temporary file ("-" when missing).
std::vector<std::string> gSeenAtSync;

int FsyncWithAMove(int fd) {
  struct stat st {};
  fstat(fd, &st);
  int rc = fsync(fd);
  if (S_ISREG(st.st_mode) && gAtFileSync) std::exchange(gAtFileSync, nullptr)();
  auto Text = [](const char* name) { return testing_support::Exists(name) ? ReadText(name) : std::string("-"); };
  gSeenAtSync.push_back(std::string(S_ISDIR(st.st_mode) ? "dir" : "file") + ": " + Text(kIni) + " | " +
                        Text(dosini::kTempName));
  return rc;
}

}  // namespace

// A new INI file is written whole into the temporary file and synced before
// it takes the INI file's name, so a crash never leaves an empty or half
// INI file; an INI file that another program creates meanwhile is never
// replaced: it is read as it is (its key kept) or rewritten with ours.
TEST_F(Ini, NewIniIsPutInPlaceWholeAndNeverOverAnotherOne) {
  struct Case {
    const char* what;
    const char* theirs;  // created by the other program at our sync, or nullptr
    bool readIni;        // ReadIni (a default) or WriteProfileStr
    const char* got;     // the value returned, or "0" for WriteProfileStr's result
    const char* after;
  } cases[] = {
      {"nobody else", nullptr, true, "d", "[Paths]\nData=d\n\n"},
      {"their INI with the key", "[Paths]\nData=theirs\n", true, "theirs", "[Paths]\nData=theirs\n"},
      {"their INI without it", "[Other]\nk=1\n", false, "0", "[Other]\nk=1\n\n[Paths]\nData=d\n"},
  };
  const mode_t oldMask = umask(027);
  std::optional<shfile::SysRestore> restore(std::in_place);
  shfile::Sys.fsync = FsyncWithAMove;
  console::OpenHeadless();
  SilentSpinner quiet;
  testing_support::ForEachCase(cases, [](const Case& c) {
    TempBoard b(false);
    gSeenAtSync.clear();
    if (c.theirs) gAtFileSync = [&c] { WriteText(kIni, c.theirs); };
    std::string got = c.readIni ? dosini::ReadIni(kIni, "Paths", "Data", "d")
                                : std::to_string(dosini::WriteProfileStr(kIni, "Paths", "Data", "d"));
    gAtFileSync = nullptr;
    EXPECT_EQ(got, c.got);
    EXPECT_EQ(ReadText(kIni), c.after);
    EXPECT_FALSE(testing_support::Exists(dosini::kTempName));
    if (!c.theirs) {
      EXPECT_EQ(gSeenAtSync, (std::vector<std::string>{"file: - | [Paths]\nData=d\n\n", "dir: [Paths]\nData=d\n\n | -"}));
      struct stat st {};
      ASSERT_EQ(stat(kIni, &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0640u);
    }
  });
  restore.reset();
  umask(oldMask);
}

// Just before the rename the INI file must still be the one read and the
// temporary name still our file. Another program that rewrote the INI file
// in place meanwhile: our rewrite starts over from its text. One that took
// the temporary name: theirs is neither renamed nor removed, and ours is
// not done (busy).
TEST_F(Ini, RewriteStartsOverWhenTheIniOrTheTemporaryNameChanged) {
  struct Case {
    const char* what;
    std::function<void()> move;
    int16_t result;
    const char* after;
    const char* temp;  // left under the temporary name, or nullptr
  } cases[] = {
      {"INI rewritten in place", [] { WriteText(kIni, "[Paths]\nData=x\n[Other]\nk=theirs\n"); }, 0,
       "[Paths]\nData=y\n[Other]\nk=theirs\n", nullptr},
      {"temporary name taken",
       [] {
         rename(dosini::kTempName, "moved");
         WriteText(dosini::kTempName, "their rewrite");
       },
       shfile::kBusy, "[Paths]\nData=x\n", "their rewrite"},
  };
  std::optional<shfile::SysRestore> restore(std::in_place);
  shfile::Sys.fsync = FsyncWithAMove;
  testing_support::ForEachCase(cases, [](const Case& c) {
    TempBoard b(false);
    WriteText(kIni, "[Paths]\nData=x\n");
    gAtFileSync = c.move;
    EXPECT_EQ(dosini::WriteProfileStr(kIni, "Paths", "Data", "y"), c.result);
    gAtFileSync = nullptr;
    EXPECT_EQ(ReadText(kIni), c.after);
    EXPECT_EQ(testing_support::Exists(dosini::kTempName), c.temp != nullptr);
    if (c.temp) {
      EXPECT_EQ(ReadText(dosini::kTempName), c.temp);
    }
  });
  restore.reset();
}

namespace {

int gPassingError = 0;  // the errno of the INI file's next open, once
int OpenFailingOnce(const char* path, int flags, mode_t mode) {
  if (gPassingError && std::strcmp(path, kIni) == 0) {
    errno = std::exchange(gPassingError, 0);
    return -1;
  }
  return ::open(path, flags, mode);
}

}  // namespace

// The INI file cannot be opened for a moment (no free descriptor in the
// process or the system), then can again: the configured value is not
// taken for missing, and nothing is written over it.
TEST_F(Ini, PassingOpenFailureNeverWritesTheDefault) {
  TempBoard b(false);
  console::OpenHeadless();
  SilentSpinner quiet;
  std::optional<shfile::SysRestore> restore(std::in_place);
  shfile::Sys.open = OpenFailingOnce;
  for (int err : {EMFILE, ENFILE}) {
    SCOPED_TRACE(std::strerror(err));
    WriteText(kIni, "[Paths]\nData=/srv/board/data/\n");
    gPassingError = err;
    EXPECT_EQ(dosini::ReadIni(kIni, "Paths", "Data", "/default/data/"), "/default/data/");
    EXPECT_EQ(gPassingError, 0);
    EXPECT_EQ(ReadText(kIni), "[Paths]\nData=/srv/board/data/\n");
    EXPECT_FALSE(testing_support::Exists(dosini::kTempName));
  }
  restore.reset();
}

TEST_F(Ini, ReadIniWritesDefaultsAndSpins) {
  TempBoard b(false);
  console::OpenHeadless();
  dosini::SpinCount = 0;  // the spinner's first frame, whatever ran before
  console::GotoXY(5, 3);
  EXPECT_EQ(dosini::ReadIni(kIni, "Paths", "Data", "d"), "d");
  EXPECT_EQ(ReadText(kIni), "[Paths]\nData=d\n\n");
  EXPECT_EQ(console::CellAt(5, 3).ch, '-');
  EXPECT_EQ(console::WhereX(), 5);
  EXPECT_EQ(dosini::ReadIni(kIni, "Paths", "Data", "other"), "d");  // present: not written
  EXPECT_EQ(console::CellAt(5, 3).ch, '\\');
  EXPECT_EQ(dosini::SpinCount, 2);
  // A stored not-found marker counts as missing and is replaced.
  WriteText(kIni, "[Paths]\nData=\xFF!\xFF\n");
  EXPECT_EQ(dosini::ReadIni(kIni, "Paths", "Data", "d"), "d");
  EXPECT_EQ(ReadText(kIni), "[Paths]\nData=d\n\n");
  EXPECT_EQ(console::CellAt(5, 3).ch, '|');
}

TEST_F(Ini, SpinnerSequenceAndSilence) {
  TempBoard b(false);
  console::OpenHeadless();
  WriteText(kIni, "[A]\nk=v\n");
  dosini::SpinCount = 0;
  std::string shown;
  for (int i = 0; i < 12; ++i) {
    dosini::ReadIni(kIni, "A", "k", "v");
    shown += static_cast<char>(console::CellAt(1, 1).ch);
  }
  EXPECT_EQ(shown, "-\\|/-\\\\|/-\\\\");
  EXPECT_EQ(console::WhereX(), 1);
  console::ClrScr();
  dosini::SpinCount = 7;
  dosini::ReadIni(kIni, "A", "k", "v");
  EXPECT_EQ(dosini::SpinCount, 7);
  EXPECT_EQ(console::CellAt(1, 1).ch, ' ');
  dosini::SpinCount = 255;  // 8-255 show nothing and count up, wrapping to 0
  dosini::ReadIni(kIni, "A", "k", "v");
  EXPECT_EQ(dosini::SpinCount, 0);
  EXPECT_EQ(console::CellAt(1, 1).ch, ' ');
}

TEST_F(Ini, IniBoolean) {
  for (const char* t : {"1", " 1", "1 ", "  1  "}) EXPECT_TRUE(dosini::IniBoolean(t)) << t;
  for (const char* t : {"0", "", "true", "yes", "01", "1\t", "2"}) EXPECT_FALSE(dosini::IniBoolean(t)) << t;
}

// An I/O error once the INI file is open is fatal: the message, then the
// code as exit status. A file-size limit makes the temporary file's first
// write fail for real; the old INI file stays as it was.
TEST_F(IniDeathTest, WriteErrorDuringRewriteIsFatalAndKeepsOldFile) {
  TempBoard b(false);
  WriteText(kIni, "[Paths]\nData=x\n");
  EXPECT_EXIT(RewriteUnderFileSizeLimit(), testing::ExitedWithCode(101), "");
  EXPECT_EQ(ReadText(kIni), "[Paths]\nData=x\n");
  EXPECT_FALSE(testing_support::Exists(dosini::kTempName));
}

TEST_F(IniDeathTest, FatalMessageOnStandardOutput) {
  TempBoard b(false);
  WriteText(kIni, "[Paths]\nData=x\n");
  fflush(stdout);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);  // a pipe: the file-size limit does not apply to it
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    LimitFileSize();
    dosini::WriteProfileStr(kIni, "Toggles", "k", "v");
    _exit(0);
  }
  close(fds[1]);
  char line[200] = {};
  ssize_t n = read(fds[0], line, sizeof line - 1);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 101);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(line).rfind("Run time error  101", 0), 0u) << line;
  EXPECT_EQ(ReadText(kIni), "[Paths]\nData=x\n");
}

namespace {

std::string RowText(int y) {
  std::string row;
  for (int x = 1; x <= console::Cols(); ++x) row += static_cast<char>(console::CellAt(x, y).ch);
  return row.substr(0, row.find_last_not_of(' ') + 1);
}

}  // namespace

// A start-up that must wait says why in one line on the cursor's row before
// the pause, and waits once for all its keys: another program's temporary
// file held throughout (300 ms of wait, then the defaults for this run, not
// written), or an INI file changed just now (written once it has stood
// still 200 ms). The same waits given by VANTREL_INI_WAIT and
// VANTREL_INI_STILL replace the settings (a minute here).
TEST_F(Ini, TheWaitSaysWhyOnceForAllKeys) {
  struct Case {
    const char* what;
    bool theirTemp;
    const char* line;
    bool written;
    bool fromEnv;
  } cases[] = {
      {"their temporary file", true, "test.ini is being rewritten by another program; waiting ...", false, false},
      {"just changed", false, "test.ini changed a moment ago; waiting for it to stand still ...", true, false},
      {"their temporary file, VANTREL_INI_WAIT", true, "test.ini is being rewritten by another program; waiting ...",
       false, true},
      {"just changed, VANTREL_INI_STILL", false, "test.ini changed a moment ago; waiting for it to stand still ...",
       true, true},
  };
  console::OpenHeadless();
  testing_support::ForEachCase(cases, [](const Case& c) {
    TempBoard b(false);
    const int minute = 60000;
    shfile::IniWaitMs = c.fromEnv ? minute : 300;
    shfile::IniStillMs = c.theirTemp ? 0 : c.fromEnv ? minute : 200;
    testing_support::ScopedEnv wait("VANTREL_INI_WAIT", c.fromEnv && c.theirTemp ? "0.3" : nullptr);
    testing_support::ScopedEnv still("VANTREL_INI_STILL", c.fromEnv && !c.theirTemp ? "0.2" : nullptr);
    if (c.theirTemp) WriteText(dosini::kTempName, "theirs");
    const std::string before = "[Paths]\nData=x\n";
    WriteText(kIni, before);
    console::ClrScr();
    console::GotoXY(1, 4);
    std::vector<dosini::Key> keys = {{"Toggles", "directWrites", "1"}, {"Toggles", "checkSnow", "0"}};
    ASSERT_TRUE(dosini::LookUpKeys(kIni, keys));
    const auto began = std::chrono::steady_clock::now();
    std::string why;
    EXPECT_EQ(dosini::DefaultMissing(kIni, keys, &why), c.written ? shfile::kOk : shfile::kBusy);
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_GE(took, std::chrono::milliseconds(c.theirTemp ? 300 : 180));
    EXPECT_LT(took, std::chrono::milliseconds(550)) << "more than one wait";
    EXPECT_EQ(RowText(4), c.line);
    EXPECT_EQ(keys[0].value, "1");
    EXPECT_EQ(keys[1].value, "0");
    EXPECT_EQ(ReadText(kIni), c.written ? before + "\n[Toggles]\ndirectWrites=1\ncheckSnow=0\n\n" : before);
    EXPECT_EQ(testing_support::Exists(dosini::kTempName), c.theirTemp);
    if (!c.written) {
      EXPECT_NE(why.find("DOSINI$$.$$$"), std::string::npos) << why;
    }
  });
}

namespace {

int gSignalAtSync = 0;
int FsyncThenSignal(int fd) {
  struct stat st {};
  fstat(fd, &st);
  int rc = fsync(fd);
  if (S_ISREG(st.st_mode) && gSignalAtSync) raise(gSignalAtSync);
  return rc;
}

}  // namespace

// SIGTERM or SIGHUP while the rewrite flushes its temporary file, in a
// program that has the terminal (a pseudo-terminal here): it dies of the
// signal with the terminal restored, and its DOSINI$$.$$$ is gone, the INI
// as it was.
TEST_F(Ini, SignalDuringTheRewriteLeavesNoTemporaryFile) {
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    TempBoard b(false);
    WriteText(kIni, "[Paths]\nData=x\n");
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string slave = ptsname(master);
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      setsid();
      int fd = open(slave.c_str(), O_RDWR);
      if (fd < 0) _exit(90);
      dup2(fd, 0);
      dup2(fd, 1);
      setenv("TERM", "xterm", 1);
      setenv("LANG", "C.UTF-8", 1);
      std::string why;
      if (!console::OpenTerminal(&why)) _exit(91);
      shfile::Sys.fsync = FsyncThenSignal;
      gSignalAtSync = sig;
      dosini::SpinCount = 7;
      dosini::WriteProfileStr(kIni, "Paths", "Data", "y");
      _exit(92);
    }
    std::string out;
    int status = 0;
    for (;;) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 50) > 0) {
        char buf[4096];
        ssize_t n = read(master, buf, sizeof buf);
        if (n > 0) out.append(buf, static_cast<size_t>(n));
      }
      if (waitpid(pid, &status, WNOHANG) == pid) break;
    }
    // What the child wrote last (the terminal's restore) may still wait in
    // the pseudo-terminal: read it all before looking.
    for (pollfd p{master, POLLIN, 0}; poll(&p, 1, 0) > 0 && (p.revents & POLLIN);) {
      char buf[4096];
      const ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    close(master);
    ASSERT_TRUE(WIFSIGNALED(status)) << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_NE(out.find("\x1b[?1049l"), std::string::npos) << "terminal not restored";
    EXPECT_FALSE(testing_support::Exists(dosini::kTempName));
    EXPECT_EQ(ReadText(kIni), "[Paths]\nData=x\n");
  }
}

// ---- several programs at once ------------------------------------------------

namespace {

// Another program of the board that rewrites its own INI file through the
// same temporary name, as a careful program does: created with O_EXCL
// (waiting while the name is taken), written, renamed. Runs until stop is
// readable; exits with the number of rounds in which its file came out
// wrong or its rename failed.
[[noreturn]] void ForeignRewriter(int stop) {
  int bad = 0;
  for (int round = 0;; ++round) {
    pollfd p{stop, POLLIN, 0};
    if (poll(&p, 1, 0) > 0) {
      std::printf("[ INI race ] the foreign program: %d rewrites, %d disturbed\n", round, bad);
      std::fflush(stdout);
      _exit(bad);
    }
    std::string text = "[Helper]\nround=" + std::to_string(round) + "\n";
    for (int i = 0; i < 50; ++i) text += "line" + std::to_string(i) + "=" + std::string(60, 'h') + "\n";
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 4000; ++tries) {
      fd = open(dosini::kTempName, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd < 0) usleep(500);
    }
    if (fd < 0) {
      ++bad;
      continue;
    }
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ok &= close(fd) == 0;
    ok &= rename(dosini::kTempName, "helper.ini") == 0;
    ok &= ReadText("helper.ini") == text;
    if (!ok) ++bad;
  }
}

// One program's start-up configuration sequence, begun when go is readable.
// Exits 0 when it ended normally, within one wait (the INI's wait and a
// second of slack: a second wait would take longer), and, where wantData is
// given, with that data directory; 4 for another directory, 5 for a start-up
// that took longer. stillMs, where not negative, replaces the INI's
// stand-still time for this start-up.
[[noreturn]] void StartUp(int go, int goWrite, const char* wantData = nullptr, int stillMs = -1) {
  close(goWrite);
  char c;
  (void)!read(go, &c, 1);
  if (stillMs >= 0) shfile::IniStillMs = stillMs;
  console::OpenHeadless();
  global::SharedStartup();
  global::ResetStartState();
  dosini::SpinCount = 7;
  global::ConfigNames();
  global::Cfg = static_cast<global::TCfgRec*>(std::calloc(1, sizeof(global::TCfgRec)));
  const auto began = std::chrono::steady_clock::now();
  global::ConfigRead();
  const auto took = std::chrono::steady_clock::now() - began;
  if (wantData && global::Cfg->DataPath.Get() != wantData) _exit(4);
  if (took > std::chrono::milliseconds(shfile::IniWaitMs + 1000)) _exit(5);
  _exit(0);
}

int Status(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

// Two start-ups at the same moment on an INI that lacks two keys, 50 times
// (the stand-still time off: the INI is written just before each run), with
// a foreign program rewriting through the temporary name all along:
// every start-up ends normally, the INI holds every key once, and the
// foreign program's file and renames are never disturbed.
TEST(IniRace, TwoStartUpsAndAForeignRewriter) {
  TempBoard b(false);
  const std::string before = "[Paths]\nData=/srv/board/data/\n";
  const std::string want = before + "\n[Toggles]\ndirectWrites=1\ncheckSnow=0\n\n";
  int stop[2];
  ASSERT_EQ(pipe(stop), 0);
  std::fflush(nullptr);
  pid_t helper = fork();
  if (helper == 0) {
    close(stop[1]);
    ForeignRewriter(stop[0]);
  }
  close(stop[0]);
  int normal = 0;
  for (int run = 0; run < 50; ++run) {
    WriteText("vantrel.ini", before);
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    pid_t a = fork();
    if (a == 0) StartUp(go[0], go[1], nullptr, 0);
    pid_t c = fork();
    if (c == 0) StartUp(go[0], go[1], nullptr, 0);
    close(go[0]);
    close(go[1]);  // both start now
    int sa = Status(a), sc = Status(c);
    EXPECT_EQ(sa, 0) << "run " << run;
    EXPECT_EQ(sc, 0) << "run " << run;
    normal += (sa == 0) + (sc == 0);
    EXPECT_EQ(ReadText("vantrel.ini"), want) << "run " << run;
  }
  close(stop[1]);
  EXPECT_EQ(Status(helper), 0) << "rounds in which the foreign program's rewrite was disturbed";
  std::printf("[ INI race ] 50 runs: %d of 100 start-ups ended normally\n", normal);
}

namespace {

// Another program of the board that rewrites vantrel.ini as a careful
// program does: takes the temporary name with O_EXCL (waiting while it is
// taken), says so on taken, reads the INI file, writes it with a key of its
// own added, holds the temporary file holdMs (with oldTime, its
// modification time set an hour back first), and renames it over the INI
// file. Exits 0 when its temporary file was still its own at the rename and
// the rename worked.
[[noreturn]] void HoldingRewriter(int taken, int holdMs, bool oldTime) {
  int fd = -1;
  for (int tries = 0; fd < 0 && tries < 20000; ++tries) {
    fd = open(dosini::kTempName, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) usleep(500);
  }
  if (fd < 0) _exit(1);
  const std::string text = ReadText("vantrel.ini") + "\n[Other]\nkey=theirs\n";
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (oldTime && !testing_support::MakeOld(dosini::kTempName, 3600)) _exit(4);
  (void)!write(taken, "t", 1);
  usleep(static_cast<useconds_t>(holdMs) * 1000);
  struct stat mine {}, now {};
  ok &= fstat(fd, &mine) == 0 && lstat(dosini::kTempName, &now) == 0 && mine.st_ino == now.st_ino;
  ok &= close(fd) == 0;
  ok &= rename(dosini::kTempName, "vantrel.ini") == 0;
  _exit(ok ? 0 : 2);
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

// Another program holds the temporary name for 0.3 s, 2 s or 4 s (and 4 s
// with its file's modification time set an hour back, as cp -p or touch -r
// leave it) while one of ours starts 0-300 ms later on an INI that lacks two
// keys; 16 boards per hold, all at once. Its key is kept every time, its
// temporary file is never taken from it, and our start-up ends normally
// within one wait, with each of our keys at most once: written after a hold
// shorter than the wait, not written after one longer than it.
TEST(IniRace, ForeignRewriteHoldingTheTemporaryName) {
  TempBoard b(false);
  const std::string before = "[Paths]\nData=/srv/board/data/\n";
  struct Hold {
    int ms;
    bool oldTime;
    int wrote;  // how many of the 16 start-ups must write our keys; -1: not decided by the hold
  };
  const Hold holds[] = {{300, false, 16}, {2000, false, -1}, {4000, false, 0}, {4000, true, 0}};
  const int perHold = 16;
  struct Run {
    std::string dir;
    size_t hold;
    pid_t theirs, ours;
  };
  std::vector<Run> runs;
  std::fflush(nullptr);
  for (size_t h = 0; h < std::size(holds); ++h) {
    for (int i = 0; i < perHold; ++i) {
      Run r{b.Dir() + std::to_string(h) + "-" + std::to_string(i) + "/", h, 0, 0};
      ASSERT_EQ(mkdir(r.dir.c_str(), 0755), 0);
      WriteText(r.dir + "vantrel.ini", before);
      int taken[2], go[2];
      ASSERT_EQ(pipe(taken), 0);
      r.theirs = fork();
      if (r.theirs == 0) {
        if (chdir(r.dir.c_str()) != 0) _exit(3);
        HoldingRewriter(taken[1], holds[h].ms, holds[h].oldTime);
      }
      close(taken[1]);
      ASSERT_EQ(pipe(go), 0);  // after their fork: their copy of it would hold ours back
      r.ours = fork();
      if (r.ours == 0) {
        char c;
        if (chdir(r.dir.c_str()) != 0 || read(taken[0], &c, 1) != 1) _exit(3);
        usleep(static_cast<useconds_t>(i * 19 % 300) * 1000);  // 0-300 ms into their hold
        StartUp(go[0], go[1], "/srv/board/data/");
      }
      close(taken[0]);
      close(go[0]);
      close(go[1]);  // ours starts once theirs has taken the name
      runs.push_back(r);
    }
  }
  std::map<size_t, int> kept, wrote;  // per hold: their key kept; our start-up wrote its keys
  testing_support::ForEachCase(runs, &Run::dir, [&](const Run& r) {
    EXPECT_EQ(Status(r.theirs), 0) << "their temporary file was taken from them or their rename failed";
    EXPECT_EQ(Status(r.ours), 0) << "4: another data directory; 5: more than one wait";
    const std::string after = ReadText(r.dir + "vantrel.ini");
    EXPECT_EQ(after.rfind(before, 0), 0u) << after;
    EXPECT_EQ(Count(after, "[Other]\nkey=theirs\n"), 1u) << after;
    kept[r.hold] += Count(after, "[Other]\nkey=theirs\n") == 1;
    EXPECT_LE(Count(after, "directWrites="), 1u) << after;
    EXPECT_LE(Count(after, "checkSnow="), 1u) << after;
    EXPECT_FALSE(testing_support::Exists(r.dir + dosini::kTempName));
    wrote[r.hold] += Count(after, "checkSnow=0") == 1;
  });
  for (size_t h = 0; h < std::size(holds); ++h) {
    std::printf("[ INI race ] held %d ms%s: their key kept in %d of %d, our keys written in %d\n", holds[h].ms,
                holds[h].oldTime ? " (modification time an hour back)" : "", kept[h], perHold, wrote[h]);
    EXPECT_EQ(kept[h], perHold);
    if (holds[h].wrote >= 0) {
      EXPECT_EQ(wrote[h], holds[h].wrote) << "held " << holds[h].ms << " ms";
    }
  }
}

namespace {

// Another program that writes vantrel.ini in place, as an editor's in-place
// save or a configuration tool does: truncates it, writes its first line,
// says so on started, pauses firstPauseMs, then writes the other lines with
// 5 ms between them.
[[noreturn]] void InPlaceWriter(int started, const std::string& text, int firstPauseMs) {
  int fd = open("vantrel.ini", O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) _exit(1);
  bool ok = true;
  for (size_t at = 0, line = 0; at < text.size(); ++line) {
    size_t end = text.find('\n', at) + 1;
    ok &= write(fd, text.data() + at, end - at) == static_cast<ssize_t>(end - at);
    at = end;
    if (line == 0) (void)!write(started, "s", 1);
    usleep(static_cast<useconds_t>(line == 0 ? firstPauseMs : 5) * 1000);
  }
  _exit(ok && close(fd) == 0 ? 0 : 2);
}

}  // namespace

// Another program writes the INI in place, line by line, pausing 5 ms or
// 1 s after its first line, while one of ours starts 0-300 ms after that
// line; 16 boards per pause, all at once. Their keys and sections are kept
// every time and our start-up takes their data directory, never the
// default; our keys are written where the file then stood still (after the
// 5 ms writer, every time), and no start-up waits more than once.
TEST(IniRace, InPlaceWriterIsNeverTakenForMissingKeys) {
  TempBoard b(false);
  const std::string theirs = "[Paths]\nData=/srv/board/data/\n\n[Other]\nnode=3\nmailer=1\n";
  const int pauses[] = {5, 1000};
  const int perPause = 16;
  struct Run {
    std::string dir;
    int pause;
    pid_t writer, ours;
  };
  std::vector<Run> runs;
  std::fflush(nullptr);
  for (int pause : pauses) {
    for (int i = 0; i < perPause; ++i) {
      Run r{b.Dir() + std::to_string(pause) + "-" + std::to_string(i) + "/", pause, 0, 0};
      ASSERT_EQ(mkdir(r.dir.c_str(), 0755), 0);
      WriteText(r.dir + "vantrel.ini", theirs);
      int started[2], go[2];
      ASSERT_EQ(pipe(started), 0);
      r.writer = fork();
      if (r.writer == 0) {
        if (chdir(r.dir.c_str()) != 0) _exit(3);
        InPlaceWriter(started[1], theirs, pause);
      }
      close(started[1]);
      ASSERT_EQ(pipe(go), 0);
      r.ours = fork();
      if (r.ours == 0) {
        char c;
        if (chdir(r.dir.c_str()) != 0 || read(started[0], &c, 1) != 1) _exit(3);
        usleep(static_cast<useconds_t>(i * 19 % 300) * 1000);
        StartUp(go[0], go[1], "/srv/board/data/");
      }
      close(started[0]);
      close(go[0]);
      close(go[1]);
      runs.push_back(r);
    }
  }
  std::map<int, int> kept, wrote;
  testing_support::ForEachCase(runs, &Run::dir, [&](const Run& r) {
    EXPECT_EQ(Status(r.writer), 0);
    EXPECT_EQ(Status(r.ours), 0) << "4: the default data directory taken; 5: more than one wait";
    const std::string after = ReadText(r.dir + "vantrel.ini");
    EXPECT_EQ(after.rfind(theirs, 0), 0u) << after;
    kept[r.pause] += after.rfind(theirs, 0) == 0;
    EXPECT_LE(Count(after, "directWrites="), 1u) << after;
    EXPECT_LE(Count(after, "checkSnow="), 1u) << after;
    EXPECT_FALSE(testing_support::Exists(r.dir + dosini::kTempName));
    wrote[r.pause] += Count(after, "checkSnow=0") == 1;
  });
  for (int pause : pauses)
    std::printf("[ INI race ] writer pausing %d ms: their file kept in %d of %d, our keys written in %d\n", pause,
                kept[pause], perPause, wrote[pause]);
  EXPECT_EQ(wrote[5], perPause);
}

namespace {

// Another program that renames a whole file of its own over vantrel.ini
// about every millisecond, its round in it. Before each rename it looks at
// the INI file: a file without its last round means a rename of ours undid
// its last one. Runs until stop is readable; writes the number of such
// rounds to result.
[[noreturn]] void Renamer(int stop, int result) {
  int undone = 0, round = 0;
  for (;; ++round) {
    pollfd p{stop, POLLIN, 0};
    if (poll(&p, 1, 0) > 0) break;
    if (round > 0 && ReadText("vantrel.ini").find("\nround=" + std::to_string(round - 1) + "\n") == std::string::npos)
      ++undone;
    WriteText("renamer.tmp", "[Paths]\nData=/srv/board/data/\n\n[Other]\nround=" + std::to_string(round) + "\n");
    if (rename("renamer.tmp", "vantrel.ini") != 0) _exit(1);
    usleep(1000);
  }
  std::printf("[ INI race ] the renaming program: %d renames, %d undone\n", round, undone);
  std::fflush(stdout);
  (void)!write(result, &undone, sizeof undone);
  _exit(0);
}

}  // namespace

// Another program renames its own file over the INI about every
// millisecond while 120 start-ups of ours, one after another, add the keys
// it lacks (the stand-still time off, so that every start-up rewrites):
// none of our rewrites ever undoes one of its renames.
TEST(IniRace, RenamerIsNeverUndone) {
  TempBoard b(false);
  WriteText("vantrel.ini", "[Paths]\nData=/srv/board/data/\n");
  int stop[2], result[2];
  ASSERT_EQ(pipe(stop), 0);
  ASSERT_EQ(pipe(result), 0);
  std::fflush(nullptr);
  pid_t renamer = fork();
  if (renamer == 0) {
    close(stop[1]);
    Renamer(stop[0], result[1]);
  }
  close(stop[0]);
  close(result[1]);
  for (int run = 0; run < 120; ++run) {
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    pid_t ours = fork();
    if (ours == 0) StartUp(go[0], go[1], "/srv/board/data/", 0);
    close(go[0]);
    close(go[1]);
    EXPECT_EQ(Status(ours), 0) << "run " << run;
  }
  close(stop[1]);
  int undone = -1;
  EXPECT_EQ(read(result[0], &undone, sizeof undone), static_cast<ssize_t>(sizeof undone));
  close(result[0]);
  EXPECT_EQ(Status(renamer), 0);
  EXPECT_EQ(undone, 0) << "renames of the other program undone by ours";
}
