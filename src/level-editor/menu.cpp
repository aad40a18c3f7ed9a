// The level editor's light-bar menu: three items at column 30, rows 6 to 8,
// in light grey, the highlighted one in white.
#include <algorithm>

#include "console/console.h"
#include "level-editor/leveledit.h"
#include "shared/screen.h"

namespace leveledit {

std::string Bar[4];
uint8_t Which = 1;
uint8_t Command = 0;
bool Done = false;

void FillBar() {
  Bar[1] = "     edit levels     ";
  Bar[2] = "   save levels.dat   ";
  Bar[3] = "         quit        ";
}

namespace {

void DrawItem(uint8_t item, const char* colour) {
  screen::IoGotoXY(kMenuColumn, static_cast<uint8_t>(item + 5));
  screen::IoCWrite(colour + Bar[item]);
}

}  // namespace

void ShowMenu() {
  for (uint8_t item = 1; item <= 3; ++item) DrawItem(item, "|07");
}

void Show() {
  if (Which > 3) Which = 1;
  if (Which == 0) Which = 3;
  DrawItem(Which, "|15");
}

void WhichComm() {
  bool chosen = false;
  screen::IoGotoXY(kMenuColumn, 6);
  Show();
  screen::IoUpd();
  while (!chosen) {
    // On a terminal KeyPressed waits for input, so this loop does not spin.
    if (!console::KeyPressed()) {
      screen::IoUpd();
      continue;
    }
    switch (console::ReadKey()) {
      case 13:
        Command = Which;
        chosen = true;
        break;
      case ' ': case '2': case 'P':  // also the Down arrow's scan code 80
        DrawItem(Which, "|07");
        ++Which;
        Show();
        break;
      case '8': case 'H':  // also the Up arrow's scan code 72
        DrawItem(Which, "|07");
        --Which;
        Show();
        break;
      default:
        break;
    }
    screen::IoUpd();
  }
}

void SaveCommand() {
  std::string why;
  bool saved = SaveLevels(&why);
  screen::IoGotoXY(1, kMessageRow);
  screen::IoTextAttr(7);
  screen::IoClrEol();
  if (!saved) {
    // The whole line must stay on its row: the text is cut at the last column.
    std::string line = "levels.dat was not saved: " + why;
    line.resize(std::min<size_t>(line.size(), static_cast<size_t>(console::Cols() - kMenuColumn)));
    screen::IoGotoXY(kMenuColumn, kMessageRow);
    screen::IoWrite(line);
  }
  screen::IoUpd();
}

}  // namespace leveledit
