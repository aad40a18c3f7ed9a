// level-editor: edits the board's table of user levels, levels.dat.
#include "level-editor/program.h"
#include "shared/editor.h"

namespace {

const char kUsage[] =
    "Usage: level-editor [--help | --version]\n"
    "Edits levels.dat, the board's table of the 255 user levels, on a terminal\n"
    "of at least 80 columns and 24 rows. Run it in the board's directory: the\n"
    "data directory comes from vantrel.ini there (missing keys are written with\n"
    "their defaults).\n"
    "\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Other arguments are ignored. Keys, files and exit statuses: man level-editor\n";

}  // namespace

int main(int argc, char** argv) {
  if (int status = editor::Start(argc, argv, "level-editor", kUsage); status >= 0) return status;
  return editor::Finish(leveledit::Run());
}
