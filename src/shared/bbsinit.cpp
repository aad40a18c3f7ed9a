// SPDX-License-Identifier: MIT
// Creation, defaults and release of the shared records.
#include "shared/bbsinit.h"

#include <cstdint>
#include <cstdlib>

#include "console/console.h"
#include "shared/global.h"
#include "shared/paths.h"
#include "shared/strproc.h"

namespace bbsinit {

namespace {

// Holds the address of the global pointer, not its value, so Create can store a new record there
// and KillPtr can set it to null.
struct Block {
  void** ref;
  size_t size;
};

// The shared records 1-17 in creation (and release) order; Cfg first,
// which InitCfg also creates alone.
const Block kBlocks[] = {
    {reinterpret_cast<void**>(&global::Cfg), sizeof(global::TCfgRec)},
    {reinterpret_cast<void**>(&global::Nodes), 104},
    {reinterpret_cast<void**>(&global::ModemR), 906},
    {reinterpret_cast<void**>(&global::MsgBase), 688},
    {reinterpret_cast<void**>(&global::FArea), 204},
    {reinterpret_cast<void**>(&global::User), global::kUserRecSize},
    {reinterpret_cast<void**>(&global::IO), 6},
    {reinterpret_cast<void**>(&global::StrBuf), 14848},
    {reinterpret_cast<void**>(&global::Mci), 3030},
    {reinterpret_cast<void**>(&global::FxPal), 5120},
    {reinterpret_cast<void**>(&global::FxUserPal), 3072},
    {reinterpret_cast<void**>(&global::FxPar), 4096},
    {reinterpret_cast<void**>(&global::NmServR), 1545},
    {reinterpret_cast<void**>(&global::NmNodeIR), 1033},
    {reinterpret_cast<void**>(&global::NmNodeR), 260},
    {reinterpret_cast<void**>(&global::TLib), 5175},
    {reinterpret_cast<void**>(&global::TLibs), 131},
};

// Never returns null, so callers store the result unchecked.
void* Zeroed(size_t size) {
  void* p = std::calloc(1, size);
  if (!p) std::abort();  // out of memory at start-up: nothing sensible to do
  return p;
}

// Freeing first lets a repeated call replace a record instead of leaking it; free accepts a null
// pointer. Other copies of the old pointer dangle afterwards.
void Create(const Block& b) {
  std::free(*b.ref);
  *b.ref = Zeroed(b.size);
}

}  // namespace

// Contents are lost: a Cfg filled after InitCfg is all zeros again after this call.
void InitPtr() {
  for (const Block& b : kBlocks) Create(b);
  InitLevels();
}

void InitCfg() { Create(kBlocks[0]); }

// The 255 level records in one zeroed block (one allocation, not 255):
// ULevels[k] points at record k of it, ULevels[1] at the block itself.
void InitLevels() {
  std::free(global::ULevels[1]);
  auto* block = static_cast<uint8_t*>(Zeroed(static_cast<size_t>(global::kLevels) * global::kLevelRecSize));
  for (int k = 1; k <= global::kLevels; ++k)
    global::ULevels[k] = reinterpret_cast<TLevelRec*>(block + static_cast<size_t>(k - 1) * global::kLevelRecSize);
}

void KillPtr() {
  for (const Block& b : kBlocks) {
    std::free(*b.ref);
    *b.ref = nullptr;
  }
  std::free(global::ULevels[1]);  // the block of all 255
  for (int k = 1; k <= global::kLevels; ++k) global::ULevels[k] = nullptr;
}

// With firstTime false the records and NodeNum keep their values, but IO must already exist, since
// it is written through below.
void InitVar(bool firstTime) {
  using namespace global;
  if (firstTime) {
    console::WriteLn("initializing variables");
    CurDir = strproc::BkSlash(false, shfile::GetCurrentPath());
    InitPtr();
    // Break checking and direct video output have no meaning on this console.
    ExitLevel = 0;
    NodeNum = 1;
    LocalIO = false;
    LocalOn = false;
    Baud.clear();
  }
  // From here on both forms run, resetting the session's flags and areas.
  InpBuf.clear();
  PageBreak = true;
  for (int i = 0; i <= 3; ++i) IO[i] = 1;
  IO[4] = 0;
  LoggedOn = HangUp = HungUp = UseMci = false;
  UsePMci = AllowAbort = AllowPause = true;
  UseStatBar = false;
  CurMsgArea = 1;
  CurFileArea = 1;
}

}  // namespace bbsinit
