// SPDX-License-Identifier: MIT
// A lock taken for a program that talks to its operator: the waiting line
// while another program holds the file, and the message when the lock
// cannot be had.
#pragma once

#include <string>
#include <string_view>

#include "shared/locks.h"

namespace shfile {

// LockFile for a program's message: true when the lock is taken; otherwise
// why is busyText when another program kept it for the whole wait, or
// "cannot lock <what>: <the system's reason>". A waiting text is written
// (console::WriteMessage) from column 1 of the cursor's row and shown
// before the wait begins, and only when there is a wait; what the program
// has drawn shows while it waits.
bool LockOrSay(int fd, LockKind kind, const std::string& what, const std::string& busyText, std::string& why,
               std::string_view waiting = {});

}  // namespace shfile
