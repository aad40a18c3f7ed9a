// SPDX-License-Identifier: MIT
// Numbered backups of the board's data files: before a command changes a
// file, the file as it is then is copied to FILE.~N~ beside it (the highest
// N the newest), and only the newest few of those are kept.
#pragma once

#include <string>
#include <vector>

namespace backup {

// How many backups of a file are kept: VANTREL_BACKUPS (0 makes none), 5
// when it is unset or not a number from 0 up.
int Keep();

// The name of backup n of the file at path: "path.~n~".
std::string NameOf(const std::string& path, int n);

// The numbers of the backups beside path, lowest (oldest) first.
std::vector<int> Numbers(const std::string& path);

// Copies the file open at fd, which path names, to a new backup numbered
// one above the highest there is, with the file's permission bits, then
// removes all but the newest Keep() backups. For a command that is about
// to change the file: called under its write lock, after its change check,
// before its first write. True when the copy is made (or Keep() is 0);
// false with the reason in why, and no backup file is left then.
bool Make(int fd, const std::string& path, std::string& why);

}  // namespace backup
