// SPDX-License-Identifier: MIT
// The notice shown instead of the screens in a window too small for them.
#pragma once

#include <string>
#include <vector>

namespace console {

// Its lines for a window of termCols x termRows: the longest wording that
// fits without cutting a word, down to 10x3; it names the size needed, the
// size now and the keys that still work.
std::vector<std::string> NoticeLines(int termCols, int termRows);

}  // namespace console
