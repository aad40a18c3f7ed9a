// SPDX-License-Identifier: MIT
// vantrel-dat: the board's protocol.dat and levels.dat as TOML text and back.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "vantrel-dat/cli.h"

int main(int argc, char** argv) {
  // A file-size limit must show as a failed write, not kill the process.
  std::signal(SIGXFSZ, SIG_IGN);
  return vdat::Run(std::vector<std::string>(argv + 1, argv + argc), stdout, stderr);
}
