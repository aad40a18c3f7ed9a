// SPDX-License-Identifier: MIT
// Numbered backups of the board's data files: before a command changes a
// file, the file as it is then is copied to FILE.~N~ beside it (the highest
// N the newest), and only the newest few of those are kept.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace backup {

// How many backups of a file are kept: VANTREL_BACKUPS (0 makes none), 5
// when it is unset or not a number from 0 up.
int Keep();

// The name of backup n of the file at path: "path.~n~".
std::string NameOf(const std::string& path, int64_t n);

// A name beside path that reads as a backup of it ("path.~N~", N of any
// number of digits, no leading zero).
struct Entry {
  int64_t n = 0;        // 0 when the number has more digits than kept here
  std::string name;     // the backup's path
  std::string skipped;  // why it is taken as no backup; empty when it is one
  ino_t ino = 0;
};

// Every name that reads as a backup of path, lowest number first. A backup
// is a regular file, no symbolic link, owned by the data file's owner (the
// directory's when the file is missing), or by root with one name only;
// every other entry says why it is skipped. Backups are never read through
// a link nor from another user's file: they could hold anything.
std::vector<Entry> List(const std::string& path);

// The numbers of the backups beside path (the entries not skipped), lowest
// (oldest) first.
std::vector<int64_t> Numbers(const std::string& path);

// Opens backup n of path for reading, never through a link, and checks it
// as List does (on the open file, so nothing can be swapped in meanwhile).
// The descriptor, or -1 with the reason in why.
int Open(const std::string& path, int64_t n, std::string& why);

// Copies the file open at fd, which path names, to a new backup numbered
// one above the highest name there is, with the file's permission bits,
// owner and group (where the process may give them). The copy is made
// under no backup name (an unnamed file, or path.~new~ where the file
// system has none), flushed, and then linked to its number, so a backup
// name never holds part of a copy. Then the oldest backups are removed
// until Keep() remain; when the disk has no room for the copy, those that
// it would make too many go first and the copy is tried again. The first
// backup this run made of path is not among those removed (unless Keep()
// is 1), so a run can always be undone as a whole.
//
// For a command that is about to change the file: called under its write
// lock (which is also what makes path.~new~ free to take: a leftover of a
// killed run is removed), after its change check, before its first write.
// True when the copy is made, when none is needed (Keep() is 0, an empty
// file), or when it failed after the operator chose GoOnWithout(); false
// with the reason in why (and the errno in *err), no backup file left.
bool Make(int fd, const std::string& path, std::string& why, int* err = nullptr);

// The operator's question when Make failed with err, for the file at path:
// "cannot back up protocol.dat (Permission denied): change it without a
// backup? (y/N)".
std::string Question(const std::string& path, int err);
// What a command says when the operator answered no: why, and how to work
// without backups.
std::string Refused(const std::string& why);

// The operator's yes: for the rest of this run a backup that cannot be made
// no longer stops a change.
void GoOnWithout();

// A new run of a program: forgets the run's first backups and the answer
// of GoOnWithout.
void NewRun();

}  // namespace backup
