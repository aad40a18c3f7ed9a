// SPDX-License-Identifier: MIT
// Which file system holds the board, and what follows when other machines
// use the same board over it: one whose locks never reach the other
// machines is refused for writing; one whose mount lacks the settings that
// keep every change is warned about.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace netfs {

enum class Kind {
  Local,   // a local file system: nothing to say
  Shared,  // shared by machines, locks and changes reach them all
  Warn,    // shared, but the mount lacks what keeps another machine's change seen at once
  Refuse,  // shared, and its locks stay on this machine: no write is safe
};

struct Verdict {
  Kind kind = Kind::Local;
  std::string type;  // the file system type, as mountinfo names it
  std::string why;   // for Warn and Refuse: what is wrong, in a few words
};

// One line of /proc/self/mountinfo judged by its file system type and its
// mount and superblock options.
Verdict Judge(std::string_view mountinfoLine);

// The verdict for the file system that holds the directory dir. A local
// file system costs one statfs; only a network one is looked up in
// /proc/self/mountinfo (by its device number).
Verdict Check(const std::string& dir);

// The board's check at start, for each directory it writes into (the INI's
// and the data directory): sets shfile::SharedMount when one is shared.
// False with one line in refusal when writing must be refused; with
// VANTREL_SINGLE_MACHINE=1 in the environment (the board is used from this
// machine alone) nothing is refused. A line for a mount lacking settings
// goes into warning (empty when none).
bool CheckBoard(std::initializer_list<std::string> dirs, std::string& refusal, std::string& warning);

}  // namespace netfs
