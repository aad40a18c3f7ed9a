// SPDX-License-Identifier: MIT
// Advisory locks on the whole file, so that several programs can work on
// one file, and how long a lock held by another program is waited for.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace shfile {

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

}  // namespace shfile
