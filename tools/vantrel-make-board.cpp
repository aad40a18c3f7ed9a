// SPDX-License-Identifier: MIT
// Writes a ready sample board: <dir>/vantrel.ini pointing at <dir>/data/,
// with sample protocol.dat and levels.dat made by the record code. Files that
// already exist are left alone, so the operator's changes survive a rebuild.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/console.h"
#include "level-editor/program.h"
#include "protocol-editor/program.h"
#include "shared/cmdline.h"
#include "shared/dosini.h"
#include "shared/global.h"
#include "shared/shfile.h"

namespace {

const char kUsage[] =
    "Usage: vantrel-make-board DIR\n"
    "Writes a ready sample board in DIR (created when missing): vantrel.ini\n"
    "naming DIR/data/ as the data directory, and sample protocol.dat and\n"
    "levels.dat there. Files that exist already are kept.\n"
    "\n"
    "  -h, --help  show this text and exit\n"
    "  --version   show the version and exit\n";

// Makes the directory and any missing parents.
bool MakeDir(const std::string& path) {
  for (size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
    const std::string part = path.substr(0, at);
    if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
      std::fprintf(stderr, "vantrel-make-board: %s: %s\n", part.c_str(), std::strerror(errno));
      return false;
    }
    if (at == std::string::npos) return true;
  }
}

// Sets the INI keys that are missing; false, with one line saying why, when
// they could not be written.
bool Defaults(const std::string& ini, const std::string& data) {
  std::vector<dosini::Key> keys = {
      {"Paths", "Data", data}, {"Toggles", "directWrites", "1"}, {"Toggles", "checkSnow", "0"}};
  std::string why;
  if (!dosini::LookUpKeys(ini, keys)) why = "it is there but could not be read";
  else if (int16_t code = dosini::DefaultMissing(ini, keys, &why); code == shfile::kOk) return true;
  else if (why.empty()) why = shfile::CodeText(code);
  std::fprintf(stderr, "vantrel-make-board: %s was not written: %s\n", ini.c_str(), why.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (int status = cmdline::AnswerInfoOption(argc, argv, "vantrel-make-board", kUsage); status >= 0) return status;
  if (argc != 2) {
    std::fprintf(stderr, "usage: vantrel-make-board DIR\n");
    return 2;
  }
  std::string dir = argv[1];
  // A mistyped option must not become a directory of that name.
  if (!dir.empty() && dir[0] == '-') {
    std::fprintf(stderr, "vantrel-make-board: %s: looks like an option, not a directory (write ./%s for a directory of that name)\n",
                 dir.c_str(), dir.c_str());
    return 2;
  }
  if (!MakeDir(dir)) return 1;
  char real[PATH_MAX];
  if (!realpath(dir.c_str(), real)) return 1;
  std::string board = std::string(real) + "/";
  std::string data = board + "data/";
  if (!MakeDir(data)) return 1;

  console::OpenHeadless();
  global::SharedStartup();
  global::ConfigNames();
  const std::string ini = board + global::FileConfigI;
  if (!Defaults(ini, data)) return 1;

  int status = 0;
  if (!shfile::FileExist(data + "protocol.dat") && !protedit::WriteSampleFile(data + "protocol.dat")) status = 1;
  if (!shfile::FileExist(data + "levels.dat") && !leveledit::WriteSampleFile(data + "levels.dat")) status = 1;
  if (status != 0) std::fprintf(stderr, "vantrel-make-board: could not write the sample data files\n");
  else std::printf("sample board ready in %s\n", board.c_str());
  return status;
}
