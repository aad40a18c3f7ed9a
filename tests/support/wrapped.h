// SPDX-License-Identifier: MIT
// Reading back a message that console::WriteMessage wrapped onto several
// rows of a screen.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

// Joins rows, from the first up to the first empty one, into the one line
// they show: directly after a row of `width` characters (a word went on),
// else with the blank the row broke at. Width is the screen's less one.
inline std::string JoinWrapped(const std::vector<std::string>& rows, size_t width) {
  std::string all;
  for (size_t i = 0; i < rows.size() && !rows[i].empty(); ++i) {
    if (i > 0 && rows[i - 1].size() != width) all += ' ';
    all += rows[i];
  }
  return all;
}

}  // namespace testing_support
