// SPDX-License-Identifier: MIT
// The file layer's result codes: what the record files, the locks and the
// write loop return, and the system's errors as such codes.
//
// How the file layer's own functions tell a failure: one that acts (writes,
// flushes, locks, truncates) returns a result code, kOk when done, and the
// errno behind a failure in *err when err is given (WriteAll, SyncFile,
// LockFile, UnlockFile, TruncateHere); one that answers a question returns
// the answer (false when it cannot be had), with the errno in *err the same
// way (StateOf, FreshStateOf, NamesOpenFile, LinkTarget). No global is
// set, but for the record-file calls (ShOpenFile, ShRead, ShWrite and the
// rest), which keep the form they were written to: bool, with the code in
// RyFileError and the errno in LastErrno. Above the file layer, a program's own
// steps return bool with the operator's message in why.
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
// Our own code: the name is a directory, FIFO, device or socket, not a file.
constexpr int16_t kNotRegular = 220;

int16_t ErrnoToCode(int err);
// A short text for a result code, for the programs' one-line messages.
std::string CodeText(int16_t code);

}  // namespace shfile
