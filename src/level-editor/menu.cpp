// SPDX-License-Identifier: MIT
// The level editor's light-bar menu: three items at column 30, rows 6 to 8,
// in light grey, the highlighted one in white.
#include <string>
#include <vector>

#include "console/console.h"
#include "console/message.h"
#include "level-editor/program.h"
#include "shared/output.h"

namespace leveledit {

std::string Bar[4];
uint8_t Which = 1;
uint8_t Command = 0;
bool Done = false;

void FillBar() {
  Bar[1] = "     edit levels     ";
  Bar[2] = "   save levels.dat   ";
  Bar[3] = "         quit        ";
}

namespace {

void DrawItem(uint8_t item, const char* colour) {
  screen::IoGotoXY(kMenuColumn, static_cast<uint8_t>(item + 5));
  screen::IoCWrite(colour + Bar[item]);
}

}  // namespace

void ShowMenu() {
  for (uint8_t item = 1; item <= 3; ++item) DrawItem(item, "|07");
}

void Show() {
  if (Which > 3) Which = 1;
  if (Which == 0) Which = 3;
  DrawItem(Which, "|15");
}

void WhichComm() {
  bool chosen = false;
  screen::IoGotoXY(kMenuColumn, 6);
  Show();
  screen::IoUpd();
  while (!chosen) {
    // On a terminal KeyPressed waits for input, so this loop does not spin.
    if (!console::KeyPressed()) {
      screen::IoUpd();
      continue;
    }
    switch (console::ReadKey()) {
      case 13:
        Command = Which;
        chosen = true;
        break;
      case ' ': case '2': case 'P':  // also the Down arrow's scan code 80
        DrawItem(Which, "|07");
        ++Which;
        Show();
        break;
      case '8': case 'H':  // also the Up arrow's scan code 72
        DrawItem(Which, "|07");
        --Which;
        Show();
        break;
      default:
        break;
    }
    screen::IoUpd();
  }
}

namespace {

// The message under the menu, from column 1 of its row; a long one wraps.
void MessageLine(const std::string& text) {
  screen::IoTextAttr(7);
  console::WriteMessage(kMessageRow, text);
  screen::IoUpd();
}

// The next key; an extended key (0 and its scan code) counts as one.
uint8_t NextKey() {
  while (!console::KeyPressed()) screen::IoUpd();
  uint8_t key = console::ReadKey();
  if (key == 0) console::ReadKey();
  return key;
}

}  // namespace

std::string OverwriteQuestion(const std::vector<int>& levels) {
  const bool one = levels.size() == 1;
  const std::string tail = one ? " was also changed by another program: overwrite it? (y/N)"
                               : " were also changed by another program: overwrite them? (y/N)";
  const size_t width = static_cast<size_t>(2 * console::Cols() - 1);  // the two message rows
  std::string list = one ? "level " : "levels ";
  for (size_t i = 0; i < levels.size(); ++i) {
    std::string next = (i > 0 ? ", " : "") + std::to_string(levels[i]);
    // Room is kept for " and N more" while more levels follow.
    size_t room = i + 1 < levels.size() ? std::string(" and 255 more").size() : 0;
    if (i > 0 && list.size() + next.size() + room + tail.size() > width) {
      list += " and " + std::to_string(levels.size() - i) + " more";
      break;
    }
    list += next;
  }
  return list + tail;
}

void SaveCommand() {
  MergeAnswers answers;
  std::string why;
  SaveOutcome outcome;
  // Levels changed both here and by another program are asked about once;
  // the file is not held locked while the operator thinks, so the merge is
  // done again after the answer (and asks again only about a level the
  // other program changed once more).
  while ((outcome = SaveLevels(answers, why)) == SaveOutcome::Conflicts) {
    MessageLine(OverwriteQuestion(answers.open));
    uint8_t key = NextKey();
    answers.Answer(key == 'y' || key == 'Y');
  }
  if (outcome == SaveOutcome::Saved) {
    MessageLine("");
    return;
  }
  std::string name, tooLong;
  LevelsName(name, tooLong);  // the name in full, also when it is too long
  MessageLine(name + " was not saved: " + why);
}

bool QuitCommand() {
  if (!LevelsChanged()) return true;
  // Three keys must not drop an hour's edits without a word.
  MessageLine("Levels changed since the last save. Quit without saving? (y/N)");
  uint8_t key = NextKey();
  if (key == 'y' || key == 'Y') return true;
  MessageLine("");
  return false;
}

}  // namespace leveledit
