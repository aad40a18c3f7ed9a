// SPDX-License-Identifier: MIT
// protocol-editor: edits the board's list of file-transfer protocols.
#include "protocol-editor/program.h"
#include "shared/editor.h"

int main(int argc, char** argv) {
  if (int status = editor::Start(argc, argv, "protocol-editor", protedit::kAbout); status >= 0) return status;
  return editor::Finish(protedit::Run());
}
