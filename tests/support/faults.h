// SPDX-License-Identifier: MIT
// A fault injector on the file layer's system-call table (shfile::Sys): it
// counts the calls of one kind (pread and pwrite count as read and write,
// copy_file_range as a write, lstat and statx as a stat) and gives the Nth of them a fault: an error,
// a short transfer, an interruption, or a write that stops part way as a
// full disk or a file-size limit makes it stop.
//
//   faults::Arm({faults::Call::Write, faults::Kind::Fail, ENOSPC}, 3);
//   ... run the code under test ...
//   bool hit = faults::Injected() > 0;  // false: fewer than 3 writes ran
//   faults::Clear();                     // the real calls again
//
// A window limits the fault to one command of a key script: calls count,
// and the fault lasts, only while console::KeysLeft() equals the given
// number, so a script can repeat the command once the fault is gone.
#pragma once

#include <cstddef>

namespace faults {

// Stat counts stat, lstat and statx (a file's status); Rename counts rename and
// renameat2; Link is linkat; Readlink is the step that follows a symbolic
// link.
enum class Call { Open, Read, Write, Ftruncate, Fsync, Close, Rename, Fchmod, Fchown, Fstat, Lock, Flock,
                  Unlink, Link, Stat, Readlink };

enum class Kind {
  Fail,       // the Nth call and every later one fail with err, doing nothing
  Once,       // only the Nth call fails with err
  Short,      // the Nth read or write moves about half of the bytes
  Interrupt,  // the Nth call fails with EINTR, doing nothing
  // The Nth write stops where the file may no longer grow: a write that
  // extends the file moves the bytes inside it and half of the rest and
  // returns that count; a write inside the file fails. Every later write
  // fails with err.
  Limit,
  // The Nth write stops part way, as a buffered write stops: at a page
  // boundary of the file (4 KiB), the one nearest its middle, returning
  // that count; a write within one page moves nothing and fails with err.
  // The call after it (the rest of the same block) fails with err, once.
  // A read gets about half of its bytes.
  Torn,
};

struct Fault {
  Call call;
  Kind kind;
  int err;  // the errno of a failure (unused by Short and Interrupt)
  // The file system has no renameat2 flags (as FUSE): every renameat2 with
  // a flag fails with EINVAL, uncounted, while the fault is armed.
  bool noRenameFlags = false;
};

constexpr long kAlways = -1;

// Installs the injector: the nth call (from 1) of f.call, counted from now,
// gets the fault. With keysLeft >= 0, calls count and the fault lasts only
// while console::KeysLeft() == keysLeft.
void Arm(const Fault& f, int nth, long keysLeft = kAlways);
// Restores the real calls.
void Clear();

int Counted();   // calls of the armed kind counted so far
int Injected();  // of those, the ones that got the fault

// A short name of a call kind, for messages.
const char* Name(Call call);

}  // namespace faults
