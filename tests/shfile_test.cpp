// SPDX-License-Identifier: MIT
// Shared-mode record files against real files (and the system-call table for
// what root cannot provoke).
#include "shared/shfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "support/board.h"
#include "support/cases.h"
#include "support/faults.h"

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
  gOpens = 0;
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
        gOpens = 0;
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
  gOpens = 0;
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
size_t gWritten = 0;
ssize_t FullDiskAfter5(int fd, const void* buf, size_t n) {
  size_t& total = gWritten;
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

  gWrites = 0;
  shfile::Sys.write = ChoppyWrite;  // short writes and EINTR are retried
  ASSERT_TRUE(shfile::ShWrite(f, data.data(), 20));
  EXPECT_EQ(ReadFile("f.dat"), data);

  gWrites = 0;
  shfile::Sys.write = ZeroWrite;  // a write of nothing is a full disk, tried once
  EXPECT_FALSE(shfile::ShWrite(f, data.data(), 20));
  EXPECT_EQ(shfile::RyFileError, 101);
  EXPECT_EQ(gWrites, 1);

  gWritten = 0;
  shfile::Sys.write = FullDiskAfter5;  // part written, then no space: a failure
  ASSERT_TRUE(shfile::ShSeekFile(f, 0));
  EXPECT_FALSE(shfile::ShWrite(f, data.data(), 20));
  EXPECT_EQ(shfile::RyFileError, 101);
  EXPECT_EQ(shfile::LastErrno, ENOSPC);
}

// /dev/full is no regular file, so the handle is made by hand.
TEST(ShFile, DiskFullForReal) {
  shfile::TFile f;
  f.fd = ::open("/dev/full", O_RDWR | O_CLOEXEC);
  ASSERT_GE(f.fd, 0);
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

namespace {

int OpenFds() {
  int n = 0;
  for (int fd = 0; fd < 1024; ++fd)
    if (fcntl(fd, F_GETFD) >= 0) ++n;
  return n;
}

void MakeSocket(const char* path) {
  int s = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path, sizeof a.sun_path - 1);
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  close(s);
}

}  // namespace

// A directory, a FIFO without a writer, a device or a socket at a data file's
// name is refused at once by every way of opening, and nothing is left open.
TEST(ShFile, OddFilesAreRefused) {
  TempBoard b(false);
  mkdir("dir.dat", 0755);
  ASSERT_EQ(mkfifo("fifo.dat", 0644), 0);
  ASSERT_NO_FATAL_FAILURE(MakeSocket("sock.dat"));
  ASSERT_EQ(symlink("/dev/zero", "zero.dat"), 0);
  int fds = OpenFds();
  for (const char* name : {"dir.dat", "fifo.dat", "sock.dat", "zero.dat", "/dev/null"}) {
    using Opener = bool (*)(shfile::TFile&, const std::string&);
    for (Opener open : {Opener(shfile::ShOpenFile), Opener(shfile::ShOpenReadOnly), Opener(shfile::ShOpenOrCreate)}) {
      shfile::TFile f;
      EXPECT_FALSE(open(f, name)) << name;
      EXPECT_EQ(shfile::RyFileError, shfile::kNotRegular) << name;
      EXPECT_EQ(shfile::LastErrorText(), "not a regular file") << name;
      EXPECT_EQ(f.fd, -1);
    }
  }
  EXPECT_EQ(OpenFds(), fds);
  struct stat st;
  ASSERT_EQ(lstat("fifo.dat", &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));  // nothing created over it

  // A regular file (also through a link) opens, in blocking mode.
  WriteFile("plain.dat", Range(4));
  ASSERT_EQ(symlink("plain.dat", "link.dat"), 0);
  shfile::TFile f;
  ASSERT_TRUE(shfile::ShOpenFile(f, "link.dat"));
  EXPECT_EQ(fcntl(f.fd, F_GETFL) & O_NONBLOCK, 0);
  shfile::ShCloseFile(f);
}

// A name longer than 255 characters is refused; it was cut before, which
// opened (or created) the file named by its first 255 characters.
TEST(ShFile, LongNameIsRefusedNeverCut) {
  TempBoard b(false);
  mkdir("d", 0755);
  std::string cut = "d/" + std::string(253, 'a');  // 255 characters
  WriteFile(cut, Range(3));
  shfile::TFile f;
  ASSERT_TRUE(shfile::ShOpenFile(f, cut));  // 255 is still a name
  shfile::ShCloseFile(f);
  for (std::string name : {cut + "b", cut + "bc/x.dat"}) {
    EXPECT_FALSE(shfile::ShOpenOrCreate(f, name));
    EXPECT_EQ(shfile::RyFileError, shfile::kPathNotFound);
    EXPECT_EQ(shfile::LastErrno, ENAMETOOLONG);
    EXPECT_FALSE(shfile::ShOpenReadOnly(f, name));
    EXPECT_EQ(shfile::RyFileError, shfile::kPathNotFound);
  }
  EXPECT_EQ(ReadFile(cut), Range(3));
  EXPECT_FALSE(testing_support::Exists(cut + "b"));
}

// A write the system refuses is one attempt and code 101, whatever the reason.
TEST(ShFile, RefusedWriteIsOneAttempt) {
  TempBoard b(false);
  WriteFile("f.dat", Range(8));
  shfile::TFile f;
  ASSERT_TRUE(shfile::ShOpenFile(f, "f.dat"));
  for (int err : {EACCES, EPERM, EROFS, EIO}) {
    faults::Arm({faults::Call::Write, faults::Kind::Once, err}, 1);
    uint8_t buf[2] = {0xEE, 0xEE};
    EXPECT_FALSE(shfile::ShWrite(f, buf, 2)) << err;
    EXPECT_EQ(faults::Counted(), 1) << err;
    EXPECT_EQ(shfile::RyFileError, 101) << err;
    EXPECT_EQ(shfile::LastErrno, err);
    faults::Clear();
  }
  EXPECT_EQ(ReadFile("f.dat"), Range(8));
}

// Locks between two opens of one file: shared readers, one writer.
TEST(ShFile, LocksConflictBetweenOpens) {
  TempBoard b(false);
  WriteFile("f.dat", Range(8));
  shfile::LockWaitMs = 30;
  using shfile::LockKind;
  struct Case {
    LockKind held, asked;
    int16_t code;
  } cases[] = {{LockKind::Read, LockKind::Read, shfile::kOk},
               {LockKind::Read, LockKind::Write, shfile::kBusy},
               {LockKind::Write, LockKind::Read, shfile::kBusy},
               {LockKind::Write, LockKind::Write, shfile::kBusy}};
  for (const Case& c : cases) {
    shfile::TFile a, o;
    ASSERT_TRUE(shfile::ShOpenFile(a, "f.dat"));
    ASSERT_TRUE(shfile::ShOpenFile(o, "f.dat"));
    ASSERT_EQ(shfile::LockFile(a.fd, c.held), shfile::kOk);
    int err = 0;
    EXPECT_EQ(shfile::LockFile(o.fd, c.asked, &err), c.code);
    if (c.code == shfile::kBusy) {
      EXPECT_TRUE(err == EAGAIN || err == EACCES) << err;
    }
    ASSERT_EQ(shfile::UnlockFile(a.fd), shfile::kOk);
    EXPECT_EQ(shfile::LockFile(o.fd, c.asked), shfile::kOk);
    // The holder may convert its own lock when nobody else holds one.
    ASSERT_EQ(shfile::UnlockFile(o.fd), shfile::kOk);
    EXPECT_EQ(shfile::LockFile(a.fd, LockKind::Read), shfile::kOk);
    EXPECT_EQ(shfile::LockFile(a.fd, LockKind::Write), shfile::kOk);
    shfile::ShCloseFile(a);
    shfile::ShCloseFile(o);
  }
}

// Another process's write lock: waited for while it is held a short time,
// busy when it is held longer than the wait; gone when that process ends.
TEST(ShFile, LockWaitsForAnotherProgram) {
  TempBoard b(false);
  WriteFile("f.dat", Range(8));
  struct Case {
    int holdMs, waitMs;
    int16_t code;
  } cases[] = {{150, 2000, shfile::kOk}, {1000, 100, shfile::kBusy}};
  for (const Case& c : cases) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    if (pid == 0) {
      close(ready[0]);
      shfile::TFile h;
      if (!shfile::ShOpenFile(h, "f.dat") || shfile::LockFile(h.fd, shfile::LockKind::Write) != 0) _exit(1);
      (void)!write(ready[1], "x", 1);
      usleep(c.holdMs * 1000);
      _exit(0);  // the lock goes with the process
    }
    // Only the child holds the writing end now: a child that ends before it
    // has the lock makes this read return 0 instead of blocking.
    close(ready[1]);
    char x;
    const ssize_t got = read(ready[0], &x, 1);
    close(ready[0]);
    if (got != 1) waitpid(pid, nullptr, 0);
    ASSERT_EQ(got, 1) << "the lock holder ended before it held the lock";
    shfile::TFile f;
    ASSERT_TRUE(shfile::ShOpenFile(f, "f.dat"));
    shfile::LockWaitMs = c.waitMs;
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(shfile::LockFile(f.fd, shfile::LockKind::Read), c.code) << c.holdMs;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    if (c.code == shfile::kBusy) {
      EXPECT_GE(ms, c.waitMs);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    EXPECT_EQ(WEXITSTATUS(st), 0);
    EXPECT_EQ(shfile::LockFile(f.fd, shfile::LockKind::Write), shfile::kOk);
    shfile::ShCloseFile(f);
  }
}

// What the system answers to a lock request, through the call table.
TEST(ShFile, LockAnswers) {
  TempBoard b(false);
  WriteFile("f.dat", Range(8));
  shfile::TFile f;
  ASSERT_TRUE(shfile::ShOpenFile(f, "f.dat"));
  shfile::LockWaitMs = 50;
  using faults::Kind;
  struct Case {
    Kind kind;
    int err;
    int16_t code;
    bool oneCall;
  } cases[] = {{Kind::Once, EAGAIN, shfile::kOk, false},      // held a moment: waited for
               {Kind::Interrupt, 0, shfile::kOk, false},      // a signal: asked again
               {Kind::Fail, EAGAIN, shfile::kBusy, false},    // held all along
               {Kind::Fail, ENOLCK, shfile::kWriteError, true},  // no lock to be had
               {Kind::Fail, EBADF, shfile::kBadHandle, true}};
  for (const Case& c : cases) {
    faults::Arm({faults::Call::Lock, c.kind, c.err}, 1);
    int err = -1;
    EXPECT_EQ(shfile::LockFile(f.fd, shfile::LockKind::Write, &err), c.code) << c.err;
    if (c.oneCall) {
      EXPECT_EQ(faults::Counted(), 1);
    } else {
      EXPECT_GE(faults::Counted(), 2);
    }
    EXPECT_EQ(err, c.code == shfile::kOk ? 0 : c.err);
    faults::Clear();
  }
}

TEST(ShFile, SyncFile) {
  TempBoard b(false);
  WriteFile("f.dat", Range(8));
  shfile::TFile f;
  ASSERT_TRUE(shfile::ShOpenFile(f, "f.dat"));
  int err = -1;
  EXPECT_EQ(shfile::SyncFile(f.fd, &err), shfile::kOk);
  EXPECT_EQ(err, 0);
  faults::Arm({faults::Call::Fsync, faults::Kind::Interrupt, 0}, 1);
  EXPECT_EQ(shfile::SyncFile(f.fd), shfile::kOk);
  EXPECT_EQ(faults::Counted(), 2);
  for (int e : {EIO, ENOSPC, EDQUOT}) {
    faults::Arm({faults::Call::Fsync, faults::Kind::Once, e}, 1);
    EXPECT_EQ(shfile::SyncFile(f.fd, &err), shfile::kWriteError);
    EXPECT_EQ(err, e);
  }
  faults::Clear();
  EXPECT_EQ(shfile::SyncFile(-1, &err), shfile::kWriteError);
  EXPECT_EQ(err, EBADF);
}

// A refused truncation tells its errno in *err (and in LastErrno, where
// older callers read it); a file opened for reading only is refused with
// no errno.
TEST(ShFile, TruncateHereTellsWhy) {
  TempBoard b(false);
  WriteFile("f.dat", Range(8));
  shfile::TFile f;
  ASSERT_TRUE(shfile::ShOpenFile(f, "f.dat"));
  ASSERT_TRUE(shfile::ShSeekFile(f, 4));
  int err = -1;
  faults::Arm({faults::Call::Ftruncate, faults::Kind::Once, EIO}, 1);
  EXPECT_EQ(shfile::TruncateHere(f, &err), shfile::kWriteError);
  EXPECT_EQ(err, EIO);
  faults::Clear();
  EXPECT_EQ(shfile::TruncateHere(f, &err), shfile::kOk);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(shfile::FileLength(f), 4);
  shfile::ShCloseFile(f);
  ASSERT_TRUE(shfile::ShOpenReadOnly(f, "f.dat"));
  err = -1;
  EXPECT_EQ(shfile::TruncateHere(f, &err), shfile::kAccessDenied);
  EXPECT_EQ(err, 0);
  shfile::ShCloseFile(f);
}

// The identity and state kept of a file tell "the same", "written since"
// and "another file now" apart.
TEST(ShFile, FileStateTellsChangedFromReplaced) {
  TempBoard b(false);
  WriteFile("f.dat", Range(8));
  shfile::TFile f;
  ASSERT_TRUE(shfile::ShOpenFile(f, "f.dat"));
  shfile::FileState kept, now;
  ASSERT_TRUE(shfile::StateOf(f.fd, kept));
  EXPECT_EQ(kept.size, 8);
  ASSERT_TRUE(shfile::StateOfPath("f.dat", now));
  EXPECT_EQ(shfile::Compare(kept, now), shfile::Change::Same);

  // Written by another open: the same file, another state.
  int other = ::open("f.dat", O_WRONLY | O_APPEND);
  ASSERT_EQ(::write(other, "x", 1), 1);
  ::close(other);
  ASSERT_TRUE(shfile::StateOf(f.fd, now));
  EXPECT_EQ(shfile::Compare(kept, now), shfile::Change::Changed);

  // Restored over by rename: the path names another file; the open one is the old.
  WriteFile("new.dat", Range(9));
  ASSERT_EQ(rename("new.dat", "f.dat"), 0);
  ASSERT_TRUE(shfile::StateOfPath("f.dat", now));
  EXPECT_EQ(shfile::Compare(kept, now), shfile::Change::Replaced);
  ASSERT_TRUE(shfile::StateOf(f.fd, now));
  EXPECT_NE(shfile::Compare(kept, now), shfile::Change::Replaced);

  // Only the modification time differs: changed (a write inside the file).
  shfile::FileState touched = kept;
  touched.mtimeNs += 1;
  EXPECT_EQ(shfile::Compare(kept, touched), shfile::Change::Changed);
  shfile::FileState moved = kept;
  moved.dev += 1;
  EXPECT_EQ(shfile::Compare(kept, moved), shfile::Change::Replaced);

  int err = 0;
  unlink("f.dat");
  EXPECT_FALSE(shfile::StateOfPath("f.dat", now, &err));
  EXPECT_EQ(err, ENOENT);
  faults::Arm({faults::Call::Fstat, faults::Kind::Fail, EIO}, 1);
  EXPECT_FALSE(shfile::StateOf(f.fd, now, &err));
  EXPECT_EQ(err, EIO);
  faults::Clear();
  shfile::ShCloseFile(f);
}

TEST(ShFile, PathParts) {
  struct Case {
    const char* path;
    const char* dir;
    const char* base;
    const char* beside;  // of "t"
  } cases[] = {
      {"a/b/c.dat", "a/b", "c.dat", "a/b/t"},
      {"c.dat", ".", "c.dat", "t"},
      {"/c.dat", "/", "c.dat", "/t"},
      {"a/", "a", "", "a/t"},
  };
  testing_support::ForEachCase(cases, [](const Case& c) {
    EXPECT_EQ(shfile::DirOf(c.path), c.dir);
    EXPECT_EQ(shfile::BaseOf(c.path), c.base);
    EXPECT_EQ(shfile::Beside(c.path, "t"), c.beside);
  });
}

// Each link is followed from its own directory, to a file that may not
// exist yet; a loop ends after a bounded number of links, told as ELOOP.
TEST(ShFile, LinkTargetFollowsEachLinkFromItsDirectory) {
  TempBoard b(false);
  ASSERT_EQ(mkdir("a", 0755), 0);
  ASSERT_EQ(mkdir("b", 0755), 0);
  WriteFile("b/real.ini", Range(3));
  ASSERT_EQ(symlink("../b/two", "a/one"), 0);
  ASSERT_EQ(symlink("real.ini", "b/two"), 0);
  ASSERT_EQ(symlink("missing.ini", "a/gone"), 0);
  ASSERT_EQ(symlink((b.Dir() + "b/real.ini").c_str(), "abs"), 0);
  ASSERT_EQ(symlink("loop", "loop"), 0);

  const struct {
    const char* path;
    std::string target;
    int err;
  } cases[] = {
      {"a/one", "a/../b/real.ini", 0}, {"a/gone", "a/missing.ini", 0}, {"abs", b.Dir() + "b/real.ini", 0},
      {"b/real.ini", "b/real.ini", 0}, {"none", "none", 0},            {"loop", "loop", ELOOP},
  };
  for (const auto& c : cases) {
    int err = -1;
    EXPECT_EQ(shfile::LinkTarget(c.path, &err), c.target) << c.path;
    EXPECT_EQ(err, c.err) << c.path;
  }
}

// A link whose lstat or readlink the system refuses is not followed: its
// own name comes back with the reason, so that no caller takes the link for
// the file and replaces it.
TEST(ShFile, LinkTargetTellsALinkItCouldNotFollow) {
  TempBoard b(false);
  WriteFile("real.ini", Range(3));
  ASSERT_EQ(symlink("real.ini", "link.ini"), 0);
  for (faults::Call call : {faults::Call::Stat, faults::Call::Readlink}) {
    faults::Arm({call, faults::Kind::Fail, EIO}, 1);
    int err = 0;
    EXPECT_EQ(shfile::LinkTarget("link.ini", &err), "link.ini") << faults::Name(call);
    EXPECT_EQ(err, EIO) << faults::Name(call);
    EXPECT_EQ(faults::Injected(), 1) << faults::Name(call);
    faults::Clear();
  }
}
