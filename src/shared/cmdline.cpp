// SPDX-License-Identifier: MIT
// -h, --help, --version; the editors' --board.
#include "shared/cmdline.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "shared/shfile.h"
#include "shared/strproc.h"

namespace cmdline {

int AnswerInfoOption(int argc, char** argv, const char* program, const char* usage) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool help = arg == "-h" || arg == "--help";
    if (!help && arg != "--version") continue;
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

bool ParseEditorOptions(int argc, char** argv, std::string& board, std::string& why) {
  constexpr std::string_view kBoardIs = "--board=";
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (options && arg == "--") {
      options = false;
      continue;
    }
    if (options && (arg == "--board" || arg.starts_with(kBoardIs))) {
      if (arg == "--board") board = i + 1 < argc ? argv[++i] : "";
      else board = arg.substr(kBoardIs.size());
      if (!board.empty()) continue;
      why = "option '--board' needs a directory";
      return false;
    }
    if (options && arg.size() > 1 && arg[0] == '-') why = "unknown option '" + strproc::Printable(std::string(arg)) + "'";
    // No operand: a directory given this way would be ignored and the
    // board of the current directory edited instead.
    else why = "unexpected argument '" + strproc::Printable(std::string(arg)) + "'";
    return false;
  }
  return true;
}

std::string ChosenBoard(const std::string& board, std::string& from) {
  if (!board.empty()) {
    from = "--board " + strproc::Printable(board);
    return board;
  }
  const char* env = std::getenv("VANTREL_BOARD");
  if (!env || !*env) return "";
  from = "VANTREL_BOARD=" + strproc::Printable(env);
  return env;
}

bool EnterBoard(const std::string& dir, const std::string& iniName, std::string& why) {
  struct stat st {};
  if (shfile::Sys.stat(dir.c_str(), &st) != 0) {
    why = errno == ENOENT ? "no such directory" : std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    why = "not a directory";
    return false;
  }
  const std::string base = dir.back() == '/' ? dir : dir + "/";
  struct stat data {};
  const bool hasIni = shfile::Sys.stat((base + iniName).c_str(), &st) == 0;
  const bool hasData = shfile::Sys.stat((base + "data").c_str(), &data) == 0 && S_ISDIR(data.st_mode);
  if (!hasIni && !hasData) {
    why = "no " + iniName + " and no data directory there";
    return false;
  }
  if (chdir(dir.c_str()) != 0) {
    why = std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace cmdline
