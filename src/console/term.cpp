// The terminal back end (being written): for now it refuses to open.
#include "console/term.h"

namespace console::term {

bool Open(std::string* why, int*, int*) {
  if (why) *why = "the terminal back end is not built yet";
  return false;
}
void Close() {}
void Flush(Model&) {}
void WaitForKeys(Model&, std::deque<uint8_t>&) {}
void RequestRepaint() {}

}  // namespace console::term
