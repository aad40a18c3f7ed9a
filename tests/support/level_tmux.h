// SPDX-License-Identifier: MIT
// Steps of the built level-editor in a tmux pane, for the terminal tests:
// edit a level's description, save, quit.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/level_fixture.h"
#include "support/tmux.h"

namespace leveltmux {

using testing_support::Bytes;
using testing_support::Tmux;

using levelfix::WithDescription;

// From the menu with item 1 highlighted: edit levels, go to level k, set its
// description to text, back to the menu (item 1 still highlighted).
inline void EditDescription(Tmux& t, int k, const std::string& text) {
  ASSERT_TRUE(t.WaitForText("quit"));
  t.SendKeys({"Enter"});
  ASSERT_TRUE(t.WaitForText("Command :"));
  if (k != 1) {
    t.SendText("j");
    ASSERT_TRUE(t.WaitForText("Jump to which level?"));
    t.SendText(std::to_string(k));
    t.SendKeys({"Enter"});
    std::string number = std::to_string(k);
    ASSERT_TRUE(t.WaitForText("[" + std::string(3 - number.size(), ' ') + number + "/255]"));
  }
  t.SendText("1");
  t.SendKeys({"C-y"});
  t.SendText(text);
  t.SendKeys({"Enter"});
  ASSERT_TRUE(t.WaitForText("1] Description       :" + text));
  t.SendText("q");
  ASSERT_TRUE(t.WaitForText("edit levels"));
}

}  // namespace leveltmux
