// Shared-mode record files: open without any exclusion, read and write blocks
// at a position, retry refused access up to Tries times. Also the two path
// helpers GetCurrentPath and FileExist, and the one low-level write loop that
// every writer of the board's files uses.
#pragma once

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

int16_t ErrnoToCode(int err);
// A short text for a result code, for the programs' one-line messages.
std::string CodeText(int16_t code);

bool ShOpenFile(TFile& f, const std::string& name);
bool ShReset(TFile& f, uint16_t recSize);
bool ShRead(TFile& f, void* buf, uint16_t count, uint16_t& recordsRead);
bool ShWrite(TFile& f, const void* buf, uint16_t count);
bool ShSeekFile(TFile& f, int32_t position);
void ShCloseFile(TFile& f);

// Opens an existing file for reading only (no retries beyond Tries).
bool ShOpenReadOnly(TFile& f, const std::string& name);

// Direct operations on an open handle, in bytes; -1 when not open / failed.
int64_t FileLength(const TFile& f);
int64_t FilePos(const TFile& f);
// Truncates the file at the current position; returns a result code.
int16_t TruncateHere(TFile& f);

// Writes all n bytes to fd, retrying short writes and EINTR; a write that
// returns 0 counts as disk full. Returns 0 or a result code (101 on failure).
int16_t WriteAll(int fd, const void* buf, size_t n);

std::string GetCurrentPath();
bool FileExist(const std::string& path);

}  // namespace shfile
