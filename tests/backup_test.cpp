// SPDX-License-Identifier: MIT
// Numbered backups: the module on its own (how many are kept, the numbers,
// the copy and its mode, a planted link, every fault of the copy), then
// every command of the three programs that changes a data file: one backup
// of the bytes before it, none for a command that changes nothing, and a
// backup that cannot be made stops the command with nothing changed.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "shared/backup.h"
#include "shared/shfile.h"
#include "support/board.h"
#include "support/cases.h"
#include "support/env.h"
#include "support/faults.h"
#include "support/level_fixture.h"
#include "support/protocol_fixture.h"
#include "vantrel-dat/cli.h"

namespace {

using faults::Call;
using faults::Kind;
using testing_support::Bytes;
using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::TempBoard;
using testing_support::WriteFile;

// The backups of path as their numbers and bytes.
std::vector<std::pair<int64_t, Bytes>> Backups(const std::string& path) {
  std::vector<std::pair<int64_t, Bytes>> all;
  for (int64_t n : backup::Numbers(path)) all.emplace_back(n, ReadFile(backup::NameOf(path, n)));
  return all;
}

Bytes Text(int n, size_t size = 1000) {
  Bytes b(size);
  for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(i * 31 + n);
  return b;
}

// Make() on the file at path, open for reading as a program holds it.
bool MakeOf(const std::string& path, std::string& why) {
  int fd = open(path.c_str(), O_RDONLY);
  EXPECT_GE(fd, 0);
  bool ok = backup::Make(fd, path, why);
  close(fd);
  return ok;
}

// ---- the module ------------------------------------------------------------------

TEST(Backup, HowManyAreKeptFollowsVantrelBackups) {
  struct Case {
    const char* value;  // nullptr: unset
    int keep;
  };
  const std::vector<Case> cases = {{nullptr, 5}, {"0", 0}, {"2", 2}, {"12", 12}, {"", 5},
                                   {"x", 5},     {"-1", 5}, {"3x", 5}, {" 3", 5}};
  testing_support::ForEachCase(cases, [](const Case& c) {
    ScopedEnv env("VANTREL_BACKUPS", c.value);
    EXPECT_EQ(backup::Keep(), c.keep);
  });
}

// What each fsync flushed: "file" or "directory".
std::vector<std::string> gSynced;
int RecordingFsync(int fd) {
  struct stat st {};
  gSynced.push_back(fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) ? "directory" : "file");
  return ::fsync(fd);
}

// The file system without unnamed files (O_TMPFILE), as FUSE and older
// kernels are: the copy goes under the name f.dat.~new~.
shfile::SysOps gReal;
int OpenWithoutTmpfile(const char* path, int flags, mode_t mode) {
  if ((flags & O_TMPFILE) == O_TMPFILE) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return gReal.open(path, flags, mode);
}

// Both ways of making the copy, each in the scope of one loop pass.
struct Way {
  bool named;
  const char* what;
};
const Way kWays[] = {{false, "an unnamed copy"}, {true, "a copy named f.dat.~new~"}};
void Take(const Way& w) {
  gReal = shfile::Sys;
  if (w.named) shfile::Sys.open = OpenWithoutTmpfile;
}

// The names in a directory, sorted.
std::vector<std::string> NamesIn(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Backup, CopiesTheFileWithItsModeNumberedAboveTheHighest) {
  for (const Way& w : kWays) {
    SCOPED_TRACE(w.what);
    TempBoard board(false);
    Take(w);  // put back by the board
    gSynced.clear();
    shfile::Sys.fsync = RecordingFsync;
    ScopedEnv env("VANTREL_BACKUPS", nullptr);
    const std::string f = board.Path("f.dat");
    WriteFile(f, Text(1, 200000));  // more than one block of any copy loop
    ASSERT_EQ(chmod(f.c_str(), 0664), 0);
    // Backups 3, 10 and one of ten digits; names that are no backup of
    // f.dat; one whose number is too long to be counted.
    for (const char* name : {"f.dat.~3~", "f.dat.~10~", "f.dat.~1234567890~", "f.dat.~x~", "f.dat.~~", "f.dat.~7",
                             "f.dat.~0~", "f.dat.~07~", "f.dat.~-2~", "g.dat.~12~", "f.dat.~1234567890123456789~"})
      WriteFile(board.Path(name), Text(9));
    ASSERT_EQ(backup::Numbers(f), (std::vector<int64_t>{3, 10, 1234567890}));
    const mode_t oldMask = umask(077);  // the mode is the file's, whatever the umask
    int fd = open(f.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(lseek(fd, 100, SEEK_SET), 100);
    std::string why;
    EXPECT_TRUE(backup::Make(fd, f, why)) << why;
    // The copy, then its name, reach the disk before the caller changes f.dat.
    EXPECT_EQ(gSynced, (std::vector<std::string>{"file", "directory"}));
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 100);  // the caller's file position is its own
    close(fd);
    umask(oldMask);
    EXPECT_EQ(backup::Numbers(f), (std::vector<int64_t>{3, 10, 1234567890, 1234567891}));
    EXPECT_EQ(ReadFile(board.Path("f.dat.~1234567891~")), Text(1, 200000));
    struct stat st {};
    ASSERT_EQ(stat(board.Path("f.dat.~1234567891~").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0664u);
    for (const char* name : {"f.dat.~3~", "f.dat.~x~", "g.dat.~12~", "f.dat.~1234567890123456789~"})
      EXPECT_EQ(ReadFile(board.Path(name)), Text(9)) << name;
    EXPECT_FALSE(testing_support::Exists(f + ".~new~"));
  }
}

// A run keeps the first backup it made of a file, so that the file as it
// was before the run can be restored however many changes followed; the
// limit holds otherwise (and with 1, the one kept is the newest).
TEST(Backup, OnlyTheNewestAndTheRunsFirstAreKept) {
  struct Case {
    const char* value;
    bool newRuns;  // each backup made by a run of its own
    std::vector<int64_t> kept;
  };
  const std::vector<Case> cases = {{nullptr, false, {1, 3, 4, 5, 6}}, {"2", false, {1, 6}}, {"1", false, {6}},
                                   {"0", false, {}},                  {nullptr, true, {2, 3, 4, 5, 6}},
                                   {"2", true, {5, 6}}};
  testing_support::ForEachCase(cases, [](const Case& c) {
    TempBoard board(false);
    ScopedEnv env("VANTREL_BACKUPS", c.value);
    backup::NewRun();
    const std::string f = board.Path("f.dat");
    for (int k = 1; k <= 6; ++k) {
      if (c.newRuns) backup::NewRun();
      WriteFile(f, Text(k, 10 * k));
      std::string why;
      ASSERT_TRUE(MakeOf(f, why)) << why;
    }
    ASSERT_EQ(backup::Numbers(f), c.kept);
    for (int64_t n : c.kept) EXPECT_EQ(ReadFile(backup::NameOf(f, n)), Text(static_cast<int>(n), 10 * n)) << n;
  });
}

// Directories, FIFOs, links and other users' files at backup names are
// never read, counted nor removed; an empty file (one created by the
// command) has no backup.
TEST(Backup, OddEntriesAtBackupNamesAreSkippedNeverReadNorRemoved) {
  TempBoard board(false);
  ScopedEnv env("VANTREL_BACKUPS", "2");
  backup::NewRun();
  const std::string f = board.Path("f.dat");
  WriteFile(f, Text(1));
  WriteFile(board.Path("secret"), Text(5));
  ASSERT_EQ(mkdir((f + ".~1~").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo((f + ".~2~").c_str(), 0644), 0);
  ASSERT_EQ(symlink("nowhere", (f + ".~3~").c_str()), 0);
  ASSERT_EQ(symlink(board.Path("secret").c_str(), (f + ".~4~").c_str()), 0);
  const bool root = geteuid() == 0;
  if (root) {
    WriteFile(f + ".~5~", Text(5));
    ASSERT_EQ(chown((f + ".~5~").c_str(), 1234, 1234), 0);
  }
  std::vector<std::pair<int64_t, std::string>> skipped = {{1, "not a regular file"},
                                                          {2, "not a regular file"},
                                                          {3, "a symbolic link, never followed"},
                                                          {4, "a symbolic link, never followed"}};
  if (root) skipped.push_back({5, "owned by user 1234, not by the owner of f.dat"});
  auto listed = [&] {
    std::vector<std::pair<int64_t, std::string>> all;
    for (const backup::Entry& e : backup::List(f))
      if (!e.skipped.empty()) all.push_back({e.n, e.skipped});
    return all;
  };
  EXPECT_EQ(listed(), skipped);
  EXPECT_TRUE(backup::Numbers(f).empty());
  for (int64_t n : {1, 2, 3, 4}) {
    std::string why;
    EXPECT_EQ(backup::Open(f, n, why), -1);
    EXPECT_EQ(why, skipped[static_cast<size_t>(n - 1)].second);
  }
  // Three backups with a limit of two: the odd entries stay, none counted.
  for (int k = 0; k < 3; ++k) {
    std::string why;
    ASSERT_TRUE(MakeOf(f, why)) << why;
  }
  const int64_t first = root ? 6 : 5;
  EXPECT_EQ(backup::Numbers(f), (std::vector<int64_t>{first, first + 2}));  // the run's first and the newest
  EXPECT_EQ(listed(), skipped);
  EXPECT_EQ(ReadFile(board.Path("secret")), Text(5));
  // An empty file: nothing to back up.
  WriteFile(board.Path("new.dat"), {});
  std::string why;
  EXPECT_TRUE(MakeOf(board.Path("new.dat"), why)) << why;
  EXPECT_TRUE(backup::List(board.Path("new.dat")).empty());
}

// Another program puts a link at a name the backup is about to take: the
// temporary name (where the copy is made under a name) or the number (as
// the copy is linked to it). It is never written through, and the backup
// takes the next number.
std::string gPlantAt, gVictim;

void Plant(const char* path) {
  if (path == gPlantAt) {
    EXPECT_EQ(symlink(gVictim.c_str(), path), 0);
    gPlantAt.clear();
  }
}
int PlantingOpen(const char* path, int flags, mode_t mode) {
  if (flags & O_CREAT) Plant(path);
  return OpenWithoutTmpfile(path, flags, mode);
}
int PlantingLink(int fromDir, const char* from, int toDir, const char* to, int flags) {
  Plant(to);
  return gReal.linkat(fromDir, from, toDir, to, flags);
}

TEST(Backup, NeverWritesThroughALinkPlantedAtItsNames) {
  for (const Way& w : kWays)
    for (bool atNumber : {false, true})
      for (bool dangling : {false, true}) {
        if (!w.named && !atNumber) continue;  // an unnamed copy has no temporary name
        SCOPED_TRACE(std::string(w.what) + (atNumber ? ", at the number" : ", at f.dat.~new~") +
                     (dangling ? ", link to no file" : ", link to a file"));
        TempBoard board(false);
        ScopedEnv env("VANTREL_BACKUPS", nullptr);
        const std::string f = board.Path("f.dat");
        WriteFile(f, Text(1));
        gVictim = board.Path("victim");
        if (!dangling) WriteFile(gVictim, Text(7));
        Take(w);
        gPlantAt = atNumber ? backup::NameOf(f, 1) : f + ".~new~";
        if (w.named) shfile::Sys.open = PlantingOpen;
        shfile::Sys.linkat = PlantingLink;
        std::string why;
        EXPECT_TRUE(MakeOf(f, why)) << why;
        EXPECT_TRUE(gPlantAt.empty()) << "nothing planted";
        EXPECT_EQ(testing_support::Exists(gVictim), !dangling);
        if (!dangling) {
          EXPECT_EQ(ReadFile(gVictim), Text(7));
        }
        EXPECT_EQ(ReadFile(backup::NameOf(f, atNumber ? 2 : 1)), Text(1));
        EXPECT_FALSE(testing_support::Exists(f + ".~new~"));
      }
}

TEST(Backup, ACopyThatFailsLeavesNoBackupAndRemovesOnlyToMakeRoom) {
  struct Case {
    const char* what;
    faults::Fault fault;
  };
  const std::vector<Case> cases = {
      {"disk full", {Call::Write, Kind::Fail, ENOSPC}},
      {"disk full part way", {Call::Write, Kind::Limit, ENOSPC}},
      {"file-size limit", {Call::Write, Kind::Limit, EFBIG}},
      {"I/O error", {Call::Write, Kind::Fail, EIO}},
      {"directory not writable", {Call::Open, Kind::Fail, EACCES}},
      {"read-only file system", {Call::Open, Kind::Fail, EROFS}},
      {"no room for a name", {Call::Open, Kind::Fail, ENOSPC}},
      {"mode refused", {Call::Fchmod, Kind::Fail, EPERM}},
      {"fsync I/O error", {Call::Fsync, Kind::Fail, EIO}},
      {"close I/O error", {Call::Close, Kind::Fail, EIO}},
      {"fstat I/O error", {Call::Fstat, Kind::Fail, EIO}},
  };
  for (const Way& w : kWays) {
    SCOPED_TRACE(w.what);
    testing_support::ForEachCase(cases, [&](const Case& c) {
      TempBoard board(false);
      ScopedEnv env("VANTREL_BACKUPS", nullptr);
      const std::string f = board.Path("f.dat");
      for (int n = 1; n <= 5; ++n) WriteFile(backup::NameOf(f, n), Text(n));
      WriteFile(f, Text(0, 100000));
      Take(w);
      faults::Arm(c.fault, 1);
      std::string why;
      int err = 0;
      int fd = open(f.c_str(), O_RDONLY);
      const bool made = backup::Make(fd, f, why, &err);
      close(fd);
      const int injected = faults::Injected();
      faults::Clear();
      EXPECT_GT(injected, 0);
      EXPECT_FALSE(made);
      EXPECT_EQ(err, c.fault.err);
      EXPECT_EQ(why, "cannot back up f.dat: " + std::string(std::strerror(c.fault.err)));
      // With no room, the oldest backup, which the new one would have made
      // one too many, went first to make room.
      const bool noRoom = c.fault.err == ENOSPC;
      EXPECT_EQ(backup::Numbers(f), noRoom ? (std::vector<int64_t>{2, 3, 4, 5}) : (std::vector<int64_t>{1, 2, 3, 4, 5}));
      EXPECT_EQ(ReadFile(f), Text(0, 100000));
      EXPECT_FALSE(testing_support::Exists(f + ".~new~"));
      // The operator chose to go on without backups: the same failure lets
      // the change go on.
      backup::GoOnWithout();
      faults::Arm(c.fault, 1);
      EXPECT_TRUE(MakeOf(f, why));
      faults::Clear();
      backup::NewRun();
    });
  }
}

// How the copy is given its number where the file system lacks a call:
// hard links (the copy is renamed without replacing), the rename that does
// not replace (FUSE says EINVAL: renamed once the name is seen free), or
// where a create that lost a race says EPERM (sshfs) with the name there.
int gLinkErr = 0, gRename2Err = 0;
// Another program takes name 1 as we give it, in the call named here; the
// call then fails with gTakenErr.
enum class Race { None, AtLink, AtRename2 } gRace = Race::None;
int gTakenErr = 0;
bool Raced(Race at, const char* to) {
  if (gRace != at || !std::string(to).ends_with(".~1~")) return false;
  WriteFile(to, Text(8));
  gRace = Race::None;
  errno = gTakenErr;
  return true;
}
int FailingLink(int fromDir, const char* from, int toDir, const char* to, int flags) {
  if (Raced(Race::AtLink, to)) return -1;
  if (gLinkErr == 0) return gReal.linkat(fromDir, from, toDir, to, flags);
  errno = gLinkErr;
  return -1;
}
int FailingRename2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
  if (Raced(Race::AtRename2, to)) return -1;
  if (gRename2Err == 0) return gReal.renameat2(fromDir, from, toDir, to, flags);
  errno = gRename2Err;
  return -1;
}

TEST(Backup, NumbersTheCopyWhereTheFileSystemLacksACall) {
  struct Case {
    const char* what;
    int linkErr, rename2Err;
    Race race;
    int takenErr;
    bool unnamed = false;  // the unnamed copy, linked through /proc
  };
  const std::vector<Case> cases = {
      {"hard links", 0, 0, Race::None, 0},
      {"the name taken meanwhile", 0, 0, Race::AtLink, EEXIST},
      {"the name taken, the link says EPERM (sshfs)", 0, 0, Race::AtLink, EPERM},
      {"an unnamed copy, the name taken meanwhile", 0, 0, Race::AtLink, EEXIST, true},
      {"an unnamed copy, the name taken, the link says EPERM", 0, 0, Race::AtLink, EPERM, true},
      {"no hard links: a rename that does not replace", EPERM, 0, Race::None, 0},
      {"no hard links, the name taken meanwhile", EPERM, 0, Race::AtRename2, EEXIST},
      {"no hard links nor RENAME_NOREPLACE (FUSE)", EPERM, EINVAL, Race::None, 0},
      {"FUSE, the name taken before the rename", EPERM, EINVAL, Race::AtRename2, EINVAL},
      {"no link call at all", ENOSYS, ENOSYS, Race::None, 0},
  };
  testing_support::ForEachCase(cases, [](const Case& c) {
    TempBoard board(false);
    ScopedEnv env("VANTREL_BACKUPS", nullptr);
    const std::string f = board.Path("f.dat");
    WriteFile(f, Text(2, 70000));
    Take(kWays[c.unnamed ? 0 : 1]);
    gLinkErr = c.linkErr;
    gRename2Err = c.rename2Err;
    gRace = c.race;
    gTakenErr = c.takenErr;
    shfile::Sys.linkat = FailingLink;
    shfile::Sys.renameat2 = FailingRename2;
    std::string why;
    EXPECT_TRUE(MakeOf(f, why)) << why;
    const bool raced = c.race != Race::None;
    EXPECT_EQ(gRace, Race::None) << "no race run";
    EXPECT_EQ(ReadFile(backup::NameOf(f, raced ? 2 : 1)), Text(2, 70000));
    EXPECT_EQ(NamesIn(board.Dir()), raced ? (std::vector<std::string>{"f.dat", "f.dat.~1~", "f.dat.~2~"})
                                          : (std::vector<std::string>{"f.dat", "f.dat.~1~"}));
  });
}

// A program killed while it made the copy under f.dat.~new~ left part of
// it there: that is no backup, and the next backup of the file (which
// holds the write lock, so no live program uses the name) removes it.
// (Also where the create of a name that exists says EPERM, as on sshfs.)
int EpermWhereTaken(const char* path, int flags, mode_t mode) {
  struct stat st {};
  if ((flags & O_EXCL) && lstat(path, &st) == 0) {
    errno = EPERM;
    return -1;
  }
  return OpenWithoutTmpfile(path, flags, mode);
}

TEST(Backup, ALeftoverCopyOfAKilledRunIsNoBackupAndGoes) {
  for (bool eperm : {false, true}) {
    SCOPED_TRACE(eperm ? "a create of a name that exists says EPERM" : "EEXIST");
    TempBoard board(false);
    ScopedEnv env("VANTREL_BACKUPS", nullptr);
    const std::string f = board.Path("f.dat");
    WriteFile(f, Text(3, 5000));
    WriteFile(f + ".~new~", Text(3, 100));
    EXPECT_TRUE(backup::List(f).empty());
    Take(kWays[1]);
    if (eperm) shfile::Sys.open = EpermWhereTaken;
    std::string why;
    EXPECT_TRUE(MakeOf(f, why)) << why;
    EXPECT_EQ(NamesIn(board.Dir()), (std::vector<std::string>{"f.dat", "f.dat.~1~"}));
    EXPECT_EQ(ReadFile(backup::NameOf(f, 1)), Text(3, 5000));
  }
}

// Root backing up a board that belongs to its own user: the backup is the
// user's, as the file is, so that the user can list and restore it.
TEST(Backup, TakesTheOwnerAndGroupOfTheFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  for (const Way& w : kWays) {
    SCOPED_TRACE(w.what);
    TempBoard board(false);
    ScopedEnv env("VANTREL_BACKUPS", nullptr);
    Take(w);
    const std::string f = board.Path("f.dat");
    WriteFile(f, Text(4));
    ASSERT_EQ(chown(f.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(f.c_str(), 0640), 0);
    std::string why;
    ASSERT_TRUE(MakeOf(f, why)) << why;
    struct stat st {};
    ASSERT_EQ(stat(backup::NameOf(f, 1).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
  }
}

// Where copy_file_range cannot copy between the two files, the copy goes on
// by reads and writes from where it stopped.
ssize_t (*gRealCopy)(int, off_t*, int, off_t*, size_t, unsigned);
int gCopyErr = 0;
int gCopies = 0;

ssize_t CopyPartThenRefuse(int in, off_t* inOffset, int out, off_t* outOffset, size_t, unsigned flags) {
  if (gCopies++ == 0) return gRealCopy(in, inOffset, out, outOffset, 1000, flags);
  errno = gCopyErr;
  return -1;
}

TEST(Backup, CopiesByReadsAndWritesWhereTheKernelCannotCopy) {
  for (int err : {EXDEV, ENOSYS, EOPNOTSUPP, EINVAL}) {
    SCOPED_TRACE(std::strerror(err));
    TempBoard board(false);
    ScopedEnv env("VANTREL_BACKUPS", nullptr);
    const std::string f = board.Path("f.dat");
    WriteFile(f, Text(3, 150001));
    gRealCopy = shfile::Sys.copy_file_range;
    gCopyErr = err;
    gCopies = 0;
    shfile::Sys.copy_file_range = CopyPartThenRefuse;
    std::string why;
    const bool made = MakeOf(f, why);
    shfile::Sys.copy_file_range = gRealCopy;
    EXPECT_TRUE(made) << why;
    EXPECT_EQ(ReadFile(backup::NameOf(f, 1)), Text(3, 150001));
  }
}

// SIGKILL at random moments of a backup of a big file: every name that
// reads as a backup holds the whole file, whenever the kill came; a copy
// cut short under f.dat.~new~ is never listed, and the next backup removes
// it. The figures are printed for docs/reliability.md.
TEST(BackupKill, ASigkillDuringTheCopyLeavesEveryBackupWholeOrAbsent) {
  constexpr int kKills = 60;  // landing during the run, for each way of making the copy
  ScopedEnv env("VANTREL_BACKUPS", "3");
  const Bytes big = Text(5, size_t{64} << 20);
  const unsigned seed = std::random_device{}();
  std::mt19937 rng(seed);
  for (const Way& w : kWays) {
    SCOPED_TRACE(std::string(w.what) + ", seed " + std::to_string(seed));
    TempBoard board(false);
    const std::string f = board.Path("protocol.dat");
    WriteFile(f, big);
    // One backup in a child process, killed after `after` (never: -1).
    auto run = [&](std::chrono::microseconds after) {
      std::fflush(nullptr);
      const auto start = std::chrono::steady_clock::now();
      const pid_t pid = fork();
      if (pid == 0) {
        Take(w);
        std::string why;
        _exit(MakeOf(f, why) ? 0 : 1);
      }
      if (after.count() >= 0) {
        std::this_thread::sleep_for(after);
        kill(pid, SIGKILL);
      }
      int status = 0;
      waitpid(pid, &status, 0);
      return std::make_pair(status, std::chrono::steady_clock::now() - start);
    };
    // How long a whole backup takes here (the median of 5, so that one slow
    // run on a loaded machine does not move the kills past the end): the
    // kills fall in 0 to 1.2 times that.
    std::vector<std::chrono::steady_clock::duration> took;
    for (int k = 0; k < 5; ++k) {
      auto [status, time] = run(std::chrono::microseconds(-1));
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      took.push_back(time);
    }
    std::sort(took.begin(), took.end());
    const std::chrono::steady_clock::duration whole = took[2];
    std::uniform_int_distribution<long> moment(
        0, std::chrono::duration_cast<std::chrono::microseconds>(whole).count() * 6 / 5);
    std::set<ino_t> checked;
    // Until kKills kills have landed while the child ran (the others came
    // after it ended: a loaded machine makes the time vary).
    int rounds = 0, killed = 0, made = 0, leftovers = 0;
    for (int k = 0; killed < kKills && k < 4 * kKills; ++k, ++rounds) {
      const int status = run(std::chrono::microseconds(moment(rng))).first;
      killed += WIFSIGNALED(status) ? 1 : 0;
      for (const backup::Entry& e : backup::List(f)) {
        ASSERT_EQ(e.skipped, "") << e.name;
        if (!checked.insert(e.ino).second) continue;
        ++made;
        ASSERT_TRUE(ReadFile(e.name) == big) << e.name << " is not the whole file, kill " << k;
      }
      leftovers += testing_support::Exists(f + ".~new~") ? 1 : 0;
      EXPECT_EQ(w.named || leftovers == 0, true) << "an unnamed copy left a name";
    }
    std::printf("[ backup kills ] %s, %lld ms for a whole backup of 64 MiB: %d rounds, %d kills during the run; "
                "%d backups made, every one whole; a cut copy left at f.dat.~new~ after %d\n",
                w.what, static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(whole).count()),
                rounds, killed, made - 5, leftovers);
    EXPECT_EQ(killed, kKills) << "too few kills fell during the run in " << rounds << " rounds";
    // The next backup, not killed, removes what a killed run left.
    std::string why;
    EXPECT_TRUE(MakeOf(f, why)) << why;
    EXPECT_FALSE(testing_support::Exists(f + ".~new~"));
  }
}

// ---- the commands that change a data file ------------------------------------------

struct Command {
  const char* what;
  bool protocol;       // protocol.dat; else levels.dat
  std::string keys;    // the editor's session; empty: an import of text
  std::string text;    // the import's text
  bool changes;        // whether the command changes the file
  std::string failed;  // how it says that the backup failed, before the reason
};

const std::string kRename = "e2\ra\x19Renamed\rqq";  // record 2's name, then leave both screens

std::vector<Command> Commands() {
  return {
      {"insert", true, "i2\rq", "", true, "insert failed: cannot back up protocol.dat: "},
      {"delete", true, "d2\rq", "", true, "delete failed: cannot back up protocol.dat: "},
      {"write-back", true, kRename, "", true, "edit failed: cannot back up protocol.dat: "},
      // Levels 1 and 255: a save of two writes, one backup before the first.
      {"level save", false, "\r5\x19" "9\rj255\r5\x19" "7\rq2\r", "", true,
       "levels.dat was not saved: cannot back up levels.dat: "},
      {"import", false, "", "[[level]]\nnumber = 3\nmax_dls = 4\n", true, ": cannot back up levels.dat: "},
      {"insert past the end", true, "i9\rq", "", false, ""},
      {"delete of no record", true, "d4\rq", "", false, ""},
      {"edit left unchanged", true, "e2\rqq", "", false, ""},
      {"level save of an unchanged table", false, "2\r", "", false, ""},
      {"import of the values the file has", false, "", "[[level]]\nnumber = 3\nmax_dls = 8\n", false, ""},
  };
}

// Where a run leaves its message: the protocol list's screen, the level
// menu's message, vantrel-dat's standard error.
struct Outcome {
  Bytes file;
  std::string said;
};

std::string Slurp(std::FILE* f) {
  std::string s;
  std::rewind(f);
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
  std::fclose(f);
  return s;
}

// The command on the file at dat (the current directory is its board's).
Outcome RunCommand(const Command& c, const std::string& dat) {
  Outcome r;
  if (c.keys.empty()) {
    testing_support::WriteText("in.toml", c.text);
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    vdat::Run({"import", "in.toml", dat}, out, err);
    Slurp(out);
    r.said = Slurp(err);
  } else if (c.protocol) {
    EXPECT_EQ(protofix::RunKeys(c.keys), 0);
    r.said = testing_support::ScreenText();
  } else {
    EXPECT_EQ(levelfix::RunKeys(c.keys), testing_support::kKeysUsedUp);
    r.said = levelfix::MenuMessage();
  }
  r.file = ReadFile(dat);
  return r;
}

Bytes Before(const Command& c) { return c.protocol ? protofix::Join(protofix::Samples(3)) : levelfix::NamedTable(); }

// A board with the command's data file as Before() gives it.
struct CommandBoard {
  testing_support::DataBoard b;
  explicit CommandBoard(const Command& c) : b(c.protocol ? "protocol.dat" : "levels.dat", Before(c)) {}
};

// As root on a board that belongs to its own user (65534), the backups are
// that user's too. A file the command creates has no backup.
TEST(BackupBefore, EveryChangeLeavesOneBackupOfTheBytesBeforeIt) {
  const bool root = geteuid() == 0;
  for (const char* keep : {static_cast<const char*>(nullptr), "0"}) {
    ScopedEnv env("VANTREL_BACKUPS", keep);
    for (const Command& c : Commands()) {
      SCOPED_TRACE(std::string(c.what) + (keep ? ", VANTREL_BACKUPS=0" : ""));
      CommandBoard cb(c);
      if (root) {
        ASSERT_EQ(chown(cb.b.dat.c_str(), 65534, 65534), 0);
      }
      const Outcome r = RunCommand(c, cb.b.dat);
      EXPECT_EQ(r.file != Before(c), c.changes);
      const auto backups = Backups(cb.b.dat);
      if (c.changes && !keep) {
        ASSERT_EQ(backups.size(), 1u);
        EXPECT_EQ(backups[0].first, 1);
        EXPECT_EQ(backups[0].second, Before(c));
        struct stat st {};
        ASSERT_EQ(stat(backup::NameOf(cb.b.dat, 1).c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, root ? 65534u : geteuid());
        EXPECT_EQ(st.st_gid, root ? 65534u : getegid());
      } else {
        EXPECT_TRUE(backups.empty());
      }
    }
  }
  for (const Command& c : Commands()) {
    if (!c.changes) continue;
    SCOPED_TRACE(std::string(c.what) + ", no file");
    CommandBoard cb(c);
    ASSERT_EQ(unlink(cb.b.dat.c_str()), 0);
    RunCommand(c.protocol ? Command{"", true, "i1\rq", "", true, ""} : c, cb.b.dat);
    EXPECT_TRUE(testing_support::Exists(cb.b.dat));
    EXPECT_TRUE(backup::List(cb.b.dat).empty());
  }
}

// The command's keys with the operator's answer to the question that a
// backup which cannot be made asks: before the key that leaves the list,
// after the level save.
Command Answered(const Command& c, const std::string& answer) {
  Command a = c;
  if (!a.keys.empty()) a.keys.insert(c.protocol ? a.keys.size() - 1 : a.keys.size(), answer);
  return a;
}

// Whether the run said that the command failed for want of a backup (err)
// and how to go on without backups.
bool SaidNoBackup(const Command& c, const Outcome& r, int err) {
  const std::string line = backup::Refused(c.failed + std::strerror(err));
  if (c.keys.empty()) return r.said.ends_with(line + "\n");
  if (!c.protocol) return r.said.ends_with(line);
  std::string screen = r.said;  // the message wraps at blanks
  std::replace(screen.begin(), screen.end(), '\n', ' ');
  return screen.find(" " + line + " ") != std::string::npos;
}

TEST(BackupBefore, ABackupThatCannotBeMadeStopsTheCommandUnlessTheOperatorGoesOn) {
  ScopedEnv env("VANTREL_BACKUPS", nullptr);
  for (const Command& c : Commands()) {
    if (!c.changes) continue;
    SCOPED_TRACE(c.what);
    // N (or any key but y): nothing changed, and the line says how to go
    // on without backups.
    {
      CommandBoard cb(c);
      // The first write of a command is the backup's copy.
      faults::Arm({Call::Write, Kind::Fail, ENOSPC}, 1);
      const Outcome r = RunCommand(Answered(c, "n"), cb.b.dat);
      faults::Clear();
      EXPECT_EQ(r.file, Before(c));
      EXPECT_TRUE(Backups(cb.b.dat).empty());
      EXPECT_TRUE(SaidNoBackup(c, r, ENOSPC)) << r.said;
      if (c.keys.empty()) {
        EXPECT_EQ(r.said, "vantrel-dat: " + cb.b.dat + backup::Refused(c.failed + std::strerror(ENOSPC)) + "\n");
      }
    }
    if (c.keys.empty()) continue;  // vantrel-dat asks nothing
    // Y: the change is made without the backup (which still cannot be
    // given its name).
    CommandBoard cb(c);
    const Outcome plain = [&] {
      CommandBoard other(c);
      return RunCommand(c, other.b.dat);
    }();
    gReal = shfile::Sys;
    shfile::Sys.linkat = [](int, const char*, int, const char*, int) {
      errno = EACCES;
      return -1;
    };
    const Outcome r = RunCommand(Answered(c, "y"), cb.b.dat);
    shfile::Sys = gReal;
    EXPECT_EQ(r.file, plain.file);
    EXPECT_TRUE(Backups(cb.b.dat).empty());
  }
}

// In a child that is not root (user 65534 when the tests run as root): the
// command on a file it may write in a directory it may not, answered as
// given; the exit status tells whether it said why (for no) and left the
// file as wanted.
struct NobodyRun {
  Command c;
  std::string dat;
  Bytes want;
  bool yes;
};

void CommandAsNobody(void* arg) {
  const auto& n = *static_cast<const NobodyRun*>(arg);
  const Outcome r = RunCommand(n.c, n.dat);
  _exit((n.yes || SaidNoBackup(n.c, r, EACCES) ? 0 : 1) | (r.file == n.want ? 0 : 2));
}

TEST(BackupBefore, ADirectoryTheUserMayNotWriteStopsTheCommandUnlessTheOperatorGoesOn) {
  ScopedEnv env("VANTREL_BACKUPS", nullptr);
  shfile::Tries = 2;
  for (const Command& c : Commands()) {
    if (!c.changes) continue;
    for (bool yes : {false, true}) {
      if (yes && c.keys.empty()) continue;  // vantrel-dat asks nothing
      SCOPED_TRACE(std::string(c.what) + (yes ? ", y" : ", n"));
      Bytes changed;
      {
        CommandBoard other(c);
        changed = RunCommand(c, other.b.dat).file;
      }
      CommandBoard cb(c);
      if (const std::string why = testing_support::NobodyCannotReach(cb.b.board.DataDir()); !why.empty())
        GTEST_SKIP() << why;
      ASSERT_EQ(chmod(cb.b.board.Dir().c_str(), 0777), 0);  // the import's text goes here
      ASSERT_EQ(chmod(cb.b.board.DataDir().c_str(), 0555), 0);
      ASSERT_EQ(chmod(cb.b.dat.c_str(), 0666), 0);
      NobodyRun run{Answered(c, yes ? "y" : "n"), cb.b.dat, yes ? changed : Before(c), yes};
      EXPECT_EQ(testing_support::RunAsNobody(CommandAsNobody, &run), 0);
      EXPECT_EQ(ReadFile(cb.b.dat), run.want);
      EXPECT_TRUE(Backups(cb.b.dat).empty());
    }
  }
}

// The question is asked once a run: after a yes, the next change goes on
// without asking (the I of the insert is no answer).
TEST(BackupBefore, TheQuestionIsAskedOnceARun) {
  ScopedEnv env("VANTREL_BACKUPS", nullptr);
  gReal = shfile::Sys;
  protofix::Board b(protofix::Join(protofix::Samples(3)));
  shfile::Sys.linkat = [](int, const char*, int, const char*, int) {
    errno = EACCES;
    return -1;
  };
  ASSERT_EQ(protofix::RunKeys("e2\ra\x19Renamed\rqyi1\rq"), 0);
  shfile::Sys = gReal;
  auto recs = protofix::Samples(3);
  recs[1].Name.Set("Renamed");
  recs.insert(recs.begin(), protofix::Default());
  EXPECT_EQ(b.File(), protofix::Join(recs));
  EXPECT_TRUE(Backups(b.dat).empty());
  // The next run asks again.
  shfile::Sys.linkat = [](int, const char*, int, const char*, int) {
    errno = EACCES;
    return -1;
  };
  ASSERT_EQ(protofix::RunKeys("i1\rnq"), 0);
  shfile::Sys = gReal;
  EXPECT_EQ(b.File(), protofix::Join(recs));
}

// Six changes in one session: the file as it was before the session
// (backup 1) stays, with the four newest; a new session may drop it.
TEST(BackupBefore, SixChangesKeepTheSessionsStartAndTheFourNewest) {
  ScopedEnv env("VANTREL_BACKUPS", nullptr);
  protofix::Board b(protofix::Join(protofix::Samples(2)));
  ASSERT_EQ(protofix::RunKeys("i1\ri1\ri1\ri1\ri1\ri1\rq"), 0);
  // Backup n holds the file after n - 1 inserts.
  auto after = [](int inserts) {
    std::vector<protofix::TProtRec> recs(static_cast<size_t>(inserts), protofix::Default());
    for (const auto& r : protofix::Samples(2)) recs.push_back(r);
    return protofix::Join(recs);
  };
  EXPECT_EQ(b.File(), after(6));
  auto backups = Backups(b.dat);
  ASSERT_EQ(backups.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    const int n = i == 0 ? 1 : i + 2;
    EXPECT_EQ(backups[i].first, n);
    EXPECT_EQ(backups[i].second, after(n - 1)) << "backup " << n;
  }
  // The next session keeps its own first backup, not the last one's.
  ASSERT_EQ(protofix::RunKeys("i1\ri1\rq"), 0);
  backups = Backups(b.dat);
  ASSERT_EQ(backups.size(), 5u);
  EXPECT_EQ(backup::Numbers(b.dat), (std::vector<int64_t>{4, 5, 6, 7, 8}));
  EXPECT_EQ(backups[3].second, after(6));  // the file before the second session
}

// The level editor and an import change levels.dat at the same moment: each
// waits for the other's lock, and each backs up the file as it found it, so
// one backup holds the file before both, the other the file after the first.
void LevelSaveInChild(void*) {
  _exit(levelfix::RunKeys("\r5\x19" "9\rq2\r") == testing_support::kKeysUsedUp &&
                levelfix::MenuMessage().empty()
            ? 0
            : 1);
}

pid_t Start(const std::function<int()>& run) {
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) _exit(run());
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(BackupBefore, TwoProgramsChangingOneFileAtOnceEachBackUpTheStateTheyChanged) {
  ScopedEnv env("VANTREL_BACKUPS", nullptr);
  const Bytes before = levelfix::NamedTable();
  levelfix::Board b(before);
  testing_support::WriteText("in.toml", "[[level]]\nnumber = 3\nmax_dls = 4\n");
  Bytes theirs = before, mine = before, both = before;
  for (Bytes* t : {&theirs, &both}) reinterpret_cast<TLevelRec*>(t->data() + 2 * levelfix::kRec)->MaxDLs.Set(4);
  for (Bytes* t : {&mine, &both}) (*t)[66] = 9;  // level 1's calls per day
  // Both start while a third program holds the write lock, then it lets go.
  int holder = open(b.dat.c_str(), O_RDWR);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(shfile::LockFile(holder, shfile::LockKind::Write), shfile::kOk);
  pid_t editor = Start([] {
    LevelSaveInChild(nullptr);
    return 1;
  });
  pid_t import = Start([&] {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    return vdat::Run({"import", "in.toml", b.dat}, out, err);
  });
  usleep(200 * 1000);
  shfile::UnlockFile(holder);
  close(holder);
  EXPECT_EQ(Wait(editor), 0);
  EXPECT_EQ(Wait(import), 0);
  EXPECT_EQ(b.File(), both);
  const auto backups = Backups(b.dat);
  ASSERT_EQ(backups.size(), 2u);
  EXPECT_EQ(backups[0].second, before);
  EXPECT_TRUE(backups[1].second == theirs || backups[1].second == mine);
}

}  // namespace
