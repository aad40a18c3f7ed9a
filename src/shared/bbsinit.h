// SPDX-License-Identifier: MIT
// Creation, defaults and release of the shared records. A record is
// created zero-filled, in the place of one an earlier run in the same
// process left behind.
#pragma once

namespace bbsinit {

void InitPtr();               // creates records 1-17, then ULevels[1..255]
void InitVar(bool firstTime); // the defaults; the first-time form also calls InitPtr
void KillPtr();               // releases every record that exists, in InitPtr's order

// The only records of the level editor, created at two moments of its
// start-up; KillPtr releases them.
void InitCfg();     // Cfg
void InitLevels();  // ULevels[1..255]

}  // namespace bbsinit
