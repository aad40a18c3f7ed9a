// SPDX-License-Identifier: MIT
// Numbered backups: the module on its own (how many are kept, the numbers,
// the copy and its mode, a planted link, every fault of the copy), then
// every command of the three programs that changes a data file: one backup
// of the bytes before it, none for a command that changes nothing, and a
// backup that cannot be made stops the command with nothing changed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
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
std::vector<std::pair<int, Bytes>> Backups(const std::string& path) {
  std::vector<std::pair<int, Bytes>> all;
  for (int n : backup::Numbers(path)) all.emplace_back(n, ReadFile(backup::NameOf(path, n)));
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

TEST(Backup, CopiesTheFileWithItsModeNumberedAboveTheHighest) {
  TempBoard board(false);
  gSynced.clear();
  shfile::Sys.fsync = RecordingFsync;  // put back by the board
  ScopedEnv env("VANTREL_BACKUPS", nullptr);
  const std::string f = board.Path("f.dat");
  WriteFile(f, Text(1, 200000));  // more than one block of any copy loop
  ASSERT_EQ(chmod(f.c_str(), 0664), 0);
  // Backups 3 and 10, and names that are no backup of f.dat.
  for (const char* name : {"f.dat.~3~", "f.dat.~10~", "f.dat.~x~", "f.dat.~~", "f.dat.~7", "f.dat.~0~",
                           "f.dat.~-2~", "g.dat.~12~", "f.dat.~1234567890~"})
    WriteFile(board.Path(name), Text(9));
  ASSERT_EQ(backup::Numbers(f), (std::vector<int>{3, 10}));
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
  EXPECT_EQ(backup::Numbers(f), (std::vector<int>{3, 10, 11}));
  EXPECT_EQ(ReadFile(board.Path("f.dat.~11~")), Text(1, 200000));
  struct stat st {};
  ASSERT_EQ(stat(board.Path("f.dat.~11~").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0664u);
  for (const char* name : {"f.dat.~3~", "f.dat.~x~", "g.dat.~12~", "f.dat.~1234567890~"})
    EXPECT_EQ(ReadFile(board.Path(name)), Text(9)) << name;
}

TEST(Backup, OnlyTheNewestAreKept) {
  struct Case {
    const char* value;
    std::vector<int> kept;
  };
  const std::vector<Case> cases = {{nullptr, {2, 3, 4, 5, 6}}, {"2", {5, 6}}, {"1", {6}}, {"0", {}}};
  testing_support::ForEachCase(cases, [](const Case& c) {
    TempBoard board(false);
    ScopedEnv env("VANTREL_BACKUPS", c.value);
    const std::string f = board.Path("f.dat");
    for (int k = 1; k <= 6; ++k) {
      WriteFile(f, Text(k, 10 * k));
      std::string why;
      ASSERT_TRUE(MakeOf(f, why)) << why;
    }
    ASSERT_EQ(backup::Numbers(f), c.kept);
    for (int n : c.kept) EXPECT_EQ(ReadFile(backup::NameOf(f, n)), Text(n, 10 * n)) << n;
  });
}

// Another program puts a link at the backup's name between the look at the
// names and the creation: it is never written through, and the backup takes
// the next number.
std::string gPlantAt, gVictim;
shfile::SysOps gReal;

int PlantingOpen(const char* path, int flags, mode_t mode) {
  if ((flags & O_CREAT) && path == gPlantAt) {
    EXPECT_EQ(symlink(gVictim.c_str(), path), 0);
    gPlantAt.clear();
  }
  return gReal.open(path, flags, mode);
}

TEST(Backup, NeverWritesThroughALinkPlantedAtItsName) {
  for (bool dangling : {false, true}) {
    SCOPED_TRACE(dangling ? "link to no file" : "link to a file");
    TempBoard board(false);
    ScopedEnv env("VANTREL_BACKUPS", nullptr);
    const std::string f = board.Path("f.dat");
    WriteFile(f, Text(1));
    gVictim = board.Path("victim");
    if (!dangling) WriteFile(gVictim, Text(7));
    gPlantAt = backup::NameOf(f, 1);
    gReal = shfile::Sys;
    shfile::Sys.open = PlantingOpen;
    std::string why;
    const bool made = MakeOf(f, why);
    shfile::Sys = gReal;
    EXPECT_TRUE(made) << why;
    EXPECT_EQ(ReadFile(backup::NameOf(f, 2)), Text(1));
    EXPECT_EQ(testing_support::Exists(gVictim), !dangling);
    if (!dangling) {
      EXPECT_EQ(ReadFile(gVictim), Text(7));
    }
  }
}

TEST(Backup, ACopyThatFailsLeavesNoBackupAndRemovesNone) {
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
  testing_support::ForEachCase(cases, [](const Case& c) {
    TempBoard board(false);
    ScopedEnv env("VANTREL_BACKUPS", nullptr);
    const std::string f = board.Path("f.dat");
    for (int n = 1; n <= 5; ++n) WriteFile(backup::NameOf(f, n), Text(n));
    WriteFile(f, Text(0, 100000));
    faults::Arm(c.fault, 1);
    std::string why;
    const bool made = MakeOf(f, why);
    const int injected = faults::Injected();
    faults::Clear();
    EXPECT_GT(injected, 0);
    EXPECT_FALSE(made);
    EXPECT_EQ(why, "cannot back up f.dat: " + std::string(std::strerror(c.fault.err)));
    EXPECT_EQ(backup::Numbers(f), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(ReadFile(f), Text(0, 100000));
  });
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

TEST(BackupBefore, EveryChangeLeavesOneBackupOfTheBytesBeforeIt) {
  for (const char* keep : {static_cast<const char*>(nullptr), "0"}) {
    ScopedEnv env("VANTREL_BACKUPS", keep);
    for (const Command& c : Commands()) {
      SCOPED_TRACE(std::string(c.what) + (keep ? ", VANTREL_BACKUPS=0" : ""));
      CommandBoard cb(c);
      const Outcome r = RunCommand(c, cb.b.dat);
      EXPECT_EQ(r.file != Before(c), c.changes);
      const auto backups = Backups(cb.b.dat);
      if (c.changes && !keep) {
        ASSERT_EQ(backups.size(), 1u);
        EXPECT_EQ(backups[0].first, 1);
        EXPECT_EQ(backups[0].second, Before(c));
      } else {
        EXPECT_TRUE(backups.empty());
      }
    }
  }
}

TEST(BackupBefore, ABackupThatCannotBeMadeStopsTheCommandWithNothingChanged) {
  ScopedEnv env("VANTREL_BACKUPS", nullptr);
  for (const Command& c : Commands()) {
    if (!c.changes) continue;
    SCOPED_TRACE(c.what);
    CommandBoard cb(c);
    // The first write of a command is the backup's copy.
    faults::Arm({Call::Write, Kind::Fail, ENOSPC}, 1);
    const Outcome r = RunCommand(c, cb.b.dat);
    faults::Clear();
    EXPECT_EQ(r.file, Before(c));
    EXPECT_TRUE(Backups(cb.b.dat).empty());
    const std::string line = c.failed + std::strerror(ENOSPC);
    if (c.protocol) {
      EXPECT_NE(r.said.find("\n" + line + "\n"), std::string::npos) << r.said;
    } else if (c.keys.empty()) {
      EXPECT_EQ(r.said, "vantrel-dat: " + cb.b.dat + line + "; nothing changed\n");
    } else {
      EXPECT_EQ(r.said, cb.b.dat + " was not saved: cannot back up levels.dat: No space left on device");
    }
  }
}

// In a child that is not root (user 65534 when the tests run as root): the
// command on a file it may write in a directory it may not; the exit status tells whether it said why and
// changed nothing.
struct NobodyRun {
  const Command* c;
  std::string dat;
};

void CommandAsNobody(void* arg) {
  const auto& n = *static_cast<const NobodyRun*>(arg);
  const Outcome r = RunCommand(*n.c, n.dat);
  const std::string line = n.c->failed + std::strerror(EACCES);
  const bool said = n.c->protocol ? r.said.find("\n" + line + "\n") != std::string::npos
                                   : r.said.ends_with(line + (n.c->keys.empty() ? "; nothing changed\n" : ""));
  _exit((said ? 0 : 1) | (r.file == Before(*n.c) ? 0 : 2));
}

TEST(BackupBefore, ADirectoryTheUserMayNotWriteStopsTheCommand) {
  ScopedEnv env("VANTREL_BACKUPS", nullptr);
  shfile::Tries = 2;
  for (const Command& c : Commands()) {
    if (!c.changes) continue;
    SCOPED_TRACE(c.what);
    CommandBoard cb(c);
    if (const std::string why = testing_support::NobodyCannotReach(cb.b.board.DataDir()); !why.empty())
      GTEST_SKIP() << why;
    ASSERT_EQ(chmod(cb.b.board.Dir().c_str(), 0777), 0);  // the import's text goes here
    ASSERT_EQ(chmod(cb.b.board.DataDir().c_str(), 0555), 0);
    ASSERT_EQ(chmod(cb.b.dat.c_str(), 0666), 0);
    NobodyRun run{&c, cb.b.dat};
    EXPECT_EQ(testing_support::RunAsNobody(CommandAsNobody, &run), 0);
    EXPECT_EQ(ReadFile(cb.b.dat), Before(c));
    EXPECT_TRUE(Backups(cb.b.dat).empty());
  }
}

TEST(BackupBefore, SixChangesKeepTheFiveNewest) {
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
  const auto backups = Backups(b.dat);
  ASSERT_EQ(backups.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(backups[i].first, i + 2);
    EXPECT_EQ(backups[i].second, after(i + 1)) << "backup " << i + 2;
  }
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
