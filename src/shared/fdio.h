// SPDX-License-Identifier: MIT
// The one low-level write loop that every writer of the board's files uses,
// and the flush of an open file.
#pragma once

#include <cstddef>
#include <cstdint>

namespace shfile {

// Writes all n bytes to fd (at byte position pos when pos >= 0, leaving the
// file position alone), retrying short writes and EINTR; a write that
// returns 0 counts as disk full. Returns 0 or 101, and the errno behind a
// failure in *err when err is given.
int16_t WriteAll(int fd, const void* buf, size_t n, int* err = nullptr, int64_t pos = -1);

// Flushes the file open at fd to the disk. 0, or 101 with the errno in *err.
int16_t SyncFile(int fd, int* err = nullptr);

}  // namespace shfile
