// SPDX-License-Identifier: MIT
// The file system under the board: mountinfo lines and what they mean for
// writers on several machines; the state read fresh after a lock.
#include "shared/netfs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

#include "shared/shfile.h"
#include "support/board.h"
#include "support/env.h"

using testing_support::Bytes;
using testing_support::TempBoard;
using testing_support::WriteFile;

namespace {

using netfs::Kind;

// Lines as the kernel writes them (the GlusterFS and sshfs ones copied from
// mounts of this project's two-machine test; the NFS ones in the form
// nfs(5) options take in /proc/self/mountinfo).
TEST(NetFs, MountinfoLinesToVerdicts) {
  struct Case {
    const char* line;
    Kind kind;
    const char* type;
    const char* why;  // a part of the reason
  } cases[] = {
      {"29 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw,errors=remount-ro", Kind::Local, "ext4", ""},
      {"40 29 0:35 / /tmp rw,nosuid,nodev shared:20 - tmpfs tmpfs rw,size=8g", Kind::Local, "tmpfs", ""},
      {"50 32 0:44 / /srv/board rw,relatime - fuse.glusterfs 127.0.0.2:vt "
       "rw,user_id=0,group_id=0,default_permissions,allow_other,max_read=131072",
       Kind::Shared, "fuse.glusterfs", ""},
      {"61 32 0:52 / /srv/board rw,nosuid,nodev,relatime - fuse.sshfs root@127.0.0.1:/b rw,user_id=0,group_id=0",
       Kind::Refuse, "fuse.sshfs", "do not reach other machines"},
      {"62 32 0:53 / /srv/b rw - fuse.rclone remote: rw,user_id=0,group_id=0", Kind::Refuse, "fuse.rclone", "locks"},
      // NFS with its defaults: attributes and lookups cached.
      {"70 29 0:60 / /srv/board rw,relatime shared:40 - nfs4 srv:/board rw,vers=4.2,rsize=1048576,wsize=1048576,"
       "namlen=255,hard,proto=tcp,timeo=600,retrans=2,sec=sys,clientaddr=10.0.0.2,local_lock=none,addr=10.0.0.1",
       Kind::Warn, "nfs4", "without noac (or actimeo=0) and lookupcache=none"},
      {"71 29 0:61 / /srv/board rw,sync,relatime - nfs4 srv:/board rw,sync,vers=4.2,noac,hard,proto=tcp,"
       "lookupcache=none,local_lock=none,addr=10.0.0.1",
       Kind::Shared, "nfs4", ""},
      {"72 29 0:62 / /srv/board rw,relatime - nfs srv:/board rw,vers=3,acregmin=0,acregmax=0,acdirmin=0,"
       "acdirmax=0,hard,proto=tcp,lookupcache=none,local_lock=none,addr=10.0.0.1",
       Kind::Shared, "nfs", ""},
      {"73 29 0:63 / /srv/board rw,relatime - nfs4 srv:/board rw,vers=4.2,noac,hard,local_lock=none",
       Kind::Warn, "nfs4", "without lookupcache=none"},
      {"74 29 0:64 / /srv/board rw,relatime - nfs4 srv:/board rw,vers=4.2,lookupcache=none,local_lock=none",
       Kind::Warn, "nfs4", "without noac (or actimeo=0):"},
      {"75 29 0:65 / /srv/board rw,relatime - nfs srv:/board rw,vers=3,noac,nolock,lookupcache=none,"
       "local_lock=all",
       Kind::Refuse, "nfs", "locks stay on this machine"},
      {"76 29 0:66 / /srv/board rw,relatime - nfs4 srv:/board rw,vers=4.1,noac,lookupcache=none,local_lock=posix",
       Kind::Refuse, "nfs4", "locks stay on this machine"},
      // Only flock kept locally: the record locks still reach the server.
      {"77 29 0:67 / /srv/board rw,relatime - nfs4 srv:/board rw,noac,lookupcache=none,local_lock=flock",
       Kind::Shared, "nfs4", ""},
      {"80 29 0:70 / /srv/board rw,relatime - cifs //srv/board rw,vers=3.1.1,cache=strict", Kind::Warn, "cifs",
       "not for more than one writing machine"},
      {"81 29 0:71 / /srv/board rw,relatime - cifs //srv/board rw,vers=3.1.1,nobrl", Kind::Refuse, "cifs", "nobrl"},
      // Optional fields before the separator; a line without one says nothing.
      {"90 29 0:80 / /srv/board rw shared:7 master:3 - fuse.glusterfs h:v rw", Kind::Shared, "fuse.glusterfs", ""},
      {"91 29 0:81 / /srv/board rw", Kind::Local, "", ""},
      {"", Kind::Local, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    netfs::Verdict v = netfs::Judge(c.line);
    EXPECT_EQ(v.kind, c.kind);
    EXPECT_EQ(v.type, c.type);
    EXPECT_NE(v.why.find(c.why), std::string::npos) << v.why;
    if (c.kind == Kind::Local || c.kind == Kind::Shared) {
      EXPECT_EQ(v.why, "");
    }
  }
}

// A local board: nothing said, nothing refused, the file layer left as it
// is, also with the environment's word that one machine uses it.
TEST(NetFs, LocalBoardIsLeftAlone) {
  TempBoard b;
  for (const char* single : {static_cast<const char*>(nullptr), "1"}) {
    testing_support::ScopedEnv env("VANTREL_SINGLE_MACHINE", single);
    std::string refusal = "x", warning = "x";
    EXPECT_EQ(netfs::Check(b.Dir()).kind, Kind::Local);
    EXPECT_TRUE(netfs::CheckBoard({b.Dir(), b.DataDir(), b.Path("no/such/dir/")}, refusal, warning));
    EXPECT_EQ(refusal, "");
    EXPECT_EQ(warning, "");
    EXPECT_FALSE(shfile::SharedMount);
  }
}

// The state after a lock: what the file system holds, read by the forced
// statx; a file renamed over the name is told apart from the open one also
// where the inode number stays (as sshfs keeps it), by its size or time.
int gStatx = 0, gFsync = 0;
struct statx gForged {};
bool gForge = false;
int CountingStatx(int dirfd, const char* path, int flags, unsigned mask, struct statx* st) {
  ++gStatx;
  EXPECT_TRUE(flags & AT_STATX_FORCE_SYNC);
  int r = ::statx(dirfd, path, flags, mask, st);
  if (r == 0 && gForge && dirfd == AT_FDCWD) {  // the name: another file with the open one's inode
    st->stx_size = gForged.stx_size;
    st->stx_mtime = gForged.stx_mtime;
  }
  return r;
}
int CountingFsync(int fd) {
  ++gFsync;
  return ::fsync(fd);
}
int gDropped = 0;
int CountingFadvise(int fd, off_t offset, off_t len, int advice) {
  if (advice == POSIX_FADV_DONTNEED && offset == 0 && len == 0) ++gDropped;
  return ::posix_fadvise(fd, offset, len, advice);
}

TEST(NetFs, FreshStateAfterALock) {
  TempBoard b(false);
  WriteFile("f.dat", Bytes(10, 1));
  shfile::TFile f;
  ASSERT_TRUE(shfile::ShOpenFile(f, "f.dat"));
  shfile::Sys.statx = CountingStatx;
  shfile::Sys.fsync = CountingFsync;
  shfile::Sys.fadvise = CountingFadvise;
  gStatx = gFsync = gDropped = 0;
  gForge = false;

  shfile::FileState s;
  ASSERT_TRUE(shfile::FreshStateOf(f.fd, s));
  EXPECT_EQ(s.size, 10);
  shfile::FileState old;
  ASSERT_TRUE(shfile::StateOf(f.fd, old));
  EXPECT_EQ(shfile::Compare(old, s), shfile::Change::Same);  // the same fields as fstat's
  EXPECT_TRUE(shfile::NamesOpenFile(f.fd, "f.dat"));
  EXPECT_EQ(gFsync + gDropped, 0);  // a local board is never flushed for it, its pages kept
  EXPECT_EQ(gStatx, 3);

  // Another file's size and time under the same inode number: not this file.
  gForged.stx_size = 11;
  gForged.stx_mtime = {1, 0, 0};
  gForge = true;
  EXPECT_FALSE(shfile::NamesOpenFile(f.fd, "f.dat"));
  gForged.stx_size = 10;  // only the time differs
  EXPECT_FALSE(shfile::NamesOpenFile(f.fd, "f.dat"));
  gForge = false;

  // Renamed over, and removed.
  WriteFile("new.dat", Bytes(10, 1));
  ASSERT_EQ(rename("new.dat", "f.dat"), 0);
  EXPECT_FALSE(shfile::NamesOpenFile(f.fd, "f.dat"));
  unlink("f.dat");
  EXPECT_FALSE(shfile::NamesOpenFile(f.fd, "f.dat"));

  // On a shared mount the file is flushed first, so that the client's own
  // cache lets go of the attributes it keeps, and its cached pages dropped.
  shfile::SharedMount = true;
  gFsync = 0;
  EXPECT_EQ(shfile::FreshLength(f), 10);
  EXPECT_EQ(gFsync, 1);
  EXPECT_EQ(gDropped, 1);

  int err = 0;
  shfile::Sys.statx = [](int, const char*, int, unsigned, struct statx*) {
    errno = EIO;
    return -1;
  };
  EXPECT_FALSE(shfile::FreshStateOf(f.fd, s, &err));
  EXPECT_EQ(err, EIO);
  EXPECT_EQ(shfile::FreshLength(f), -1);
  shfile::ShCloseFile(f);
  EXPECT_EQ(shfile::FreshLength(f), -1);
}

}  // namespace

namespace {

// The lock wait grows with the file the other program's command moves, and
// VANTREL_LOCK_WAIT replaces it; a wait that runs out is still "busy".
TEST(NetFs, LockWaitGrowsWithTheFile) {
  TempBoard b(false);
  shfile::LockWaitMs = 2000;
  {
    testing_support::ScopedEnv env("VANTREL_LOCK_WAIT", nullptr);
    EXPECT_EQ(shfile::LockWaitFor(0), 2000);
    EXPECT_EQ(shfile::LockWaitFor(424 * 10), 2002);
    EXPECT_EQ(shfile::LockWaitFor(int64_t{424} * 20000), 2000 + 4140);
    EXPECT_EQ(shfile::LockWaitFor(int64_t{1} << 40), 2000 + 2097152);  // kept to a bound
  }
  struct {
    const char* value;
    int ms;
  } cases[] = {{"10", 10000}, {"0.25", 250}, {"0", 0}, {"3600", 3600000},
               // Not a number of seconds in range: the rule above.
               {"", 2002}, {"5s", 2002}, {"-1", 2002}, {"3601", 2002}};
  for (const auto& c : cases) {
    testing_support::ScopedEnv env("VANTREL_LOCK_WAIT", c.value);
    EXPECT_EQ(shfile::LockWaitFor(4096), c.ms) << c.value;
  }

  // A real wait on a held lock: at least the file's share of it.
  WriteFile("f.dat", Bytes(200 * 1024, 0));
  int holder = ::open("f.dat", O_RDWR);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(shfile::LockFile(holder, shfile::LockKind::Write), 0);
  shfile::LockWaitMs = 20;
  shfile::TFile f;
  ASSERT_TRUE(shfile::ShOpenFile(f, "f.dat"));
  for (const char* env : {static_cast<const char*>(nullptr), "0.3"}) {
    testing_support::ScopedEnv e("VANTREL_LOCK_WAIT", env);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(shfile::LockFile(f.fd, shfile::LockKind::Read), shfile::kBusy);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(ms, env ? 300 : 20 + 100);
  }
  shfile::ShCloseFile(f);
  ::close(holder);
}

}  // namespace
