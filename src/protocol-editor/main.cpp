// protocol-editor: edits the board's list of file-transfer protocols.
#include "protocol-editor/program.h"
#include "shared/editor.h"

namespace {

// What --help tells of the program, under its usage line.
const char kAbout[] =
    "Edits protocol.dat, the board's list of file-transfer protocols, on a\n"
    "terminal of at least 80 columns and 24 rows. Run it in the board's\n"
    "directory: the data directory comes from vantrel.ini there (missing keys\n"
    "are written with their defaults).\n";

}  // namespace

int main(int argc, char** argv) {
  if (int status = editor::Start(argc, argv, "protocol-editor", kAbout); status >= 0) return status;
  return editor::Finish(protedit::Run());
}
