// SPDX-License-Identifier: MIT
// vantrel-dat and the data files' safety: files that cannot be read or
// written, the editors' lock, a file changed during an import, a normal
// user.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "level-editor/level_record.h"
#include "protocol-editor/program.h"
#include "shared/shfile.h"
#include "support/cases.h"
#include "support/vantrel_dat_samples.h"

namespace {

using namespace datrun;

// ---- files ------------------------------------------------------------------

TEST(DatFiles, FilesThatCannotBeReadOrWrittenAreErrorsWithTheReason) {
  TempBoard board(false);
  ASSERT_EQ(mkfifo("levels.dat", 0644), 0);  // must not hang
  Result r = Dat({"export", "levels.dat"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vantrel-dat: levels.dat: not a regular file\n");
  WriteText("in.toml", "[[level]]\nnumber = 1\nmax_dls = 1\n");
  r = Dat({"import", "in.toml", "levels.dat"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vantrel-dat: levels.dat: not a regular file; nothing changed\n");
  r = Dat({"export", "protocol.dat"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vantrel-dat: protocol.dat: No such file or directory\n");
  r = Dat({"import", "nothing.toml", "protocol.dat"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vantrel-dat: nothing.toml: No such file or directory\n");
  r = Dat({"import", "/dev/zero", "protocol.dat"});  // never ends: stopped at the limit
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vantrel-dat: /dev/zero: larger than 64 MiB, the most a text may hold\n");
  // The limit itself, in sparse files: one byte over it is refused for its
  // size, a text of exactly 64 MiB is read (and refused for what it holds).
  testing_support::ForEachCase({(off_t{64} << 20) + 1, off_t{64} << 20}, [&](off_t size) {
    const int fd = open("big.toml", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, size), 0);
    close(fd);
    Result big = Dat({"check", "big.toml", "--kind", "level"});
    EXPECT_EQ(big.status, 1);
    EXPECT_EQ(big.err.find("larger than 64 MiB") != std::string::npos, size > (off_t{64} << 20)) << big.err;
    unlink("big.toml");
  });
  WriteFile("protocol.dat", SampleProtocols());
  r = Dat({"export", "protocol.dat", "-o", "/dev/full"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vantrel-dat: /dev/full: No space left on device\n");
}

TEST(DatFiles, AnImportWaitsForTheEditorsLockAndThenGivesUp) {
  TempBoard board(false);
  WriteFile("levels.dat", SampleLevels());
  WriteText("in.toml", "[[level]]\nnumber = 1\nmax_dls = 1\n");
  shfile::LockWaitMs = 200;
  // Another program's open holds a write lock (an editor saving) or a read
  // lock (the protocol list reading): an import needs the write lock, so it
  // waits for either; a dry run only reads, so only a write lock stops it.
  struct Case {
    shfile::LockKind held;
    bool dryRun;
    int status;
  };
  const Case cases[] = {{shfile::LockKind::Write, false, 1},
                        {shfile::LockKind::Write, true, 1},
                        {shfile::LockKind::Read, false, 1},
                        {shfile::LockKind::Read, true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.held == shfile::LockKind::Write ? "write" : "read") + (c.dryRun ? ", dry run" : ""));
    int other = open("levels.dat", O_RDWR);
    ASSERT_GE(other, 0);
    ASSERT_EQ(shfile::LockFile(other, c.held), shfile::kOk);
    std::vector<std::string> args = {"import", "in.toml", "levels.dat"};
    if (c.dryRun) args.push_back("--dry-run");
    Result r = Dat(args);
    EXPECT_EQ(r.status, c.status);
    if (c.status == 1) {
      EXPECT_EQ(r.err, "vantrel-dat: levels.dat: locked by another program; try again; nothing changed\n");
    }
    if (c.held == shfile::LockKind::Write) {
      EXPECT_EQ(Dat({"export", "levels.dat"}).status, 1);
    }
    EXPECT_EQ(ReadFile("levels.dat"), SampleLevels());
    close(other);
  }
  EXPECT_EQ(Dat({"import", "in.toml", "levels.dat"}).status, 0);
}

// Another program (one that takes no lock) writes the file, or renames
// another file over it, while the import reads it. With a coarse clock the
// write may leave the file's state (size, modification time) as it was:
// then fstat keeps reporting the state it saw first.
enum class Other { Writes, WritesInTheSameTick, Replaces };
std::string gPath;
Other gOther = Other::Writes;
int gReads = 0;
struct stat gFirst;
bool gHaveFirst = false;

ssize_t ReadWhileAnotherWrites(int fd, void* buf, size_t n) {
  ssize_t got = ::read(fd, buf, n);
  if (gReads++ == 0) {
    if (gOther == Other::Replaces) {
      EXPECT_EQ(rename("other.dat", gPath.c_str()), 0);
    } else {
      int o = open(gPath.c_str(), O_WRONLY);
      EXPECT_EQ(pwrite(o, "\x05", 1, 0), 1);  // level 1's description, one character shorter
      close(o);
    }
  }
  return got;
}

int StatOfTheSameTick(int fd, struct stat* st) {
  if (gHaveFirst) {
    *st = gFirst;
    return 0;
  }
  int r = ::fstat(fd, st);
  gFirst = *st, gHaveFirst = r == 0;
  return r;
}

TEST(DatFiles, AFileChangedOrReplacedDuringTheImportIsNotOverwritten) {
  TempBoard board(false);
  WriteText("in.toml", "[[level]]\nnumber = 10\nmax_dls = 1\n");
  for (Other other : {Other::Writes, Other::WritesInTheSameTick, Other::Replaces}) {
    SCOPED_TRACE(static_cast<int>(other));
    gPath = "levels.dat", gOther = other, gReads = 0, gHaveFirst = false;
    WriteFile("levels.dat", SampleLevels());
    Bytes replacement = SampleLevels();
    replacement[10] = 'X';
    WriteFile("other.dat", replacement);
    Bytes theirs = SampleLevels();
    theirs[0] = 5;
    Result r;
    {
      shfile::SysRestore restore;
      shfile::Sys.read = ReadWhileAnotherWrites;
      if (other == Other::WritesInTheSameTick) shfile::Sys.fstat = StatOfTheSameTick;
      r = Dat({"import", "in.toml", "levels.dat"});
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");  // no change lines: nothing was changed
    EXPECT_EQ(r.err, std::string("vantrel-dat: levels.dat: it was ") +
                         (other == Other::Replaces ? "replaced or removed" : "changed") +
                         " by another program during the import; nothing changed\n");
    EXPECT_EQ(ReadFile("levels.dat"), other == Other::Replaces ? replacement : theirs);
  }
}

struct NobodyRun {
  const char* in;
  const char* dat;
};

void ImportAsNobody(void* arg) {
  const auto* run = static_cast<const NobodyRun*>(arg);
  _exit(Dat({"import", run->in, run->dat}).status);
}

TEST(DatFiles, AsANormalUserAnImportChangesOnlyAFileItMayWrite) {
  TempBoard board(false);
  ASSERT_EQ(chmod(board.Dir().c_str(), 0777), 0);
  ASSERT_NO_FATAL_FAILURE(MakeDirs());
  WriteFile("a/levels.dat", SampleLevels());
  WriteFile("b/levels.dat", SampleLevels());
  ASSERT_EQ(chmod("a/levels.dat", 0644), 0);
  ASSERT_EQ(chmod("b/levels.dat", 0666), 0);
  ASSERT_EQ(chmod("b", 0777), 0);  // the import's backup goes beside the file
  WriteText("in.toml", "[[level]]\nnumber = 1\nmax_dls = 4\n");
  shfile::Tries = 2;
  NobodyRun refused{"in.toml", "a/levels.dat"}, allowed{"in.toml", "b/levels.dat"};
  if (geteuid() == 0) {
    EXPECT_EQ(testing_support::RunAsNobody(ImportAsNobody, &refused), 1);
  }
  EXPECT_EQ(ReadFile("a/levels.dat"), SampleLevels());
  EXPECT_EQ(testing_support::RunAsNobody(ImportAsNobody, &allowed), 0);
  Bytes want = SampleLevels();
  reinterpret_cast<TLevelRec*>(want.data())->MaxDLs.Set(4);
  EXPECT_EQ(ReadFile("b/levels.dat"), want);
}

}  // namespace
