// SPDX-License-Identifier: MIT
// The program-wide fatal exit.
#include "shared/fatal.h"

#include <cstdio>
#include <cstdlib>

#include "console/console.h"

namespace fatal {

void RunTimeError(int16_t code, const char* place) {
  // Restore the terminal first, so that the message is readable.
  console::Close();
  std::fflush(stdout);
  std::printf("Run time error  %d at %s\n", code, place);
  std::fflush(stdout);
  std::exit(code);
}

}  // namespace fatal
