// SPDX-License-Identifier: MIT
// The start and the end of both editors' main(), and their screens' command key.
#include "shared/editor.h"

#include <csignal>
#include <cstdio>
#include <string>

#include "console/console.h"
#include "shared/cmdline.h"
#include "shared/strproc.h"

namespace editor {

namespace {

std::string Usage(const std::string& program, const char* about) {
  return "Usage: " + program + " [--help | --version]\n" + about +
         "\n"
         "  --help     show this text and exit\n"
         "  --version  show the version and exit\n"
         "\n"
         "Other arguments are ignored. Keys, files and exit statuses: man " + program + "\n";
}

}  // namespace

int Start(int argc, char** argv, const char* program, const char* about) {
  // --help and --version are answered before the terminal or a file is touched.
  if (int status = cmdline::AnswerInfoOption(argc, argv, program, Usage(program, about).c_str()); status >= 0)
    return status;
  std::string why;
  if (!console::OpenTerminal(&why)) {
    std::fprintf(stderr, "%s: %s\n", program, why.c_str());
    return 1;
  }
  // A file-size limit must show as a failed write, not kill the process.
  std::signal(SIGXFSZ, SIG_IGN);
  return -1;
}

int Finish(int status) {
  console::Close();
  return status;
}

uint8_t CommandKey() { return strproc::UpCase(console::KeyPressed() ? console::ReadKey() : 0); }

bool IsLeaveKey(uint8_t key) { return key == 27 || key == 'Q'; }

}  // namespace editor
