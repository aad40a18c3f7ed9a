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

#include "console/console.h"
#include "shared/dosini.h"
#include "shared/global.h"
#include "shared/shfile.h"

#if VANTREL_HAVE_PROTOCOL_SAMPLE
#include "protocol-editor/protedit.h"
#endif
#if VANTREL_HAVE_LEVEL_SAMPLE
#include "level-editor/leveledit.h"
#endif

namespace {

bool MakeDir(const std::string& path) {
  if (mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) return true;
  std::fprintf(stderr, "make-sample-board: %s: %s\n", path.c_str(), std::strerror(errno));
  return false;
}

// Sets an INI key only when it is missing.
void Default(const std::string& ini, const char* section, const char* key, const std::string& value) {
  if (dosini::GetProfileStr(ini, section, key, dosini::kNotFound) == dosini::kNotFound)
    dosini::WriteProfileStr(ini, section, key, value);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-sample-board DIR\n");
    return 2;
  }
  std::string dir = argv[1];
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
  Default(ini, "Paths", "Data", data);
  Default(ini, "Toggles", "directWrites", "1");
  Default(ini, "Toggles", "checkSnow", "0");

  int status = 0;
#if VANTREL_HAVE_PROTOCOL_SAMPLE
  if (!shfile::FileExist(data + "protocol.dat") && !protedit::WriteSampleFile(data + "protocol.dat")) status = 1;
#endif
#if VANTREL_HAVE_LEVEL_SAMPLE
  if (!shfile::FileExist(data + "levels.dat") && !leveledit::WriteSampleFile(data + "levels.dat")) status = 1;
#endif
  if (status != 0) std::fprintf(stderr, "make-sample-board: could not write the sample data files\n");
  else std::printf("sample board ready in %s\n", board.c_str());
  return status;
}
