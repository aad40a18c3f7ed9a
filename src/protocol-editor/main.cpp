// protocol-editor: edits the board's list of file-transfer protocols.
#include "protocol-editor/program.h"
#include "shared/editor.h"

namespace {

const char kUsage[] =
    "Usage: protocol-editor [--help | --version]\n"
    "Edits protocol.dat, the board's list of file-transfer protocols, on a\n"
    "terminal of at least 80 columns and 24 rows. Run it in the board's\n"
    "directory: the data directory comes from vantrel.ini there (missing keys\n"
    "are written with their defaults).\n"
    "\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Other arguments are ignored. Keys, files and exit statuses: man protocol-editor\n";

}  // namespace

int main(int argc, char** argv) {
  if (int status = editor::Start(argc, argv, "protocol-editor", kUsage); status >= 0) return status;
  return editor::Finish(protedit::Run());
}
