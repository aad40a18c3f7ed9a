// level-editor: edits the board's table of user levels, levels.dat.
#include <csignal>
#include <cstdio>
#include <string>

#include "console/console.h"
#include "level-editor/leveledit.h"

int main() {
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
