// SPDX-License-Identifier: MIT
// The level editor: loads the 255 user levels of levels.dat into ULevels,
// offers a three-item light-bar menu (edit, save, quit) and the level edit
// screen, and merges the table back into the file when asked to.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "level-editor/level_record.h"

namespace leveledit {

// Runs the whole program on the console that is open; returns the exit status.
int Run();

// What --help tells of the program, under its usage line.
extern const char kAbout[];

// Writes a complete levels.dat with a few sensible levels (for a sample board).
bool WriteSampleFile(const std::string& path);

// ---- the program's own state ---------------------------------------------

// Everything the level editor keeps from one call to the next, beside the
// table being edited (global::ULevels and global::Cfg, the shared records
// that bbsinit makes and frees). E is its one instance, a static object
// made when the process starts; Run() sets it back to these first values as
// it begins (the tests run the program more than once in one process). Nothing
// in it is freed by hand.
struct State {
  // The menu (menu.cpp).
  std::string Bar[4];  // item texts, 1..3
  uint8_t Which = 1;   // the highlighted item, 1..3
  uint8_t Command = 0;  // the item chosen with Enter
  bool Done = false;    // item 3 was chosen
  // levels.dat (level_file.cpp): the table as the file held it at the load
  // or after the last save; a level that differs from it was changed here
  // (in ULevels) or on disk. And how many bytes of the table the file held
  // then (0: no file).
  TLevelRec Baseline[kLevels + 1] = {};
  int64_t BaselineCovered = 0;
};
extern State E;

// ---- the menu (menu.cpp) ----------------------------------------------------

constexpr uint8_t kMenuColumn = 30;
constexpr uint8_t kMessageRow = 10;  // the line under the menu for its messages

void FillBar();
void ShowMenu();   // all three items, none highlighted
void Show();       // brings Which into 1..3 and draws it highlighted
void WhichComm();  // the light-bar selection; returns with Command set
void SaveCommand();  // menu item 2: save, and report a failure under the menu
// "levels 3, 7 were also changed by another program: overwrite them? (y/N)",
// shortened to "levels 3, 7, 9 and 40 more were ..." to fit on the two
// message rows.
std::string OverwriteQuestion(const std::vector<int>& levels);
// "levels.dat now holds 10 of 255 levels (...): write the whole table? (y/N)",
// for a file that holds fewer bytes of the table (length) than it did.
std::string ShorterQuestion(int64_t length);
// Menu item 3: true when the program may end; with levels changed since the
// load or the last save, only after the operator answered y.
bool QuitCommand();

// ---- levels.dat (level_file.cpp) --------------------------------------------

// DataPath followed directly by "levels.dat"; false with the reason when
// that name is too long (it is refused, never cut).
bool LevelsName(std::string& name, std::string& why);
void CreateLevels();  // ULevels[1..255] and the baseline, zero-filled
// Reads the table with one read under a read lock (a line at the cursor's
// row says so while another program holds the file); it is also the
// baseline of the next save. A missing file leaves zeros; false with the reason when
// the file is there but cannot be read (or is no regular file).
bool LoadLevels(std::string& why);
// Whether the table differs from the one loaded or last saved.
bool LevelsChanged();

// The operator's answers for levels changed both here and by another
// program since the load or the last save.
struct MergeAnswers {
  std::vector<int> open;  // levels waiting for an answer, in order
  bool asked[kLevels + 1] = {};
  bool overwrite[kLevels + 1] = {};
  TLevelRec theirs[kLevels + 1] = {};  // the other program's version answered for
  void Answer(bool yes);              // the answer for every open level
  // levels.dat holds less of the table than at the load or the last save
  // (cut short, replaced by a shorter file, or gone: 0): its length in
  // bytes then, and the length for which the operator allowed the whole
  // table to be written (-1: not allowed).
  int64_t shorter = -1;
  int64_t allowShorter = -1;
  // The errno of a backup that could not be made (NoBackup).
  int noBackup = 0;
  bool wrote = false;  // the save began to write levels.dat
};

enum class SaveOutcome { Saved, Conflicts, Shorter, NoBackup, Failed };

// Merges the table with levels.dat as it is now, under a write lock:
// a level changed only here is written, one changed only on disk is taken
// into ULevels, one changed on both sides as answers says (Conflicts, with
// nothing done, when a level still waits for an answer). Writes only the
// records that differ from the file, one write per run, and flushes them
// to the disk; the file is created when missing. Shorter, with nothing done
// and nothing created, when the file holds less of the table than at the
// load or the last save, or is gone, until answers allows that length: a
// level the file does not hold whole is then written from ULevels, never
// taken from the file. NoBackup, with nothing written and the reason in
// why and answers.noBackup, when the backup before the first write could
// not be made (until the operator chose backup::GoOnWithout). Failed: the
// reason in why, ULevels as before.
SaveOutcome SaveLevels(MergeAnswers& answers, std::string& why);

// ---- the edit screen (edit_screen.cpp) -------------------------------------------

void LevEdit();

}  // namespace leveledit
