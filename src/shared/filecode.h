// SPDX-License-Identifier: MIT
// The file layer's result codes: what the record files, the locks and the
// write loop return, and the system's errors as such codes.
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
