// The level editor's light-bar menu: three items at column 30, rows 6 to 8,
// in light grey, the highlighted one in white.
#include <cstring>
#include <vector>

#include "console/console.h"
#include "console/message.h"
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
  screen::IoTextAttr(7);
  // The line under the menu: empty after a save, else the file and the reason.
  console::WriteMessage(kMessageRow, saved ? "" : LevelsPath() + " was not saved: " + why);
  if (saved) MarkSaved();
  screen::IoUpd();
}

namespace {

// The table as it was loaded or last saved, level 1 first.
std::vector<uint8_t> Saved;

std::vector<uint8_t> TableBytes() {
  std::vector<uint8_t> bytes(kLevels * sizeof(TLevelRec));
  for (int k = 1; k <= kLevels; ++k) std::memcpy(&bytes[(k - 1) * sizeof(TLevelRec)], global::ULevels[k], sizeof(TLevelRec));
  return bytes;
}

// The next key; an extended key (0 and its scan code) counts as one.
uint8_t NextKey() {
  while (!console::KeyPressed()) screen::IoUpd();
  uint8_t key = console::ReadKey();
  if (key == 0) console::ReadKey();
  return key;
}

}  // namespace

void MarkSaved() { Saved = TableBytes(); }

bool QuitCommand() {
  if (TableBytes() == Saved) return true;
  // Three keys must not drop an hour's edits without a word.
  screen::IoTextAttr(7);
  console::WriteMessage(kMessageRow, "Levels changed since the last save. Quit without saving? (y/N)");
  screen::IoUpd();
  uint8_t key = NextKey();
  if (key == 'y' || key == 'Y') return true;
  console::WriteMessage(kMessageRow, "");
  screen::IoUpd();
  return false;
}

}  // namespace leveledit
