// Shared-mode record files: open without any exclusion, read and write blocks
// at a position, retry refused access up to Tries times. Also the two path
// helpers GetCurrentPath and FileExist, and the one low-level write loop that
// every writer of the board's files uses.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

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

// Every system call on the board's files (record files and the INI rewrite)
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
};
extern SysOps Sys;

int16_t ErrnoToCode(int err);
// A short text for a result code, for the programs' one-line messages.
std::string CodeText(int16_t code);
// The reason of the last failed ShReset/ShRead/ShWrite/TruncateHere, as text.
std::string LastErrorText();

bool ShOpenFile(TFile& f, const std::string& name);
bool ShReset(TFile& f, uint16_t recSize);
bool ShRead(TFile& f, void* buf, uint16_t count, uint16_t& recordsRead);
bool ShWrite(TFile& f, const void* buf, uint16_t count);
bool ShSeekFile(TFile& f, int32_t position);
void ShCloseFile(TFile& f);

// ShOpenFile, and when the file is missing: creates it empty (never
// truncating one that appeared meanwhile) and opens it.
bool ShOpenOrCreate(TFile& f, const std::string& name);

// Opens an existing file for reading only (no retries beyond Tries).
bool ShOpenReadOnly(TFile& f, const std::string& name);

// Direct operations on an open handle, in bytes; -1 when not open / failed.
int64_t FileLength(const TFile& f);
int64_t FilePos(const TFile& f);
// Truncates the file at the current position; returns a result code.
int16_t TruncateHere(TFile& f);

// Writes all n bytes to fd, retrying short writes and EINTR; a write that
// returns 0 counts as disk full. Returns 0, 5 (access refused) or 101, and
// the errno behind a failure in *err when err is given.
int16_t WriteAll(int fd, const void* buf, size_t n, int* err = nullptr);

std::string GetCurrentPath();
bool FileExist(const std::string& path);

}  // namespace shfile
