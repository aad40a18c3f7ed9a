// SPDX-License-Identifier: MIT
// The terminal back end: raw mode, window size, signals, waiting for input.
// Only term.cpp includes <termios.h>; the rest of the console sees this.
#pragma once

#include <deque>
#include <string>

#include "console/keydecode.h"
#include "console/model.h"

namespace console::term {

// Takes over the terminal on standard input/output; fills the size of the
// window and chooses the character set. False with a reason when either is
// not a terminal, TERM is dumb or unknown, or VANTREL_CHARSET names no set
// it knows.
bool Open(std::string* why, int* cols, int* rows);

// Restores the terminal as it was found; safe to call more than once. The
// signal handlers stay installed (the process is ending): once the terminal
// is closed, each does what the signal's default action does, and a signal
// ignored before Open is still ignored.
void Close();

// Makes the terminal show the model now: the difference between what it
// shows and the model, in one write (adopting a new window size first).
void WriteFrame(Model& m);

// Marks a frame as due: it goes out at the next WriteFrame (before every
// wait and at the end), or here once 16 ms have passed since the first due
// mark, so a long piece of work that keeps marking still shows promptly.
void MarkFrameDue(Model& m);

// Writes a frame, then waits without spinning until at least one key byte
// has been decoded into keys. Ends the process as on SIGHUP when the
// terminal is gone.
void WaitForKeys(Model& m, std::deque<Key>& keys);

// The next WriteFrame repaints the whole terminal.
void RequestRepaint();

}  // namespace console::term
