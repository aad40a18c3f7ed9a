// SPDX-License-Identifier: MIT
// Saves of levels.dat that fail: a file or directory the user may not
// write, and a disk that fills up half way. The table must survive, the
// operator must be told, and a retry must work once the cause is gone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "shared/shfile.h"
#include "support/cases.h"
#include "support/level_fixture.h"

namespace {

using namespace levelfix;
using testing_support::Bytes;

// ---- a disk that fills up -----------------------------------------------------

long gRoom = 0;             // bytes the disk still takes while the fault lasts
size_t gFaultKeysLeft = 0;  // the fault lasts while at least this many script keys are left
int gRefused = 0;           // writes that failed for want of room

ssize_t FillingDiskWrite(int fd, const void* buf, size_t n) {
  if (console::KeysLeft() < gFaultKeysLeft) return ::write(fd, buf, n);
  if (gRoom <= 0) {
    ++gRefused;
    errno = ENOSPC;
    return -1;
  }
  ssize_t w = ::write(fd, buf, std::min(n, static_cast<size_t>(gRoom)));
  if (w > 0) gRoom -= w;
  return w;
}

struct FillingDisk {
  shfile::SysRestore restore;
  FillingDisk(long room, size_t faultKeysLeft) {
    gRoom = room;
    gFaultKeysLeft = faultKeysLeft;
    gRefused = 0;
    shfile::Sys.write = FillingDiskWrite;
  }
};

std::string Message() { return MenuMessage(); }

TEST(LevelSave, FullDiskKeepsWholeRecordsAndNeverCutsOldBytes) {
  struct Case {
    const char* what;
    bool exists;
    size_t size;
    long room;
    size_t wantSize;
    bool saved;
  };
  // The save writes only what the file lacks or holds otherwise: the
  // records after the file's last whole one, here.
  const std::vector<Case> cases = {
      {"no file", false, 0, 99 * kRec + 40, 99 * kRec, false},
      {"ten records", true, 10 * kRec, 99 * kRec + 40, 109 * kRec, false},
      {"ten and a half records", true, 10 * kRec + 44, 10 * kRec + 20, 20 * kRec, false},
      {"ten and a half records, room for the half", true, 10 * kRec + 44, 40, 10 * kRec + 44, false},
      {"full table, unchanged: nothing to write", true, kFull, 0, kFull, true},
      {"no room at all", false, 0, 0, 0, false},
  };
  testing_support::ForEachCase(cases, [](const Case& c) {
    Board b;
    Bytes file = Pattern(c.size, 11);
    if (c.exists) testing_support::WriteFile(b.dat, file);
    FillingDisk disk(c.room, 0);
    ASSERT_EQ(RunKeys("2\r"), kKeysUsedUp);
    EXPECT_EQ(Message(), c.saved ? "" : b.dat + " was not saved: No space left on device");
    EXPECT_EQ(console::CellAt(30, 7).attr, 15);  // the menu goes on at item 2

    // The table in memory is untouched, and the file holds what it held
    // plus whole records of it.
    Bytes want = file;
    want.resize(kFull, 0);
    EXPECT_EQ(Table(), want);
    want.resize(c.wantSize);
    EXPECT_EQ(b.File(), want);
  });
}

TEST(LevelSave, RetryAfterTheDiskHasRoomSavesAndClearsTheMessage) {
  Bytes file = Pattern(kFull, 12);
  Board b(file);
  // Level 1's MaxCalls := 9, then save twice; the disk is full for the first.
  const std::string keys = "\r5\x19" "9\rq2\r\r";
  FillingDisk disk(0, 1);
  ASSERT_EQ(RunKeys(keys), kKeysUsedUp);
  EXPECT_EQ(gRefused, 1);  // the first save did fail
  file[66] = 9;
  EXPECT_EQ(b.File(), file);
  EXPECT_EQ(Message(), "");
  EXPECT_EQ(console::CellAt(30, 7).attr, 15);
}

// ---- no write permission ------------------------------------------------------

struct NobodyCase {
  Bytes file;       // levels.dat before the run (empty: none)
  std::string dat;  // its path
};

// In the unprivileged child: load, try a save, report what was seen as bits
// of the exit status.
void SaveAsNobody(void* arg) {
  const auto& c = *static_cast<const NobodyCase*>(arg);
  int bad = 0;
  if (RunKeys("2\r") != kKeysUsedUp) bad |= 1;
  if (Message() != c.dat + " was not saved: Permission denied") bad |= 2;
  if (console::CellAt(30, 7).attr != 15) bad |= 4;
  Bytes want = c.file;
  want.resize(kFull, 0);
  for (int k : {1, 100, 255})
    if (Level(k) != Bytes(want.begin() + (k - 1) * 88, want.begin() + k * 88)) bad |= 8;
  _exit(bad);
}

TEST(LevelSave, WithoutWritePermissionTheRealTableIsShownAndTheSaveSaysWhy) {
  {
    // A levels.dat the user may read but not write.
    Board b(Pattern(kFull, 14));
    if (const std::string why = testing_support::NobodyCannotReach(b.board.DataDir()); !why.empty())
      GTEST_SKIP() << why;
    NobodyCase c{b.File(), b.dat};
    ASSERT_EQ(chmod(b.dat.c_str(), 0444), 0);
    EXPECT_EQ(testing_support::RunAsNobody(SaveAsNobody, &c), 0) << "read-only file";
    EXPECT_EQ(b.File(), c.file);
  }
  {
    // No levels.dat, in a data directory the user may not write.
    Board b;
    NobodyCase c{{}, b.dat};
    ASSERT_EQ(chmod(b.board.DataDir().c_str(), 0555), 0);
    EXPECT_EQ(testing_support::RunAsNobody(SaveAsNobody, &c), 0) << "read-only directory";
    EXPECT_FALSE(testing_support::Exists(b.dat));
  }
}

}  // namespace

// The path in the message on standard error comes from the INI file: C0,
// DEL and C1 controls in it (here CSI as UTF-8, which an 8-bit terminal
// acts on) are printed as "?".
TEST(LevelOpen, ControlBytesOfTheDataPathAreNotPrinted) {
  testing_support::TempBoard b(false);
  const std::string data = b.Dir() + "d\xc2\x9b" "2J\x1b[H/";
  ASSERT_EQ(mkdir(data.c_str(), 0777), 0);
  ASSERT_EQ(mkdir((data + "levels.dat").c_str(), 0777), 0);  // no regular file: the load fails
  testing_support::WriteText("vantrel.ini", "[Paths]\nData=" + data + "\n[Toggles]\ndirectWrites=1\ncheckSnow=0\n");
  testing::internal::CaptureStderr();
  const int rc = levelfix::RunKeys("");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(err, "level-editor: " + b.Dir() + "d?2J?[H/levels.dat: not a regular file\n");
}
