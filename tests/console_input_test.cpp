// SPDX-License-Identifier: MIT
// Paste and the first display of a field on the headless console, fed the
// bytes a terminal sends (PushInput): a paste goes into an open field or
// prompt as typed text and never presses Enter; elsewhere it is dropped.
// Also the size notice's wording for every small window.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "console/console.h"
#include "console/notice.h"
#include "shared/fieldedit.h"
#include "shared/global.h"
#include "shared/output.h"
#include "support/cases.h"

namespace {

std::string Pasted(const std::string& text) { return "\x1b[200~" + text + "\x1b[201~"; }

TEST(Paste, DroppedWhereSingleKeysAreCommands) {
  console::OpenHeadless();
  console::PushInput("a" + Pasted("DQ\r\x1b") + "b");
  EXPECT_EQ(console::ReadKey(), 'a');
  EXPECT_EQ(console::ReadKey(), 'b');
  console::PushInput(Pasted("xyz"));
  EXPECT_THROW(console::KeyPressed(), console::ScriptEnd);  // nothing left to read
}

TEST(Paste, TypedIntoALinePrompt) {
  console::OpenHeadless();
  console::PushInput(Pasted("12\r\n34\t\x7f" "5") + "6\r");
  EXPECT_EQ(console::ReadLn(), "123456");
  // After the prompt, pastes are commands' business again: dropped.
  console::PushInput(Pasted("7") + "8");
  EXPECT_EQ(console::ReadKey(), '8');
}

TEST(Paste, TypedIntoAFieldUpToItsLength) {
  for (auto out : {fieldedit::Output::Console, fieldedit::Output::IoLayer}) {
    console::OpenHeadless();
    output::IoInit();
    global::HungUp = false;
    std::string big;
    while (big.size() < 100 * 1024) big += "line\r\nof\ttext caf\xc3\xa9\n";
    console::PushInput(Pasted(big));
    // The paste does not end the edit: only the Enter typed after it does.
    console::PushInput("\r");
    const std::string got = fieldedit::IString(out, "ab", 5, 3, 10, 20, 7, 1);
    EXPECT_EQ(got, std::string("abline") + "oftext caf\x82" "lin");  // 20 characters
    EXPECT_EQ(console::KeysLeft(), 0u);
    console::PushInput(Pasted("x") + "y");
    EXPECT_EQ(console::ReadKey(), 'y');  // the field has closed: dropped again
  }
}

// The screen showed the whole old value; opening a narrower field must not
// leave its tail beside the window (65535 in 4 cells read as ":55355").
TEST(FieldFirstDisplay, OldValueRightOfTheWindowIsCleared) {
  const struct Case {
    std::string value;
    int width;
    std::string row;  // row 3 after the field opened, from column 1
  } cases[] = {
      {"65535", 4, "Max  :5535"},
      {std::string(40, 'a') + std::string(20, 'b') + std::string(20, 'c'), 40,
       "Max  :" + std::string(20, 'b') + std::string(20, 'c')},
      {"12", 4, "Max  :12"},
  };
  testing_support::ForEachCase(cases, &Case::value, [&](const Case& c) {
    console::OpenHeadless();
    output::IoInit();
    console::GotoXY(1, 3);
    console::Write("Max  :" + c.value);  // as the edit screens show a value
    console::PushKeys("\x1b");
    fieldedit::IString(fieldedit::Output::Console, c.value, 7, 3, static_cast<uint8_t>(c.width), 80, 7, 1);
    EXPECT_EQ(console::RowText(3), c.row);
  });
}

TEST(SizeNotice, FitsEveryWindowFrom10x3) {
  for (int cols = 10; cols < 80; ++cols) {
    for (int rows = 3; rows < 24; ++rows) {
      const auto lines = console::NoticeLines(cols, rows);
      ASSERT_LE(lines.size(), static_cast<size_t>(rows)) << cols << "x" << rows;
      std::string all;
      for (const std::string& l : lines) {
        ASSERT_LE(l.size(), static_cast<size_t>(cols)) << cols << "x" << rows;
        all += l + " ";
      }
      // The need, the size now, and the keys: whole words, nothing cut.
      EXPECT_NE(all.find("80x24"), std::string::npos) << all;
      EXPECT_NE(all.find(std::to_string(cols) + "x" + std::to_string(rows)), std::string::npos) << all;
      EXPECT_TRUE(all.find("Q or Esc") != std::string::npos || all.find("Q/Esc") != std::string::npos) << all;
    }
  }
}

}  // namespace
