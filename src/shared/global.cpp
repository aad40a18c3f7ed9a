// SPDX-License-Identifier: MIT
// Process-wide state, the shared library start-up and the start-up
// configuration sequence.
#include "shared/global.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <vector>

#include "console/console.h"
#include "shared/ansidrv.h"
#include "shared/backup.h"
#include "shared/bbsinit.h"
#include "shared/dosini.h"
#include "shared/netfs.h"
#include "shared/shfile.h"
#include "shared/strproc.h"

namespace global {

std::string FileConfigI = kIniSuffix;  // the INI name once ConfigNames() ran
std::string MountWarning;
std::string SoftID;

TCfgRec* Cfg = nullptr;
uint8_t* User = nullptr;
TLevelRec* ULevels[kLevels + 1] = {};

bool HungUp = false;
std::string CurDir;

std::string Author;
std::string BBSRelDate;
std::string BBSCopyrDate;
uint8_t* Nodes = nullptr;
uint8_t* ModemR = nullptr;
uint8_t* MsgBase = nullptr;
uint8_t* FArea = nullptr;
uint8_t* IO = nullptr;
uint8_t* StrBuf = nullptr;
uint8_t* Mci = nullptr;
uint8_t* FxPal = nullptr;
uint8_t* FxUserPal = nullptr;
uint8_t* FxPar = nullptr;
uint8_t* NmServR = nullptr;
uint8_t* NmNodeIR = nullptr;
uint8_t* NmNodeR = nullptr;
uint8_t* TLib = nullptr;
uint8_t* TLibs = nullptr;
bool InWfc = false;
bool LocalIO = false;
bool LocalOn = false;
bool UsePMci = false;
bool UseMci = false;
int16_t FxStage = 0;
void (*Proc)() = nullptr;
uint8_t ExitLevel = 0;
uint8_t NodeNum = 0;
bool LoggedOn = false;
bool HangUp = false;
bool AllowAbort = false;
bool AllowPause = false;
bool UseStatBar = false;
int16_t CurMsgArea = 0;
int16_t CurFileArea = 0;
std::string Baud;
std::string InpBuf;
bool PageBreak = false;

void NullProc() {}

namespace {
// The identification texts are put together one character at a time, so
// that none of them is stored in the program as a text.
void Assemble(std::string& s, std::initializer_list<char> chars) {
  s.clear();
  for (char c : chars) s.push_back(c);
}
}  // namespace

void GlobalStartup() {
  Assemble(Author, {'V', 'a', 'n', 't', 'r', 'e', 'l', 'D', 'e', 'v'});
  Assemble(SoftID, {'v', 'a', 'n', 't', 'r', 'e', 'l'});
  Assemble(BBSRelDate, {'1', '2', '/', '2', '2', '/', '2', '0', '2', '6'});
  Assemble(BBSCopyrDate, {'2', '0', '2', '5', '-', '2', '6'});
  Proc = NullProc;
}

void SharedStartup() {
  GlobalStartup();
  ansidrv::AnsiReset();
  backup::NewRun();
}

void ConfigNames() {
  // The directory keeps its case: on a case-sensitive file system a
  // lower-cased path would name another directory.
  CurDir = strproc::BkSlash(false, shfile::GetCurrentPath());
  FileConfigI = (SoftID + FileConfigI).substr(0, 16);
}

namespace {
// The default data directory does not fit whole in its INI line. A cut one
// would name another directory for every program of the board, so the
// start stops here, before anything is written.
[[noreturn]] void RefuseBoardDirectory() {
  char buf[PATH_MAX];
  const std::string dir = getcwd(buf, sizeof buf) ? std::string(buf) : CurDir;
  const size_t most = strproc::kMaxLen - std::string("Data=/data/").size();
  console::Close();
  std::fprintf(stderr, "%s: %s: board directory too long for the Data line of %s (%zu characters, at most %zu)\n",
               program_invocation_short_name, strproc::Printable(dir).c_str(), FileConfigI.c_str(), dir.size(), most);
  std::exit(1);
}

// Ends the program before anything is written when dir is on a file system
// that several machines cannot write safely; keeps a warning.
void CheckMount(const std::string& dir) {
  std::string refusal, warning;
  if (!netfs::CheckBoard({dir}, refusal, warning)) {
    console::Close();
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, strproc::Printable(refusal).c_str());
    std::exit(1);
  }
  if (MountWarning.empty()) MountWarning = warning;
}
}  // namespace

void ConfigRead() {
  CheckMount(CurDir);
  // The whole configured path is kept: a cut path would name a file the
  // operator never configured.
  const std::string def = strproc::BkSlash(true, CurDir) + "data/";
  std::vector<dosini::Key> keys = {
      {"Paths", "Data", def}, {"Toggles", "directWrites", "1"}, {"Toggles", "checkSnow", "0"}};
  for (size_t i = 0; i < keys.size(); ++i) dosini::Spin();
  // One read for all three keys; only a missing one writes the file.
  const bool read = dosini::LookUpKeys(FileConfigI, keys);
  if ((!read || keys[0].value == dosini::kNotFound) && ("Data=" + def).size() > strproc::kMaxLen)
    RefuseBoardDirectory();
  if (read) dosini::DefaultMissing(FileConfigI, keys);
  else
    for (dosini::Key& k : keys) k.value = k.def;  // there but unreadable: left alone
  Cfg->DataPath.Set(keys[0].value);
  CheckMount(keys[0].value);
  Cfg->DirectWrites = dosini::IniBoolean(keys[1].value) ? 1 : 0;
  Cfg->CheckSnow = dosini::IniBoolean(keys[2].value) ? 1 : 0;
}

void ResetStartState() {
  bbsinit::KillPtr();
  FileConfigI = kIniSuffix;
  dosini::SpinCount = 0;
  MountWarning.clear();
  shfile::SharedMount = false;
}

bool DataFileName(const std::string& file, std::string& name, std::string& why) {
  name = Cfg->DataPath.Get() + file;
  if (name.size() <= shfile::kMaxName) return true;
  why = "name too long (" + std::to_string(name.size()) + " characters, at most " +
        std::to_string(shfile::kMaxName) + ")";
  return false;
}

}  // namespace global
