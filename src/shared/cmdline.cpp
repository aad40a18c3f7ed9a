// SPDX-License-Identifier: MIT
// --help and --version.
#include "shared/cmdline.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace cmdline {

int AnswerInfoOption(int argc, char** argv, const char* program, const char* usage) {
  for (int i = 1; i < argc; ++i) {
    bool help = std::strcmp(argv[i], "--help") == 0;
    if (!help && std::strcmp(argv[i], "--version") != 0) continue;
    if (help) std::fputs(usage, stdout);
    else std::printf("%s (vantrel-console-tools) %s\n", program, VANTREL_VERSION);
    // A full disk or a closed pipe must not pass for a printed answer.
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
      std::fprintf(stderr, "%s: cannot write to standard output: %s\n", program,
                   errno ? std::strerror(errno) : "write error");
      return 1;
    }
    return 0;
  }
  return -1;
}

}  // namespace cmdline
