// The level editor program: start-up, the menu loop, shutdown.
#include "level-editor/leveledit.h"

#include <cstdlib>

#include "console/console.h"
#include "shared/global.h"
#include "shared/screen.h"

namespace leveledit {

int Run() {
  global::SharedStartup();
  console::SetTextAttr(7);
  screen::IoInit();
  global::ConfigNames();
  global::Cfg = static_cast<global::TCfgRec*>(std::calloc(1, sizeof(global::TCfgRec)));
  global::ConfigRead();
  screen::IoClrScr();
  CreateLevels();
  LoadLevels();
  MarkSaved();
  FillBar();
  ShowMenu();
  screen::IoUpd();
  Which = 1;
  Done = false;

  do {
    WhichComm();
    screen::IoUpd();
    switch (Command) {
      case 1: LevEdit(); break;
      case 2: SaveCommand(); break;
      case 3: Done = QuitCommand(); break;
      default: break;
    }
  } while (!Done);

  // Unsaved changes are dropped (the operator was asked): only the save
  // item writes the file.
  screen::IoClrScr();
  std::free(global::Cfg);
  global::Cfg = nullptr;
  screen::IoUpd();
  return 0;
}

}  // namespace leveledit
