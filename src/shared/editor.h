// SPDX-License-Identifier: MIT
// What the two full-screen editors share around their screens: the start
// and the end of main(), and the command key of a screen's key loop.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace editor {

// Answers -h, --help (the usage line, about, the options and the man page)
// and --version (see cmdline); refuses any other argument but --board DIR
// (a one-line message on standard error, status 2); goes into the board
// directory of --board or VANTREL_BOARD; then takes over the terminal and
// ignores SIGXFSZ. Returns the exit status when the program must end now
// (an answered option, a usage error, a board directory that is none, or
// no usable terminal: a one-line message on standard error, status 1); -1
// when the program is to run.
int Start(int argc, char** argv, const char* program, const char* about);

// Gives the terminal back; returns status, the program's exit status.
int Finish(int status);

// The key a command screen acts on: the next key upper-cased (a-z only),
// waited for. A cursor key's leading 0 is a key of its own, its scan code
// comes next.
uint8_t CommandKey();

// Esc and Q leave a command screen.
bool IsLeaveKey(uint8_t key);

// F1 on a command screen: its scan code (keys::kF1, ';') read right after
// the 0 that led it (console::ReadKeyWasScanCode). A typed ';' is no help key.
bool IsHelpKey(uint8_t key);

// One row of a help box: the keys, and what they do.
struct HelpRow {
  const char* keys;
  const char* what;
};
// Shows a box over the screen, in the colour in effect, listing a screen's
// keys under its title; the next key (an extended key counts as one) closes
// it and puts back the cells under it, the cursor and the colour, so the
// screen is as it was. That key does nothing else.
void ShowHelp(const char* title, std::initializer_list<HelpRow> rows);

}  // namespace editor
