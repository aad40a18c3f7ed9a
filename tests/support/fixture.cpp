// SPDX-License-Identifier: MIT
// Runs of a whole program on the headless console (see fixture.h).
#include "support/fixture.h"

#include "shared/global.h"

namespace testing_support {

// Runs a program's entry function against scripted keys and reads back the screen it leaves. Start
// state is reset and the headless console opened before the keys are pushed; running out of keys
// ends the run with kKeysUsedUp.
int RunKeys(int (*program)(), std::string_view keys) {
  global::ResetStartState();
  console::OpenHeadless();
  console::PushKeys(keys);
  try {
    return program();
  } catch (const console::ScriptEnd&) {
    return kKeysUsedUp;
  }
}

std::vector<std::string> ScreenRows() {
  std::vector<std::string> rows;
  for (int y = 1; y <= console::Rows(); ++y) rows.push_back(console::RowText(y));
  return rows;
}

std::string ScreenText() {
  std::string all;
  for (const std::string& row : ScreenRows()) all += row + "\n";
  return all;
}

std::string TextFrom(int x, int y) {
  std::string row = console::RowText(y);
  // Columns count from 1; a start beyond the row's end gives empty text, where substr could throw.
  return row.size() < static_cast<size_t>(x) ? std::string() : row.substr(static_cast<size_t>(x - 1));
}

Cells ScreenCells() {
  Cells s;
  // Row by row: with 80 columns, the cell at x 3, y 2 has index 82.
  for (int y = 1; y <= console::Rows(); ++y)
    for (int x = 1; x <= console::Cols(); ++x) s.cells.push_back(console::CellAt(x, y));
  s.x = console::WhereX();
  s.y = console::WhereY();
  return s;
}

}  // namespace testing_support
