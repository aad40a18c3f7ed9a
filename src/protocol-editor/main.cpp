// protocol-editor: edits the board's list of file-transfer protocols.
#include <csignal>
#include <cstdio>
#include <string>

#include "console/console.h"
#include "protocol-editor/program.h"
#include "shared/cmdline.h"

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
  // --help and --version are answered before the terminal or a file is touched.
  if (int status = cmdline::AnswerInfoOption(argc, argv, "protocol-editor", kUsage); status >= 0) return status;
  std::string why;
  if (!console::OpenTerminal(&why)) {
    std::fprintf(stderr, "protocol-editor: %s\n", why.c_str());
    return 1;
  }
  // A file-size limit must show as a failed write, not kill the process.
  std::signal(SIGXFSZ, SIG_IGN);
  int status = protedit::Run();
  console::Close();
  return status;
}
