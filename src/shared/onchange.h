// SPDX-License-Identifier: MIT
// The operator's command run after a change of a data file: VANTREL_ON_CHANGE,
// run as sh -c "$VANTREL_ON_CHANGE" vantrel-on-change PATH with
// VANTREL_CHANGED=PATH in its environment, standard input from /dev/null and
// its output to VANTREL_ON_CHANGE_LOG (appended to) when that is set. The
// caller runs it once the change is flushed and its lock released.
#pragma once

#include <string>

namespace onchange {

// The command in VANTREL_ON_CHANGE; empty when it is unset or empty.
std::string Command();

// For the editors: starts the command for path and returns at once; its
// output goes to /dev/null unless the log names a file. The command runs in
// a session of its own under a watcher process, so the editor has no child
// to wait for; its status comes back through a pipe (Collect). False with
// the line for the operator in why when it could not be started; true
// without doing anything when no command is set.
bool Start(const std::string& path, std::string& why);

// The line for each command started by Start that has ended since and
// failed ("on-change command failed: status 3"), joined by "; "; empty when
// none failed. Never waits.
std::string Collect();

// For vantrel-dat: runs the command for path and waits for it; its output
// goes to errFd unless the log names a file. Empty when it succeeded or no
// command is set, else the failure's line.
std::string RunAndWait(const std::string& path, int errFd);

// The failure's line for a wait status; empty for a status of 0.
std::string StatusLine(int waitStatus);

}  // namespace onchange
