// SPDX-License-Identifier: MIT
// What the programs send to the terminal per key, on the real output path
// (tests/support/wire.h): the screen changes of a key go out as one frame
// when the program waits again, so a key that changes nothing sends
// nothing, a typed character sends its glyph alone, and a paint starts from
// a clear instead of sending every blank cell.
#include <gtest/gtest.h>

#include <string>

#include "level-editor/program.h"
#include "protocol-editor/program.h"
#include "support/cases.h"
#include "support/board.h"
#include "support/tmux.h"
#include "support/wire.h"

namespace {

// The sessions run on a pseudo-terminal.
class Wire : public testing::Test {
  void SetUp() override {
    if (const std::string why = testing_support::NoPtyReason(); !why.empty()) GTEST_SKIP() << why;
  }
};

TEST_F(Wire, LevelEditorSendsOnlyWhatChanges) {
  testing_support::TempBoard board;
  ASSERT_TRUE(leveledit::WriteSampleFile(board.DataDir() + "levels.dat"));
  const wire::Figures f = wire::Session(leveledit::Run, "menu",
                                        {{"edit screen", "\r"},
                                         {"", "J255\r"},
                                         {"] at 255", "]"},
                                         {"", "1"},
                                         {"typed", "x"},
                                         {"Esc", "\x1b"},
                                         {"Ctrl-L", "\x0c", true},
                                         {"", "Q  "},
                                         {"quit", "\r"}});
  EXPECT_EQ(f.at("] at 255").bytes, 0u);  // the screen drawn again, the same
  EXPECT_EQ(f.at("typed").bytes, 1u);     // the cursor is there already, the colour right
  // A paint is a clear, then the cells that are not blank; leaving a field
  // the first time turns the title and values light grey (and no blank
  // around them is sent again for a colour that does not show). The start's
  // first paint also carries the INI spinner's three frames, each sent as it
  // is written (its glyph and a carriage return; too short to hide the
  // cursor).
  testing_support::ForEachCase({"menu", "edit screen", "Esc", "Ctrl-L"}, [&](const char* frame) {
    EXPECT_GT(f.at(frame).bytes, 0u);
    const size_t spinner = std::string(frame) == "menu" ? 3 * 2 : 0;
    EXPECT_LE((f.at(frame).bytes - spinner) * 5, f.at(frame).floor * 6);  // within 1.2 times the least
  });
  // The cleared screen, then the few bytes that leave the terminal as found.
  EXPECT_LE(f.at("quit").bytes, 40u);
}

TEST_F(Wire, ProtocolListPaintsFromAClear) {
  testing_support::TempBoard board;
  ASSERT_TRUE(protedit::WriteSampleFile(board.DataDir() + "protocol.dat"));
  const wire::Figures f =
      wire::Session(protedit::Run, "list", {{"Ctrl-L", "\x0c", true}, {"", "x"}, {"quit", "Q"}});
  testing_support::ForEachCase({"list", "Ctrl-L"}, [&](const char* paint) {
    EXPECT_GT(f.at(paint).bytes, 0u);
    EXPECT_LE(f.at(paint).bytes * 5, f.at(paint).floor * 6);
  });
  EXPECT_LE(f.at("quit").bytes, 32u);  // nothing changed: only the way out
}

}  // namespace
