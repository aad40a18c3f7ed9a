// SPDX-License-Identifier: MIT
// The level editor program: start-up, the menu loop, shutdown.
#include "level-editor/program.h"

#include <cstdio>
#include <string>

#include "console/console.h"
#include "console/message.h"
#include "shared/bbsinit.h"
#include "shared/global.h"
#include "shared/output.h"
#include "shared/strproc.h"

namespace leveledit {

const char kAbout[] =
    "Edits levels.dat, the board's table of the 255 user levels, on a terminal\n"
    "of at least 80 columns and 24 rows. Run it in the board's directory (or\n"
    "name that with --board): the data directory comes from vantrel.ini there\n"
    "(missing keys are written with their defaults).\n";

State E;

int Run() {
  E = State{};  // as a new process has it, also at a second run in one process (the tests)
  global::SharedStartup();
  console::SetTextAttr(7);
  output::IoInit();
  global::ConfigNames();
  bbsinit::InitCfg();
  global::ConfigRead();
  output::IoClrScr();
  CreateLevels();
  std::string why;
  if (!LoadLevels(why)) {
    // Never an empty table in place of one that could not be read: the
    // operator is told, and nothing is saved over it.
    std::string name, tooLong;
    LevelsName(name, tooLong);  // the name in full, also when it is too long
    console::Close();
    std::fprintf(stderr, "level-editor: %s: %s\n", strproc::Printable(name).c_str(), why.c_str());
    bbsinit::KillPtr();
    return 1;
  }
  output::IoClrScr();  // the line that said the load waited for a lock
  FillBar();
  ShowMenu();
  if (!global::MountWarning.empty()) console::WriteMessage(kMessageRow, global::MountWarning);
  output::IoUpd();
  E.Which = 1;
  E.Done = false;

  do {
    WhichComm();
    output::IoUpd();
    switch (E.Command) {
      case 1: LevEdit(); break;
      case 2: SaveCommand(); break;
      case 3: E.Done = QuitCommand(); break;
      default: break;
    }
  } while (!E.Done);

  // Unsaved changes are dropped (the operator was asked): only the save
  // item writes the file.
  output::IoClrScr();
  bbsinit::KillPtr();
  output::IoUpd();
  return 0;
}

}  // namespace leveledit
