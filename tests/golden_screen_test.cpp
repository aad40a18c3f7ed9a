// SPDX-License-Identifier: MIT
// The ten screens and prompts of both programs compared whole with their
// stored results in tests/golden/ (text, attributes, cursor), so layout
// drift anywhere on a screen shows. After a deliberate change to a screen:
//   VANTREL_GOLDEN_UPDATE=1 ctest -R GoldenScreen
// rewrites the files; commit them with the change.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "level_fixture.h"
#include "protocol_fixture.h"
#include "support/golden.h"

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
  for (const Screen& s : screens) {
    SCOPED_TRACE(s.name);
    protofix::Board b(protofix::Join(recs));
    EXPECT_EQ(protofix::RunKeys(s.keys), protofix::kKeysUsedUp);
    testing_support::ExpectGoldenScreen(s.name, s.keys);
  }
}

TEST(GoldenScreen, LevelEditor) {
  const std::vector<Screen> screens = {
      {"level_menu", ""},
      {"level_edit_screen", "\r]"},
      {"level_field_open", "\r2"},
      {"level_jump_prompt", "\rj"},
      {"level_quit_question", "\r1\x19xyz\r\x1b" "22\r"},
  };
  for (const Screen& s : screens) {
    SCOPED_TRACE(s.name);
    levelfix::Board b(levelfix::NamedTable());
    EXPECT_EQ(levelfix::RunKeys(s.keys), levelfix::kKeysUsedUp);
    testing_support::ExpectGoldenScreen(s.name, s.keys);
  }
}

}  // namespace
