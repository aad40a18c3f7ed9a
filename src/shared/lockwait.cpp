// SPDX-License-Identifier: MIT
// A lock taken for a program that talks to its operator.
#include "shared/lockwait.h"

#include <cstring>

#include "console/console.h"
#include "console/message.h"
#include "shared/filecode.h"

namespace shfile {

bool LockOrSay(int fd, LockKind kind, const std::string& what, const std::string& busyText, std::string& why,
               std::string_view waiting) {
  LockWait w;
  while (LockStep(fd, kind, w)) {
    // The operator is told at once why nothing happens; the caller draws
    // over the line afterwards.
    if (!waiting.empty()) console::WriteMessage(console::WhereY(), waiting);
    waiting = {};
    console::Present();  // what the program has drawn shows while it waits
    LockPause();
  }
  if (w.code == kOk) return true;
  if (w.code == kBusy)
    why = busyText;
  else
    why = "cannot lock " + what + ": " + (w.err ? std::string(std::strerror(w.err)) : CodeText(w.code));
  return false;
}

}  // namespace shfile
