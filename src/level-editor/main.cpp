// level-editor: edits the board's table of user levels, levels.dat.
#include "level-editor/program.h"
#include "shared/editor.h"

namespace {

// What --help tells of the program, under its usage line.
const char kAbout[] =
    "Edits levels.dat, the board's table of the 255 user levels, on a terminal\n"
    "of at least 80 columns and 24 rows. Run it in the board's directory: the\n"
    "data directory comes from vantrel.ini there (missing keys are written with\n"
    "their defaults).\n";

}  // namespace

int main(int argc, char** argv) {
  if (int status = editor::Start(argc, argv, "level-editor", kAbout); status >= 0) return status;
  return editor::Finish(leveledit::Run());
}
