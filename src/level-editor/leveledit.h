// The level editor: loads the 255 user levels of levels.dat into ULevels,
// offers a three-item light-bar menu (edit, save, quit) and the level edit
// screen, and writes the whole table back when asked to.
#pragma once

#include <cstdint>
#include <string>

#include "level-editor/levelrec.h"

namespace leveledit {

// Runs the whole program on the console that is open; returns the exit status.
int Run();

// Writes a complete levels.dat with a few sensible levels (for a sample board).
bool WriteSampleFile(const std::string& path);

// ---- the menu (menu.cpp) ----------------------------------------------------

extern std::string Bar[4];  // item texts, 1..3
extern uint8_t Which;       // the highlighted item, 1..3
extern uint8_t Command;     // the item chosen with Enter
extern bool Done;           // item 3 was chosen

constexpr uint8_t kMenuColumn = 30;
constexpr uint8_t kMessageRow = 10;  // the line under the menu for its messages

void FillBar();
void ShowMenu();   // all three items, none highlighted
void Show();       // brings Which into 1..3 and draws it highlighted
void WhichComm();  // the light-bar selection; returns with Command set
void SaveCommand();  // menu item 2: save, and report a failure under the menu
void MarkSaved();    // remembers the table as loaded or saved
// Menu item 3: true when the program may end; with levels changed since the
// load or the last save, only after the operator answered y.
bool QuitCommand();

// ---- levels.dat (levelfile.cpp) --------------------------------------------

std::string LevelsPath();  // DataPath followed directly by "levels.dat"
void CreateLevels();       // ULevels[1..255], zero-filled
void LoadLevels();
// Writes levels 1..255 from the start of the file (creating a missing file);
// false with the reason in *why when the table was not written whole.
bool SaveLevels(std::string* why);

// ---- the edit screen (levedit.cpp) -------------------------------------------

void LevEdit();

}  // namespace leveledit
