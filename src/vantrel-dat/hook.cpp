// SPDX-License-Identifier: MIT
// vantrel-dat's part of the on-change command: the write step notes the
// file it changed, and once the command has ended (its lock released) the
// operator's command runs for it and is waited for.
#include <cstdio>
#include <string>

#include "shared/onchange.h"
#include "vantrel-dat/cli.h"
#include "vantrel-dat/hook.h"
#include "vantrel-dat/text.h"

namespace vdat {

namespace {
std::string gChanged;  // the data file this run changed; empty: none
}  // namespace

void NoteChanged(const std::string& path) { gChanged = path; }

void ForgetChanged() { gChanged.clear(); }

int AfterCommand(int status, const Io& io) {
  if (gChanged.empty()) return status;
  const std::string path = std::move(gChanged);
  gChanged.clear();
  std::fflush(io.out);
  std::fflush(io.err);
  const std::string failed = onchange::RunAndWait(path, fileno(io.err));
  if (failed.empty()) return status;
  std::fprintf(io.err, "vantrel-dat: %s was changed, but the %s\n", Printable(path).c_str(), failed.c_str());
  return status == kDone ? kHookFailed : status;
}

}  // namespace vdat
