// SPDX-License-Identifier: MIT
// The ten screens and prompts of both programs, and the F1 help box of
// each screen, compared whole with their stored results in tests/golden/
// (text, attributes, cursor), so layout drift anywhere on a screen shows. After a deliberate change to a screen:
//   VANTREL_GOLDEN_UPDATE=1 ctest -R GoldenScreen
// rewrites the files; commit them with the change.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/cases.h"
#include "support/golden.h"
#include "support/level_fixture.h"
#include "support/protocol_fixture.h"

namespace {

using namespace std::string_literals;

struct Screen {
  const char* name;
  std::string keys;
};

TEST(GoldenScreen, ProtocolEditor) {
  const std::vector<Screen> screens = {
      {"protocol_list", ""},
      {"protocol_insert_prompt", "i"},
      {"protocol_delete_prompt", "d"},
      {"protocol_edit_prompt", "e"},
      {"protocol_edit_screen", "e2\r"},
  };
  // The third name holds bytes shown through the glyph table.
  std::vector<protedit::TProtRec> recs = protofix::Samples(3);
  recs[2].Name.Set("Proto 3 \x01\xb0\x7f");
  testing_support::ForEachCase(screens, [&](const Screen& s) {
    protofix::Board b(protofix::Join(recs));
    EXPECT_EQ(protofix::RunKeys(s.keys), protofix::kKeysUsedUp);
    ASSERT_NO_FATAL_FAILURE(testing_support::ExpectGoldenScreen(s.name, s.keys));
  });
}

TEST(GoldenScreen, LevelEditor) {
  const std::vector<Screen> screens = {
      {"level_menu", ""},
      {"level_edit_screen", "\r]"},
      {"level_field_open", "\r2"},
      {"level_jump_prompt", "\rj"},
      {"level_quit_question", "\r1\x19xyz\r\x1b" "22\r"},
  };
  testing_support::ForEachCase(screens, [&](const Screen& s) {
    levelfix::Board b(levelfix::NamedTable());
    EXPECT_EQ(levelfix::RunKeys(s.keys), levelfix::kKeysUsedUp);
    ASSERT_NO_FATAL_FAILURE(testing_support::ExpectGoldenScreen(s.name, s.keys));
  });
}

// F1 on each screen and in a field: the help box over the screen (a golden
// screen of its own); any key then closes it, does nothing else, and leaves
// the screen (the golden screen from before F1) and the data file as they were.
TEST(GoldenScreen, HelpBoxOnEveryScreenUntilAnyKey) {
  std::vector<protedit::TProtRec> recs = protofix::Samples(3);
  recs[2].Name.Set("Proto 3 \x01\xb0\x7f");
  const testing_support::Bytes protocols = protofix::Join(recs), levels = levelfix::NamedTable();
  // A run of one program on a fresh board: the data file afterwards.
  auto protocolRun = [&](const std::string& keys) {
    protofix::Board b(protocols);
    EXPECT_EQ(protofix::RunKeys(keys), protofix::kKeysUsedUp);
    return b.File();
  };
  auto levelRun = [&](const std::string& keys) {
    levelfix::Board b(levels);
    EXPECT_EQ(levelfix::RunKeys(keys), levelfix::kKeysUsedUp);
    return b.File();
  };
  struct Help {
    const char* screen;  // the golden screen before F1
    const char* help;    // the golden screen of its help box
    std::string keys;    // to the screen
    bool level;
  };
  const std::vector<Help> helps = {
      {"protocol_list", "protocol_list_help", "", false},
      {"protocol_edit_screen", "protocol_edit_screen_help", "e2\r", false},
      {"level_menu", "level_menu_help", "", true},
      {"level_edit_screen", "level_edit_screen_help", "\r]", true},
      {"level_field_open", "level_field_help", "\r2", true},
  };
  const std::string f1 = "\0;"s;
  testing_support::ForEachCase(helps, &Help::help, [&](const Help& h) {
    auto run = [&](const std::string& keys) { return h.level ? levelRun(keys) : protocolRun(keys); };
    run(h.keys + f1);
    ASSERT_NO_FATAL_FAILURE(testing_support::ExpectGoldenScreen(h.help, h.keys + f1));
    // Keys that would act on the screen: quit, leave, Delete, Enter, F1.
    for (const std::string& close : {"q"s, "\x1b"s, "\0S"s, "\r"s, f1}) {
      SCOPED_TRACE(testing_support::ScreenDump(close).substr(0, 40));
      EXPECT_EQ(run(h.keys + f1 + close), h.level ? levels : protocols);
      ASSERT_NO_FATAL_FAILURE(testing_support::ExpectGoldenScreen(h.screen, h.keys));
    }
  });
}

}  // namespace
