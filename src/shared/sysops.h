// SPDX-License-Identifier: MIT
// The fault seam: every system call on the board's files goes through one
// table, and the file layer's settings that tests change; SysRestore puts
// both back.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>

namespace shfile {

extern uint16_t Tries;  // attempts in all of a record file's open and read, 150 at start
// How long LockFile waits for another program's conflicting lock to go, at
// the least: LockWaitFor adds to it for a large file.
extern int LockWaitMs;  // 2000 at start
// The INI rewrite's waits: how long one start-up waits in all for another
// program's rewrite (its temporary file, our directory lock) or for the INI
// file to stand still; and how long the INI file must have stood still
// (its change time that far in the past) before a missing key is written.
extern int IniWaitMs;   // 2000 at start
extern int IniStillMs;  // 1500 at start
// One of these waits as the environment variable `name` gives it, in
// seconds (0 to 3600, decimals allowed), in milliseconds; `ms` where the
// variable is unset or not such a number. VANTREL_LOCK_WAIT replaces
// LockWaitFor's wait, VANTREL_INI_WAIT IniWaitMs, VANTREL_INI_STILL IniStillMs.
int WaitFromEnv(const char* name, int ms);
// Set at start once the board is found on a file system that other
// machines share (netfs::CheckBoard): FreshStateOf then flushes the file
// first, which makes such a client drop the attributes it cached.
extern bool SharedMount;  // false at start

// Every system call on the board's files (record files, their backups, the INI rewrite)
// goes through this table, so that tests can inject faults the machine cannot
// produce on demand. Defaults: the real calls.
struct SysOps {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*read)(int fd, void* buf, size_t n);
  ssize_t (*write)(int fd, const void* buf, size_t n);
  off_t (*lseek)(int fd, off_t offset, int whence);
  int (*ftruncate)(int fd, off_t length);
  int (*fsync)(int fd);
  int (*close)(int fd);
  int (*rename)(const char* from, const char* to);
  int (*fchmod)(int fd, mode_t mode);
  int (*fchown)(int fd, uid_t uid, gid_t gid);
  int (*fstat)(int fd, struct stat* st);
  int (*lock)(int fd, int cmd, struct flock* fl);  // fcntl with a lock command
  int (*flock)(int fd, int operation);              // whole-file lock, also on a directory
  ssize_t (*pread)(int fd, void* buf, size_t n, off_t offset);
  ssize_t (*pwrite)(int fd, const void* buf, size_t n, off_t offset);
  // copy_file_range(2): the copy of a backup.
  ssize_t (*copy_file_range)(int in, off_t* inOffset, int out, off_t* outOffset, size_t n, unsigned flags);
  int (*unlink)(const char* path);
  // renameat2(2): the INI rewrite's exchange (RENAME_EXCHANGE) and its
  // no-replace creation (RENAME_NOREPLACE); the backups' numbering where
  // there are no hard links (RENAME_NOREPLACE).
  int (*renameat2)(int fromDir, const char* from, int toDir, const char* to, unsigned flags);
  // The backups' numbering: a hard link (also of an unnamed file through
  // /proc); the INI's first creation where the no-replace rename is missing.
  int (*linkat)(int fromDir, const char* from, int toDir, const char* to, int flags);
  // statx(2): a file's state asked of the file system itself (FreshStateOf).
  int (*statx)(int dirfd, const char* path, int flags, unsigned mask, struct statx* st);
  // posix_fadvise(2): FreshStateOf drops the file's cached pages.
  int (*fadvise)(int fd, off_t offset, off_t len, int advice);
  // A name's status without opening it: stat(2) follows a symbolic link,
  // lstat(2) does not (the INI rewrite's checks that a name is still the
  // file it read or wrote, a data file's check for being replaced).
  int (*stat)(const char* path, struct stat* st);
  int (*lstat)(const char* path, struct stat* st);
  // readlink(2): a symbolic link followed to the file it names.
  ssize_t (*readlink)(const char* path, char* buf, size_t n);
};
extern SysOps Sys;

// Puts the system-call table and the file layer's settings (Tries,
// LockWaitMs, IniWaitMs, IniStillMs, SharedMount) back as they were when it
// was made, whatever the scope that changed them did: one guard for every
// test and fuzz target that swaps a call or a setting.
struct SysRestore {
  SysOps sys = Sys;
  uint16_t tries = Tries;
  int lockWaitMs = LockWaitMs;
  int iniWaitMs = IniWaitMs;
  int iniStillMs = IniStillMs;
  bool sharedMount = SharedMount;
  SysRestore() = default;
  SysRestore(const SysRestore&) = delete;
  SysRestore& operator=(const SysRestore&) = delete;
  ~SysRestore();
};

}  // namespace shfile
