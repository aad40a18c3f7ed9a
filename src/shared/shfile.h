// SPDX-License-Identifier: MIT
// Shared-mode record files: open without any exclusion, read and write blocks
// at a position, retry refused access up to Tries times. Also the path
// helpers (GetCurrentPath, FileExist, a path's parts, links followed, a
// directory's fsync), the one low-level write loop that
// every writer of the board's files uses, and what several programs on one
// board need to work on the same file: advisory locks, fsync, and a file's
// identity and state.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace shfile {

// I/O result codes.
constexpr int16_t kOk = 0;
constexpr int16_t kNotFound = 2;
constexpr int16_t kPathNotFound = 3;
constexpr int16_t kTooManyFiles = 4;
constexpr int16_t kAccessDenied = 5;
constexpr int16_t kBadHandle = 6;
constexpr int16_t kWriteError = 101;
constexpr int16_t kNotOpen = 103;
constexpr int16_t kBusy = 162;
constexpr int16_t kNoMemory = 217;
constexpr int16_t kInvalidArg = 218;
// Our own code: the name is a directory, FIFO, device or socket, not a file.
constexpr int16_t kNotRegular = 220;

// The longest file name the programs use; a longer one is refused, never cut.
constexpr size_t kMaxName = 255;

// A file handle bound to a name; positions and counts are in records of
// recSize bytes (ShOpenFile uses 1).
struct TFile {
  int fd = -1;
  std::string name;
  uint16_t recSize = 1;
  int mode = 66;          // read/write, deny none
  bool readOnly = false;  // opened for reading only (read-only file system)
};

extern uint16_t Tries;        // attempts in all, 150 at start
extern uint16_t RyFileError;  // result of the last ShReset/ShRead/ShWrite
extern int LastErrno;         // the system's reason for that result (0 when none)
// How long LockFile waits for another program's conflicting lock to go, at
// the least: LockWaitFor adds to it for a large file.
extern int LockWaitMs;  // 2000 at start
// The INI rewrite's waits: how long one start-up waits in all for another
// program's rewrite (its temporary file, our directory lock) or for the INI
// file to stand still; and how long the INI file must have stood still
// (its change time that far in the past) before a missing key is written.
extern int IniWaitMs;   // 2000 at start
extern int IniStillMs;  // 1500 at start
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

int16_t ErrnoToCode(int err);
// A short text for a result code, for the programs' one-line messages.
std::string CodeText(int16_t code);
// The reason of the last failed ShReset/ShRead/ShWrite/TruncateHere, as text.
std::string LastErrorText();

// Every open of a data file (ShReset, so also ShOpenFile, ShOpenOrCreate and
// ShOpenReadOnly) refuses what is not a regular file with kNotRegular: the
// open does not wait (O_NONBLOCK, cleared once the file is checked), so a
// FIFO or a device can never hang a program. A name longer than kMaxName is
// refused with kPathNotFound (ENAMETOOLONG), never cut.
bool ShOpenFile(TFile& f, const std::string& name);
bool ShReset(TFile& f, uint16_t recSize);
bool ShRead(TFile& f, void* buf, uint16_t count, uint16_t& recordsRead);
// One attempt (none when Tries is 0: code 5); any failure, a refusal by the
// system included, is code 101.
bool ShWrite(TFile& f, const void* buf, uint16_t count);
bool ShSeekFile(TFile& f, int32_t position);
void ShCloseFile(TFile& f);

// Blocks at a byte position, leaving the file position alone (one call
// each, where ShSeekFile + ShRead/ShWrite take several). ShReadAt reads up
// to n bytes, fewer only at the end of the file, and tells how many in got;
// retries as ShRead does. ShWriteAt writes all n bytes in one attempt, as
// ShWrite does. Both set RyFileError and LastErrno.
bool ShReadAt(TFile& f, int64_t pos, void* buf, size_t n, size_t& got);
bool ShWriteAt(TFile& f, int64_t pos, const void* buf, size_t n);

// ShOpenFile, and when the file is missing: creates it empty (never
// truncating one that appeared meanwhile) and opens it.
bool ShOpenOrCreate(TFile& f, const std::string& name);

// Opens an existing file for reading only (no retries beyond Tries).
bool ShOpenReadOnly(TFile& f, const std::string& name);

// Direct operations on an open handle, in bytes; -1 when not open / failed.
int64_t FileLength(const TFile& f);
// The length again, by a seek to the end: a cheaper call than FileLength's
// fstat, for a check made once per record; the file position is left at
// the end.
int64_t SeekEnd(TFile& f);
int64_t FilePos(const TFile& f);
// Truncates the file at the current position; returns a result code.
int16_t TruncateHere(TFile& f);

// Writes all n bytes to fd (at byte position pos when pos >= 0, leaving the
// file position alone), retrying short writes and EINTR; a write that
// returns 0 counts as disk full. Returns 0 or 101, and the errno behind a
// failure in *err when err is given.
int16_t WriteAll(int fd, const void* buf, size_t n, int* err = nullptr, int64_t pos = -1);

// ---- several programs on one file -----------------------------------------

enum class LockKind { Read, Write };

// Takes an advisory lock on the whole file open at fd: an open file
// description lock, so it belongs to this open and no other close of the
// same file drops it. Retried while another open holds a conflicting lock,
// for up to LockWaitFor the file's size. Returns 0, kBusy when the wait ran out, or the code
// of the system's error; the errno in *err when err is given. Taking a lock
// of the other kind on the same open converts the lock. A waiting text is
// written (console::WriteMessage) from column 1 of the cursor's row and
// shown before the wait begins, and only when there is a wait.
int16_t LockFile(int fd, LockKind kind, int* err = nullptr, std::string_view waiting = {});
// How long LockFile waits on a file of size bytes, in milliseconds: the time
// another program's command holds the lock grows with the file it moves
// (an insert into 20,000 records took 2 s on a network share), so
// LockWaitMs and 1 ms for every 2 KiB. VANTREL_LOCK_WAIT in the
// environment, in seconds (0 to 3600, decimals allowed), replaces it.
int LockWaitFor(int64_t size);
// LockFile for a program's message: true when the lock is taken; otherwise
// why is busyText when another program kept it for the whole wait, or
// "cannot lock <what>: <the system's reason>".
bool LockOrSay(int fd, LockKind kind, const std::string& what, const std::string& busyText, std::string& why,
               std::string_view waiting = {});
// Releases this open's lock; 0 or the code of the system's error.
int16_t UnlockFile(int fd, int* err = nullptr);

// Flushes the file open at fd to the disk. 0, or 101 with the errno in *err.
int16_t SyncFile(int fd, int* err = nullptr);

// What a program keeps to tell later whether a file is still the one it
// read: which file (device, inode) and in what state (size, modification
// time in nanoseconds).
struct FileState {
  dev_t dev = 0;
  ino_t ino = 0;
  int64_t size = -1;
  int64_t mtimeNs = 0;
};
// The state of the file open at fd (through Sys.fstat) or of the file a path
// names now (following symbolic links). False with the errno in *err when
// err is given.
bool StateOf(int fd, FileState& s, int* err = nullptr);
bool StateOfPath(const std::string& path, FileState& s, int* err = nullptr);
// The state as the file system holds it now, never as a cache kept it: for
// the moment after a lock is granted, when another machine may just have
// written the file. statx with AT_STATX_FORCE_SYNC, after an fsync on a
// SharedMount (whose client answers from its own cache for up to a second
// otherwise). The attributes the kernel keeps are renewed with it, so that
// FileLength and SeekEnd afterwards tell the same size. On a SharedMount
// the file's pages cached by this machine are dropped too, so that the
// reads that follow fetch what another machine wrote in place.
bool FreshStateOf(int fd, FileState& s, int* err = nullptr);
bool FreshStateOfPath(const std::string& path, FileState& s, int* err = nullptr);
// FreshStateOf's size; -1 when not open or failed.
int64_t FreshLength(const TFile& f);
// Whether path still names the file open at fd, both asked fresh: the same
// device and inode, and the same size and modification time too, since
// some network file systems give the file renamed over a name the inode
// number of the one before. The open file's state in *open when given;
// in *err 0, or the errno of a look the system refused (a name that is
// gone is 0: the file was replaced).
bool NamesOpenFile(int fd, const std::string& path, FileState* open = nullptr, int* err = nullptr);

enum class Change {
  Same,      // the same file in the same state
  Changed,   // the same file, written or resized since
  Replaced,  // another file now (renamed over, deleted and created again)
};
Change Compare(const FileState& then, const FileState& now);

std::string GetCurrentPath();
bool FileExist(const std::string& path);

// ---- paths ----------------------------------------------------------------

// The directory part of a path, without its last slash: "." for a bare
// name, "/" for a name in the root.
std::string DirOf(std::string_view path);
// The last part of a path, after its last slash.
std::string BaseOf(std::string_view path);
// The path of name in the directory of path: "a/b" and "t" give "a/t", a
// bare path gives name itself.
std::string Beside(std::string_view path, std::string_view name);
// The file a path names once its symbolic links are followed one by one
// (at most 40): the path itself when it is no link; for a link to a file
// that does not exist, that file's name. A relative link is taken from the
// link's own directory. With err: 0, or the errno of a link that could
// not be followed (a refused lstat or readlink, ELOOP after 40), whose own
// name is returned then.
std::string LinkTarget(const std::string& path, int* err = nullptr);
// The permission bits an ordinary create gives a new file: 0666 less the
// umask. The umask is read by setting a stricter one for a moment, so that
// nothing created meanwhile gets looser bits.
mode_t NewFileMode();
// Flushes the directory that holds path to the disk, so that a rename or a
// new name in it survives a crash. Through Sys; a file system that refuses
// a directory fsync is not an error.
void SyncDirOf(const std::string& path);

}  // namespace shfile
