// protocol-editor: edits the board's list of file-transfer protocols.
#include <csignal>
#include <cstdio>
#include <string>

#include "console/console.h"
#include "protocol-editor/protedit.h"

int main() {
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
