// SPDX-License-Identifier: MIT
// Shared-mode record files: open without any exclusion, read and write blocks
// at a position, retry refused access up to Tries times. The file layer's
// other concerns have headers of their own: filecode.h (result codes),
// sysops.h (the system-call table and settings), fdio.h (the write loop,
// fsync), locks.h, filestate.h (a file's identity and state) and paths.h;
// this header still includes them for the callers that use them through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "shared/fdio.h"
#include "shared/filecode.h"
#include "shared/filestate.h"
#include "shared/locks.h"
#include "shared/paths.h"
#include "shared/sysops.h"

namespace shfile {

// A file handle bound to a name; positions and counts are in records of
// recSize bytes (ShOpenFile uses 1).
struct TFile {
  int fd = -1;
  std::string name;
  uint16_t recSize = 1;
  int mode = 66;          // read/write, deny none
  bool readOnly = false;  // opened for reading only (read-only file system)
};

extern uint16_t RyFileError;  // result of the last ShReset/ShRead/ShWrite
extern int LastErrno;         // the system's reason for that result (0 when none)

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
// Truncates the file at the current position; returns a result code, with
// the errno behind a failure in *err when err is given (0 for a file not
// open or opened for reading only).
int16_t TruncateHere(TFile& f, int* err = nullptr);

// FreshStateOf's size; -1 when not open or failed.
int64_t FreshLength(const TFile& f);

}  // namespace shfile
