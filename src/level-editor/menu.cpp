// SPDX-License-Identifier: MIT
// The level editor's light-bar menu: three items at column 30, rows 6 to 8,
// in light grey, the highlighted one in white.
#include <string>
#include <vector>

#include "console/console.h"
#include "console/message.h"
#include "level-editor/program.h"
#include "shared/backup.h"
#include "shared/editor.h"
#include "shared/onchange.h"
#include "shared/output.h"

namespace leveledit {

void FillBar() {
  E.Bar[1] = "     edit levels     ";
  E.Bar[2] = "   save levels.dat   ";
  E.Bar[3] = "         quit        ";
}

namespace {

void DrawItem(uint8_t item, const char* colour) {
  output::IoGotoXY(kMenuColumn, static_cast<uint8_t>(item + 5));
  output::IoCWrite(colour + E.Bar[item]);
}

}  // namespace

void ShowMenu() {
  for (uint8_t item = 1; item <= 3; ++item) DrawItem(item, "|07");
}

void Show() {
  if (E.Which > 3) E.Which = 1;
  if (E.Which == 0) E.Which = 3;
  DrawItem(E.Which, "|15");
  // Without colours white and grey look alike: the chosen item gets a
  // background, which shows as reverse video; white on black stays the
  // colour in effect, as with colours.
  if (console::Monochrome()) {
    output::IoTextAttr(0x7F);
    DrawItem(E.Which, "");
    output::IoTextAttr(15);
  }
}

namespace {

void MessageLine(const std::string& text);

void Help() {
  editor::ShowHelp("menu", {{"Space, 2, P, Down", "move the highlight down"},
                            {"8, H, Up", "move the highlight up"},
                            {"Enter", "choose the highlighted item"},
                            {"F1", "this help"}});
}

}  // namespace

void WhichComm() {
  bool chosen = false;
  output::IoGotoXY(kMenuColumn, 6);
  Show();
  output::IoUpd();
  while (!chosen) {
    // ReadKey waits for input without spinning.
    const uint8_t key = console::ReadKey();
    if (std::string failed = onchange::Collect(); !failed.empty()) MessageLine(failed);
    if (editor::IsHelpKey(key)) Help();
    switch (key) {
      case 13:
        E.Command = E.Which;
        chosen = true;
        break;
      case ' ': case '2': case 'P':  // also the Down arrow's scan code 80
        DrawItem(E.Which, "|07");
        ++E.Which;
        Show();
        break;
      case '8': case 'H':  // also the Up arrow's scan code 72
        DrawItem(E.Which, "|07");
        --E.Which;
        Show();
        break;
      default:
        break;
    }
    output::IoUpd();
  }
}

namespace {

// The message under the menu, from column 1 of its row; a long one wraps.
void MessageLine(const std::string& text) {
  output::IoTextAttr(7);
  console::WriteMessage(kMessageRow, text);
  output::IoUpd();
}

// One try of the save, with the cursor on the message row meanwhile, where
// a wait for another program's lock says what it waits for.
SaveOutcome TrySave(MergeAnswers& answers, std::string& why) {
  const int x = console::WhereX(), y = console::WhereY();
  output::IoTextAttr(7);
  console::GotoXY(1, kMessageRow);
  const SaveOutcome outcome = SaveLevels(answers, why);
  console::GotoXY(x, y);
  return outcome;
}

// The next key; an extended key (0 and its scan code) counts as one.
uint8_t NextKey() {
  uint8_t key = console::ReadKey();
  if (key == 0) console::ReadKey();
  return key;
}

}  // namespace

std::string OverwriteQuestion(const std::vector<int>& levels) {
  const bool one = levels.size() == 1;
  const std::string tail = one ? " was also changed by another program: overwrite it? (y/N)"
                               : " were also changed by another program: overwrite them? (y/N)";
  // The first n levels by number, and how many more.
  auto question = [&](size_t n) {
    std::string text = one ? "level " : "levels ";
    for (size_t i = 0; i < n; ++i) text += (i > 0 ? ", " : "") + std::to_string(levels[i]);
    if (n < levels.size()) text += " and " + std::to_string(levels.size() - n) + " more";
    return text + tail;
  };
  // As many as leave the question on the two message rows, as it wraps there.
  size_t n = levels.size();
  while (n > 1 && console::MessageRows(question(n)) > 2) --n;
  return question(n);
}

std::string ShorterQuestion(int64_t length) {
  return "levels.dat now holds " + std::to_string(length / kRecSize) + " of " + std::to_string(kLevels) +
         " levels (cut short, moved away or replaced by another program): write the whole table? (y/N)";
}

namespace {

// The full name of levels.dat for a message, also when it is too long.
std::string FullName() {
  std::string name, tooLong;
  LevelsName(name, tooLong);
  return name;
}

}  // namespace

void SaveCommand() {
  MergeAnswers answers;
  std::string why;
  SaveOutcome outcome;
  // Levels changed both here and by another program are asked about once;
  // the file is not held locked while the operator thinks, so the merge is
  // done again after the answer (and asks again only about a level the
  // other program changed once more). A file that lost levels since the
  // load is asked about first: only y writes the table over it.
  // A backup that cannot be made is asked about too: y saves without it
  // (and without asking again in this run).
  while ((outcome = TrySave(answers, why)) == SaveOutcome::Conflicts || outcome == SaveOutcome::Shorter ||
         outcome == SaveOutcome::NoBackup) {
    if (outcome == SaveOutcome::NoBackup) {
      MessageLine(backup::Question(FullName(), answers.noBackup));
      uint8_t key = NextKey();
      if (key != 'y' && key != 'Y') {
        MessageLine(FullName() + " was not saved: " + backup::Refused(why));
        return;
      }
      backup::GoOnWithout();
      continue;
    }
    if (outcome == SaveOutcome::Shorter) {
      MessageLine(ShorterQuestion(answers.shorter));
      uint8_t key = NextKey();
      if (key != 'y' && key != 'Y') {
        MessageLine(FullName() + " was not saved: nothing written");
        return;
      }
      answers.allowShorter = answers.shorter;
      continue;
    }
    MessageLine(OverwriteQuestion(answers.open));
    uint8_t key = NextKey();
    answers.Answer(key == 'y' || key == 'Y');
  }
  std::string line = outcome == SaveOutcome::Saved ? "" : FullName() + " was not saved: " + why;
  // The file is closed (its lock released) once SaveLevels returns.
  std::string notStarted;
  if (answers.wrote && !onchange::Start(FullName(), notStarted)) line += (line.empty() ? "" : "; ") + notStarted;
  MessageLine(line);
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
