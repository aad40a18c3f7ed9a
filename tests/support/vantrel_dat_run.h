// SPDX-License-Identifier: MIT
// vantrel-dat's Run() in the test process, with what it wrote to each of
// its two outputs.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "vantrel-dat/cli.h"

namespace datrun {

struct Result {
  int status;
  std::string out, err;
};

inline std::string Slurp(std::FILE* f) {
  std::string s;
  std::rewind(f);
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  std::fclose(f);
  return s;
}

inline Result Dat(const std::vector<std::string>& args) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  int status = vdat::Run(args, out, err);
  return {status, Slurp(out), Slurp(err)};
}

}  // namespace datrun
