// SPDX-License-Identifier: MIT
// The protocol editor: the list of protocol.dat with insert and delete, and
// the edit screen of one record. Run() is the whole program on whatever
// console is open.
#pragma once

#include <cstdint>
#include <string>

#include "protocol-editor/protocol_record.h"
#include "shared/filestate.h"
#include "shared/locks.h"
#include "shared/shfile.h"

namespace protedit {

// Runs the program: start-up, the list's key loop, shutdown. Returns the
// exit status: 0 after Q or Esc, 1 when protocol.dat cannot be opened.
int Run();

// What --help tells of the program, under its usage line.
extern const char kAbout[];

// Writes a protocol.dat holding a few common protocols (for the sample board).
bool WriteSampleFile(const std::string& path);

// ---- the program's own state ---------------------------------------------

// Everything the protocol editor keeps from one call to the next, in one
// place. E is its one instance, a static object made when the process
// starts; Run() sets it back to these first values as it begins (the tests
// run the program more than once in one process). Nothing in it needs
// freeing; its one resource, the open file F, Run() closes at its end (and
// the tests' RunKeys after a run its key script cut short). The shared records
// and variables of the board are global.h's, not these.
struct State {
  shfile::TFile F;      // protocol.dat, open from start-up to shutdown
  TProtRec ProtR = {};  // the one record buffer
  bool Display = false;  // draw the current screen again on the next pass
  uint8_t C = 0;         // the last command key read (upper-cased)
  int64_t Num = 0;       // records shown by the last listing
  int64_t Base = 0;      // the record chosen on the edit screen
  std::string Typed;     // the line typed at the edit prompt
  uint16_t Res = 0;      // bytes returned by the last record read
  // The line shown under the next listing: what a command could not do,
  // what it did after a question, or a question the operator answers at
  // once (an edit's overwrite question).
  std::string Message;
  std::string DataName;      // the path of protocol.dat
  std::string ReadOnly;      // why protocol.dat is open for reading only; empty when writable
  shfile::FileState Listed;  // protocol.dat as the last listing read it
  bool Stale = false;        // the last listing was read without its lock
  int64_t CopyFrom = 0;      // the record the copy command copies (from 1), chosen before its insert
};
extern State E;

// ---- screens and commands -------------------------------------------------

void PEDisplay();  // the list screen
void PEInsert();   // insert a default record before a typed number
void PEDelete();   // delete the record of a typed number
// Copy the record of a typed number: its exact bytes inserted before a
// second typed number, as the insert inserts (lock, change check, backup).
void PECopy();
// Choose a record and edit it on its own screen. Returns the key the list
// goes on with: 0, so that the Q or Esc that closed the edit screen does not
// also end the program.
uint8_t PEEdit();

// ---- record I/O shared by the screens (protocol_file.cpp) -----------------

// Whole-record count and the length of the partial record after them.
struct FileShape {
  int64_t count = 0;
  int64_t tail = 0;
};
// F's length as whole records and the partial one after them; false (with
// the reason) when the length cannot be had.
bool MeasureFile(FileShape& shape, std::string& why);
// The shape of a file of that many bytes.
FileShape ShapeOfLength(int64_t length);

// Reads or writes exactly n bytes of F at byte position pos; false with the
// reason in why when that cannot be done completely.
// One call each (pread, pwrite); the file position is left alone. length:
// the file's length before the write when the caller knows it (-1: asked).
bool ReadAt(int64_t pos, void* buf, int n, std::string& why);
bool WriteAt(int64_t pos, const void* buf, int n, std::string& why, int64_t length = -1);
// Up to n bytes at pos, fewer only at the end of the file (got tells).
bool ReadBlock(int64_t pos, void* buf, size_t n, size_t& got, std::string& why);

// ---- other programs on the same file (protocol_file.cpp) -----------------

// Opens protocol.dat at DataName: read and write, created empty when it is
// missing; a file the system lets us read but not write is opened for
// reading with the reason in ReadOnly. False with the reason otherwise.
bool OpenProtocolFile(std::string& why);

// Starts a command: makes F the file that DataName names now (a file put in
// its place, a restored backup, is opened instead) and takes a lock of that
// kind on it. While another program holds a conflicting lock, a line at
// the cursor's row says so until the caller draws over it. False with the
// reason when that cannot be done; nothing is locked then.
bool Begin(shfile::LockKind kind, std::string& why);
// Ends the command: releases the lock.
void End();
// True when F is still in the state of the last listing; the operator chose
// by that list, so a command acts only then.
bool AsListed();
// Flushes a change to the disk before it is called done.
bool Sync(std::string& why);

// A change whose backup could not be made (for err, the message in why):
// asks the operator, from the cursor's row with the screen as it is,
// whether to change the file without a backup. A yes holds for the rest of
// the run (backup::GoOnWithout); otherwise Message says that the command
// failed and how to work without backups.
bool GoOnWithoutBackup(const std::string& command, const std::string& why, int err);
// After a command that changed protocol.dat, once its lock is released:
// starts the on-change command (onchange::Start) and does not wait for it.
void TellChanged();
// The failures of on-change commands that ended since, under the next list.
void CollectOnChange();
// Adds a line to Message.
void AddMessage(const std::string& line);

// The lines for the operator.
std::string ChangedLine();   // the file changed since the listing; nothing was done
std::string ReadOnlyLine();  // the file is read-only; nothing changed

}  // namespace protedit
