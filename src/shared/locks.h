// SPDX-License-Identifier: MIT
// Advisory locks on the whole file, so that several programs can work on
// one file, and how long a lock held by another program is waited for.
#pragma once

#include <chrono>
#include <cstdint>

namespace shfile {

enum class LockKind { Read, Write };

// Takes an advisory lock on the whole file open at fd: an open file
// description lock, so it belongs to this open and no other close of the
// same file drops it. Retried while another open holds a conflicting lock,
// for up to LockWaitFor the file's size. Returns 0, kBusy when the wait ran out, or the code
// of the system's error; the errno in *err when err is given. Taking a lock
// of the other kind on the same open converts the lock. Nothing is shown
// while it waits: a program that tells the operator uses LockOrSay
// (lockwait.h), or the steps below.
int16_t LockFile(int fd, LockKind kind, int* err = nullptr);

// LockFile in steps, for a caller that shows something while another
// program holds the lock. Each LockStep makes one attempt: true while the
// wait goes on, and the caller then pauses (LockPause) and calls again;
// false once it is over, with code kOk, kBusy when the wait (from start)
// ran out, or the code of the system's error, and err its errno.
struct LockWait {
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point until{};  // set at the first refusal
  bool waited = false;
  int16_t code = 0;
  int err = 0;
};
bool LockStep(int fd, LockKind kind, LockWait& w);
// The pause between two attempts: 10 ms.
void LockPause();
// How long LockFile waits on a file of size bytes, in milliseconds: the time
// another program's command holds the lock grows with the file it moves
// (an insert into 20,000 records took 2 s on a network share), so
// LockWaitMs and 1 ms for every 2 KiB. VANTREL_LOCK_WAIT in the
// environment, in seconds (0 to 3600, decimals allowed), replaces it.
int LockWaitFor(int64_t size);
// Releases this open's lock; 0 or the code of the system's error.
int16_t UnlockFile(int fd, int* err = nullptr);

}  // namespace shfile
