// SPDX-License-Identifier: MIT
// The on-change command (hook.cpp).
#pragma once

#include <string>

#include "vantrel-dat/cli.h"

namespace vdat {

// The write step changed the data file at path (its writes began).
void NoteChanged(const std::string& path);
void ForgetChanged();
// After a command, its lock released: runs the on-change command for the
// file it changed and waits for it. A failure is told on io.err, and a
// status of kDone becomes kHookFailed; the change stands.
int AfterCommand(int status, const Io& io);

}  // namespace vdat
