// level-editor: edits the board's table of user levels, levels.dat.
#include <csignal>
#include <cstdio>
#include <string>

#include "console/console.h"
#include "level-editor/program.h"
#include "shared/cmdline.h"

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
  // --help and --version are answered before the terminal or a file is touched.
  if (int status = cmdline::AnswerInfoOption(argc, argv, "level-editor", kUsage); status >= 0) return status;
  std::string why;
  if (!console::OpenTerminal(&why)) {
    std::fprintf(stderr, "level-editor: %s\n", why.c_str());
    return 1;
  }
  // A file-size limit must show as a failed write, not kill the process.
  std::signal(SIGXFSZ, SIG_IGN);
  int status = leveledit::Run();
  console::Close();
  return status;
}
