// Shared-mode record files against real files (and the system-call table for
// what root cannot provoke).
#include "shared/shfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "support/board.h"

using testing_support::Bytes;
using testing_support::ReadFile;
using testing_support::TempBoard;
using testing_support::WriteFile;

namespace {

int gOpens = 0;
int CountingOpen(const char* path, int flags, mode_t mode) {
  ++gOpens;
  return ::open(path, flags, mode);
}

Bytes Range(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i);
  return b;
}

}  // namespace

TEST(ShFile, OpenReadSeekWriteClose) {
  TempBoard b(false);
  WriteFile("f.dat", Range(128));
  shfile::TFile f;
  ASSERT_TRUE(shfile::ShOpenFile(f, "f.dat"));
  EXPECT_EQ(shfile::RyFileError, 0);
  EXPECT_EQ(f.recSize, 1);
  EXPECT_EQ(shfile::FilePos(f), 0);

  uint8_t buf[88];
  uint16_t got = 0;
  ASSERT_TRUE(shfile::ShRead(f, buf, 88, got));
  EXPECT_EQ(got, 88);
  EXPECT_EQ(buf[87], 87);
  // A short read at the end is no error, down to 0 records.
  ASSERT_TRUE(shfile::ShRead(f, buf, 88, got));
  EXPECT_EQ(got, 40);
  EXPECT_EQ(buf[0], 88);
  ASSERT_TRUE(shfile::ShRead(f, buf, 88, got));
  EXPECT_EQ(got, 0);

  // Seek back to the first byte; seeking leaves RyFileError alone.
  shfile::RyFileError = 77;
  ASSERT_TRUE(shfile::ShSeekFile(f, 0));
  EXPECT_EQ(shfile::RyFileError, 77);
  ASSERT_TRUE(shfile::ShRead(f, buf, 1, got));
  EXPECT_EQ(buf[0], 0);

  // A write at the end extends the file.
  ASSERT_TRUE(shfile::ShSeekFile(f, 128));
  const uint8_t tail[3] = {0xAA, 0xBB, 0xCC};
  ASSERT_TRUE(shfile::ShWrite(f, tail, 3));
  EXPECT_EQ(shfile::FileLength(f), 131);
  ASSERT_TRUE(shfile::ShSeekFile(f, 130));
  EXPECT_EQ(shfile::TruncateHere(f), 0);
  EXPECT_EQ(shfile::FileLength(f), 130);

  shfile::ShCloseFile(f);
  shfile::ShCloseFile(f);  // harmless
  EXPECT_FALSE(shfile::ShSeekFile(f, 0));
  EXPECT_FALSE(shfile::ShRead(f, buf, 1, got));
  EXPECT_EQ(shfile::RyFileError, 103);
  EXPECT_EQ(got, 0);
  EXPECT_FALSE(shfile::ShWrite(f, buf, 1));
  EXPECT_EQ(shfile::RyFileError, 101);
  Bytes want = Range(128);
  want.push_back(0xAA);
  want.push_back(0xBB);
  EXPECT_EQ(ReadFile("f.dat"), want);
}

TEST(ShFile, MissingFileIsNotCreatedAndTriedOnce) {
  TempBoard b(false);
  shfile::Sys.open = CountingOpen;
  shfile::TFile f;
  EXPECT_FALSE(shfile::ShOpenFile(f, "missing.dat"));
  EXPECT_EQ(shfile::RyFileError, 2);
  EXPECT_EQ(gOpens, 1);
  EXPECT_FALSE(testing_support::Exists("missing.dat"));
  EXPECT_EQ(f.name, "missing.dat");  // still bound: ShReset may try again
  EXPECT_FALSE(shfile::ShOpenFile(f, "nodir/x.dat"));
  EXPECT_EQ(shfile::RyFileError, 2);
  WriteFile("plain", Bytes{1});
  EXPECT_FALSE(shfile::ShOpenFile(f, "plain/x.dat"));
  EXPECT_EQ(shfile::RyFileError, 3);
  EXPECT_FALSE(shfile::ShReset(f, 0));
  EXPECT_EQ(shfile::RyFileError, 2);
}

// Root ignores file modes: the refused open runs in a child as "nobody".
TEST(ShFile, RefusedAccessIsTriedTriesTimes) {
  TempBoard b(false);
  WriteFile("locked.dat", Bytes{1, 2, 3});
  chmod("locked.dat", 0);  // refused to "nobody" and to the file's owner alike
  int status = testing_support::RunAsNobody(
      [](void*) {
        shfile::Sys.open = CountingOpen;
        shfile::TFile f;
        bool ok = shfile::ShOpenFile(f, "locked.dat");
        _exit(ok || shfile::RyFileError != 5 ? 250 : gOpens);
      },
      nullptr);
  EXPECT_EQ(status, 150);
}

TEST(ShFile, ZeroTriesDoesNothing) {
  TempBoard b(false);
  WriteFile("f.dat", Range(10));
  shfile::TFile f;
  ASSERT_TRUE(shfile::ShOpenFile(f, "f.dat"));
  shfile::Sys.open = CountingOpen;
  shfile::Tries = 0;
  uint8_t buf[4] = {9, 9, 9, 9};
  uint16_t got = 7;
  EXPECT_FALSE(shfile::ShRead(f, buf, 4, got));
  EXPECT_EQ(shfile::RyFileError, 5);
  EXPECT_EQ(buf[0], 9);
  EXPECT_FALSE(shfile::ShWrite(f, buf, 4));
  EXPECT_EQ(shfile::RyFileError, 5);
  shfile::TFile g;
  EXPECT_FALSE(shfile::ShOpenFile(g, "f.dat"));
  EXPECT_EQ(shfile::RyFileError, 5);
  EXPECT_EQ(gOpens, 0);
  EXPECT_EQ(ReadFile("f.dat"), Range(10));
}

namespace {
int gWrites = 0;
// Writes at most 3 bytes a call and is interrupted every other call.
ssize_t ChoppyWrite(int fd, const void* buf, size_t n) {
  if (++gWrites % 2 == 0) {
    errno = EINTR;
    return -1;
  }
  return ::write(fd, buf, n < 3 ? n : 3);
}
ssize_t ZeroWrite(int, const void*, size_t) {
  ++gWrites;
  return 0;
}
ssize_t FullDiskAfter5(int fd, const void* buf, size_t n) {
  static size_t total = 0;
  if (total >= 5) {
    errno = ENOSPC;
    return -1;
  }
  size_t m = n < 5 - total ? n : 5 - total;
  total += m;
  return ::write(fd, buf, m);
}
}  // namespace

TEST(ShFile, WriteCompletesOrFails) {
  TempBoard b(false);
  WriteFile("f.dat", Bytes{});
  shfile::TFile f;
  ASSERT_TRUE(shfile::ShOpenFile(f, "f.dat"));
  Bytes data = Range(20);

  shfile::Sys.write = ChoppyWrite;  // short writes and EINTR are retried
  ASSERT_TRUE(shfile::ShWrite(f, data.data(), 20));
  EXPECT_EQ(ReadFile("f.dat"), data);

  gWrites = 0;
  shfile::Sys.write = ZeroWrite;  // a write of nothing is a full disk, tried once
  EXPECT_FALSE(shfile::ShWrite(f, data.data(), 20));
  EXPECT_EQ(shfile::RyFileError, 101);
  EXPECT_EQ(gWrites, 1);

  shfile::Sys.write = FullDiskAfter5;  // part written, then no space: a failure
  ASSERT_TRUE(shfile::ShSeekFile(f, 0));
  EXPECT_FALSE(shfile::ShWrite(f, data.data(), 20));
  EXPECT_EQ(shfile::RyFileError, 101);
  EXPECT_EQ(shfile::LastErrno, ENOSPC);
}

TEST(ShFile, DiskFullForReal) {
  shfile::TFile f;
  ASSERT_TRUE(shfile::ShOpenFile(f, "/dev/full"));
  uint8_t buf[16] = {};
  EXPECT_FALSE(shfile::ShWrite(f, buf, 16));
  EXPECT_EQ(shfile::RyFileError, 101);
  shfile::ShCloseFile(f);
}

// A file on a read-only file system opens for reading; every write fails.
TEST(ShFile, ReadOnlyFileSystemOpensForReading) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount";
  TempBoard b(false);
  mkdir("ro", 0755);
  pid_t pid = fork();
  if (pid == 0) {
    if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(200);
    if (mount("tmpfs", "ro", "tmpfs", 0, "size=64k") != 0) _exit(201);
    WriteFile("ro/f.dat", Range(10));
    if (mount(nullptr, "ro", nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) _exit(202);
    shfile::TFile f;
    if (!shfile::ShOpenFile(f, "ro/f.dat") || shfile::RyFileError != 0) _exit(1);
    uint8_t buf[10];
    uint16_t got = 0;
    if (!shfile::ShRead(f, buf, 10, got) || got != 10 || buf[9] != 9) _exit(2);
    if (shfile::ShWrite(f, buf, 1) || shfile::RyFileError != 101) _exit(3);
    _exit(0);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  ASSERT_TRUE(WIFEXITED(st));
  if (WEXITSTATUS(st) >= 200) GTEST_SKIP() << "cannot mount here (" << WEXITSTATUS(st) << ")";
  EXPECT_EQ(WEXITSTATUS(st), 0);
}

TEST(ShFile, ErrnoToCodeTable) {
  struct Case {
    int err;
    int16_t code;
  } cases[] = {{0, 0},        {ENOENT, 2},   {ENOTDIR, 3}, {ENAMETOOLONG, 3}, {ELOOP, 3}, {EMFILE, 4},
               {ENFILE, 4},   {EACCES, 5},   {EROFS, 5},   {EPERM, 5},        {EEXIST, 5}, {EBADF, 6},
               {EIO, 101},    {EINTR, 101},  {EAGAIN, 101}, {ENOSPC, 101},    {EPIPE, 101}, {EBUSY, 162},
               {ENOMEM, 217}, {EFAULT, 217}, {EINVAL, 218}};
  for (const Case& c : cases) EXPECT_EQ(shfile::ErrnoToCode(c.err), c.code) << c.err;
}
