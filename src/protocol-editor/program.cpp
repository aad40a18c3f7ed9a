// SPDX-License-Identifier: MIT
// The protocol editor's start-up, main loop and shutdown.
#include "protocol-editor/program.h"

#include <cstdio>

#include "console/console.h"
#include "shared/bbsinit.h"
#include "shared/editor.h"
#include "shared/global.h"
#include "shared/resetuser.h"
#include "shared/strproc.h"

namespace protedit {

const char kAbout[] =
    "Edits protocol.dat, the board's list of file-transfer protocols, on a\n"
    "terminal of at least 80 columns and 24 rows. Run it in the board's\n"
    "directory (or name that with --board): the data directory comes from\n"
    "vantrel.ini there (missing keys are written with their defaults).\n";

State E;

namespace {

constexpr uint8_t kCtrlL = 12;

void StartUp() {
  global::SharedStartup();
  bbsinit::InitPtr();
  bbsinit::InitVar(false);
  global::LocalIO = true;
  global::LocalOn = true;
  global::InWfc = true;
  global::IO[1] = 0;
  global::IO[3] = 0;
  resetuser::ResetUser(false);  // the account's dates are never read here
  global::ConfigNames();
  global::ConfigRead();
}

void Help() {
  editor::ShowHelp("protocol list", {{"I", "insert a default protocol before a number"},
                                     {"D", "delete the protocol of a number"},
                                     {"E", "edit the protocol of a number"},
                                     {"C", "copy a protocol, inserted before a number"},
                                     {"Q, Esc", "quit"},
                                     {"Ctrl-L", "draw the terminal again; a stale list is read again"},
                                     {"F1", "this help"}});
}

void MainLoop() {
  for (;;) {
    CollectOnChange();
    if (E.Display) {
      PEDisplay();
      E.Display = false;
    }
    uint8_t key = editor::CommandKey();
    E.C = key;
    if (editor::IsHelpKey(key)) Help();
    switch (key) {
      case 'C': PECopy(); break;
      case 'D': PEDelete(); break;
      case 'E': key = PEEdit(); break;
      case 'I': PEInsert(); break;
      case kCtrlL: E.Display = E.Display || E.Stale; break;  // the console repaints in any case
      default: break;
    }
    if (editor::IsLeaveKey(key)) return;
  }
}

}  // namespace

int Run() {
  E = State{};  // as a new process has it, also at a second run in one process (the tests)
  StartUp();
  std::string why;
  if (!global::DataFileName("protocol.dat", E.DataName, why) || !OpenProtocolFile(why)) {
    console::Close();
    std::fprintf(stderr, "protocol-editor: %s: %s\n", strproc::Printable(E.DataName).c_str(), why.c_str());
    bbsinit::KillPtr();
    return 1;
  }
  E.Display = true;
  E.Message = global::MountWarning;  // under the first list
  global::InWfc = true;
  MainLoop();
  shfile::ShCloseFile(E.F);
  bbsinit::KillPtr();
  return 0;
}

}  // namespace protedit
