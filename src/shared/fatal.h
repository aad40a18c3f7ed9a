// SPDX-License-Identifier: MIT
// The program-wide fatal exit.
#pragma once

#include <cstdint>

namespace fatal {

// The fatal run-time error: restores the terminal, writes
// "Run time error  <code> at <place>" to standard output and exits with code.
[[noreturn]] void RunTimeError(int16_t code, const char* place);

}  // namespace fatal
