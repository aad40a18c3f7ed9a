// Creation, defaults and release of the shared records.
#pragma once

namespace bbsinit {

void InitPtr();               // creates records 1-17, then ULevels[1..255], zero-filled
void InitVar(bool firstTime); // the defaults; the first-time form also calls InitPtr
void KillPtr();               // releases what InitPtr created, in the same order

}  // namespace bbsinit
