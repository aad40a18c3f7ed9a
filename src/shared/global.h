// SPDX-License-Identifier: MIT
// Process-wide state shared by the board's programs: the identification
// strings, the shared records, the flags of the current call.
#pragma once

#include <cstdint>
#include <string>

#include "shared/record.h"

struct TLevelRec;  // the level record (level editor)

namespace global {

// The configuration record; only DataPath and the two toggles are used here.
// DataPath holds the whole configured path (up to 255 characters).
struct TCfgRec {
  Str<255> DataPath;
  uint8_t DirectWrites;
  uint8_t CheckSnow;
  uint8_t rest[671 - 258];
};
static_assert(sizeof(TCfgRec) == 671);

constexpr int kUserRecSize = 555;
constexpr int kLevelRecSize = 88;
constexpr int kLevels = 255;

// The INI file's name and its stem (GlobalStartup() fills the identification
// strings one character at a time). FileConfigI (capacity 16) holds only the
// name's suffix, kIniSuffix, until ConfigNames() puts SoftID before it:
// "vantrel.ini", the INI file in the current directory.
constexpr char kIniSuffix[] = ".ini";
extern std::string FileConfigI;
extern std::string SoftID;  // 7 characters, the stem of the INI file name

// Shared records, created zero-filled and released by bbsinit: the protocol
// editor's InitPtr/KillPtr make them all, the level editor makes only Cfg
// and ULevels (InitCfg, InitLevels).
extern TCfgRec* Cfg;
extern uint8_t* User;
extern TLevelRec* ULevels[kLevels + 1];  // entries 1..255; [0] unused

extern bool HungUp;         // read by the field line editor
extern std::string CurDir;  // capacity 255; the default data directory is made from it

// Set (by start-up, InitPtr, InitVar, the field editor) and never read by these programs.
extern std::string Author;        // 10 characters
extern std::string BBSRelDate;    // 10 characters
extern std::string BBSCopyrDate;  // 7 characters
extern uint8_t* Nodes;
extern uint8_t* ModemR;
extern uint8_t* MsgBase;
extern uint8_t* FArea;
extern uint8_t* IO;  // six one-byte flags
extern uint8_t* StrBuf;
extern uint8_t* Mci;
extern uint8_t* FxPal;
extern uint8_t* FxUserPal;
extern uint8_t* FxPar;
extern uint8_t* NmServR;
extern uint8_t* NmNodeIR;
extern uint8_t* NmNodeR;
extern uint8_t* TLib;
extern uint8_t* TLibs;
extern bool InWfc;
extern bool LocalIO;
extern bool LocalOn;
extern bool UsePMci;
extern bool UseMci;
extern int16_t FxStage;
extern void (*Proc)();
extern uint8_t ExitLevel;
extern uint8_t NodeNum;
extern bool LoggedOn;
extern bool HangUp;
extern bool AllowAbort;
extern bool AllowPause;
extern bool UseStatBar;
extern int16_t CurMsgArea;
extern int16_t CurFileArea;
extern std::string Baud;
extern std::string InpBuf;
extern bool PageBreak;

// Shared library start-up: GLOBAL (identification strings, Proc), then
// ANSIDRV (AnsiReset). Each program calls it first.
void SharedStartup();

// Fills the identification strings and sets Proc := NullProc.
void GlobalStartup();

void NullProc();

// The start-up configuration sequence: steps 1-2 (CurDir, FileConfigI) and
// steps 3-5 (DataPath, DirectWrites, CheckSnow from the INI file; Cfg must
// exist by then).
// ConfigRead first checks the file systems of the board's directory (before
// the INI is written) and of the data directory: on one whose locks do not
// reach other machines the program ends there with one line on standard
// error (netfs::CheckBoard); a mount lacking settings leaves its line in
// MountWarning for the program's first screen.
void ConfigNames();
void ConfigRead();
extern std::string MountWarning;

// Puts back the start-up state of a new process, for running a program more
// than once in one process (the tests): releases the shared records a run
// left behind, gives FileConfigI its first value again (kIniSuffix, from
// which ConfigNames() forms the INI name) and sets the INI spinner back to
// its first frame.
void ResetStartState();

// The name of the data file `file` in DataPath. False, with the reason in
// why, when the joined name is longer than a file name may be: it is
// refused, never cut, since a cut name is another file.
bool DataFileName(const std::string& file, std::string& name, std::string& why);

}  // namespace global
