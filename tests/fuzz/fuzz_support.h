// SPDX-License-Identifier: MIT
// Helpers of the fuzz targets: a failed invariant aborts with a message (so
// libFuzzer saves the input), and one private directory per process.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/board.h"

// The fuzz configuration builds with recoverable UBSan checks: make the
// first report end the run, so that libFuzzer keeps the input. (Defined
// here, in the one header each target includes once.)
extern "C" const char* __ubsan_default_options() { return "halt_on_error=1:print_stacktrace=1"; }

namespace fuzzsupport {

[[noreturn]] inline void Fail(const char* what, const char* file, int line) {
  std::fprintf(stderr, "invariant broken at %s:%d: %s\n", file, line, what);
  std::abort();
}

#define FUZZ_CHECK(cond) \
  do { \
    if (!(cond)) ::fuzzsupport::Fail(#cond, __FILE__, __LINE__); \
  } while (0)

// A board directory made the current directory once for the whole process
// and removed at exit. withData gives it data/ and an INI file naming it.
inline testing_support::TempBoard& Board(bool withData) {
  static testing_support::TempBoard board(withData);
  return board;
}

// For targets that work in their own directory: called from
// LLVMFuzzerInitialize, before libFuzzer reads its arguments, it turns the
// corpus paths and the artifact prefix into absolute paths (adding a prefix
// of the starting directory when none is given), so that corpora are found
// and crash files land where the run was started. Flags in defaults come
// first, so that the command line overrides them.
inline void AbsolutePaths(int* argc, char*** argv, std::initializer_list<const char*> defaults = {}) {
  static std::vector<std::string> texts;
  static std::vector<char*> args;
  char buf[4096];
  const std::string cwd = getcwd(buf, sizeof buf) ? std::string(buf) + "/" : "";
  auto absolute = [&](const std::string& p) { return p.empty() || p[0] == '/' ? p : cwd + p; };
  bool prefix = false;
  texts.push_back((*argv)[0]);
  for (const char* d : defaults) texts.push_back(d);
  for (int i = 1; i < *argc; ++i) {
    std::string a = (*argv)[i];
    for (const char* flag : {"-artifact_prefix=", "-exact_artifact_path=", "-dict="}) {
      const size_t n = std::strlen(flag);
      if (a.compare(0, n, flag) == 0) {
        a = flag + absolute(a.substr(n));
        prefix = prefix || std::strcmp(flag, "-artifact_prefix=") == 0;
      }
    }
    if (!a.empty() && a[0] != '-') a = absolute(a);
    texts.push_back(a);
  }
  if (!prefix) texts.push_back("-artifact_prefix=" + cwd);
  for (std::string& t : texts) args.push_back(t.data());
  args.push_back(nullptr);
  *argc = static_cast<int>(texts.size());
  *argv = args.data();
}

inline std::string Text(const uint8_t* data, size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

}  // namespace fuzzsupport
