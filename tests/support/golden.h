// SPDX-License-Identifier: MIT
// Whole-screen comparisons with stored results: the headless console's
// cells as a text layer (CP437 bytes shown as their UTF-8 glyphs) and an
// attribute layer (one letter per cell, a legend of the attributes used),
// plus the cursor. The stored files are under tests/golden/.
//
// After a deliberate change to a screen, regenerate its file in the same
// commit:  VANTREL_GOLDEN_UPDATE=1 ctest -R GoldenScreen
// (or run the golden_screen_test binary with that variable set); the
// changed tests/golden/*.txt then shows the change in `git diff`.
#pragma once

#include <string>

namespace testing_support {

// The console's screen as the stored form: the keys that led to it (as a
// printable line), the cursor, the text layer, the attribute layer and
// its legend.
std::string ScreenDump(const std::string& keys);

// Compares ScreenDump(keys) whole with tests/golden/<name>.txt (a
// gtest failure that shows both when they differ). With
// VANTREL_GOLDEN_UPDATE set, writes the file instead.
void ExpectGoldenScreen(const std::string& name, const std::string& keys);

}  // namespace testing_support
