// The protocol editor: the list of protocol.dat with insert and delete, and
// the edit screen of one record. Run() is the whole program on whatever
// console is open.
#pragma once

#include <cstdint>
#include <string>

#include "protocol-editor/protrec.h"
#include "shared/shfile.h"

namespace protedit {

// Runs the program: start-up, the list's key loop, shutdown. Returns the
// exit status: 0 after Q or Esc, 1 when protocol.dat cannot be opened.
int Run();

// Writes a protocol.dat holding a few common protocols (for the sample board).
bool WriteSampleFile(const std::string& path);

// ---- program-wide state, one instance for the whole run -------------------

extern shfile::TFile F;      // protocol.dat, open from start-up to shutdown
extern TProtRec ProtR;       // the one record buffer
extern bool Display;         // draw the current screen again on the next pass
extern uint8_t C;            // the last key, 0 when none was waiting
extern int64_t Num;          // records shown by the last listing
extern int64_t Base;         // the record chosen on the edit screen
extern std::string Str;      // the line typed at the edit prompt
extern uint16_t Res;         // bytes returned by the last record read
extern std::string Failure;  // what a command could not do; shown under the next listing

// ---- screens and commands -------------------------------------------------

void PEDisplay();  // the list screen
void PEInsert();   // insert a default record before a typed number
void PEDelete();   // delete the record of a typed number
void PEEdit();     // choose a record and edit it on its own screen

// ---- helpers shared by the screens ----------------------------------------

// The key upper-cased (a-z only).
uint8_t UpKey(uint8_t key);

// Whole-record count and the length of the partial record after them.
struct FileShape {
  int64_t count = 0;
  int64_t tail = 0;
};
// False (with the reason) when the length cannot be had.
bool Shape(FileShape& shape, std::string& why);

// Reads or writes exactly n bytes of F at byte position pos; false with the
// reason in why when that cannot be done completely.
bool ReadAt(int64_t pos, void* buf, int n, std::string& why);
bool WriteAt(int64_t pos, const void* buf, int n, std::string& why);

}  // namespace protedit
