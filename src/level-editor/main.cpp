// SPDX-License-Identifier: MIT
// level-editor: edits the board's table of user levels, levels.dat.
#include "level-editor/program.h"
#include "shared/editor.h"

int main(int argc, char** argv) {
  if (int status = editor::Start(argc, argv, "level-editor", leveledit::kAbout); status >= 0) return status;
  return editor::Finish(leveledit::Run());
}
