// SPDX-License-Identifier: MIT
// The built vantrel-dat run by a shell: the README's examples, git's hunk
// headers, a restore undone, exit statuses.
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "level-editor/level_record.h"
#include "protocol-editor/program.h"
#include "support/env.h"
#include "support/vantrel_dat_samples.h"

namespace {

using namespace datrun;

// ---- the built program ----------------------------------------------------------

// Runs a shell script in the current directory with the built vantrel-dat
// first on PATH; its exit status, and what it wrote to both outputs.
Result Shell(const std::string& script) {
  WriteText("script.sh", "PATH='" + std::string(VANTREL_BIN_DIR) + "':\"$PATH\"\n" + script);
  int status = std::system("sh script.sh > script.out 2>&1");
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText("script.out"), ""};
}

TEST(DatProgram, TheReadmesExamplesWork) {
  TempBoard board(true);
  WriteFile("data/levels.dat", SampleLevels());
  WriteFile("data/protocol.dat", SampleProtocols());
  ASSERT_EQ(mkdir("board2", 0755), 0);
  ASSERT_EQ(mkdir("board2/data", 0755), 0);
  Result r = Shell(
      "for k in $(seq 10 50); do\n"
      "  printf '[[level]]\\nnumber = %d\\nmax_dls = 25\\n\\n' \"$k\"\n"
      "done > raise.toml\n"
      "vantrel-dat import raise.toml data/levels.dat --dry-run | wc -l\n"
      "vantrel-dat import raise.toml data/levels.dat > /dev/null || exit 9\n"
      "vantrel-dat export data/protocol.dat | vantrel-dat import - board2/data/protocol.dat > /dev/null || exit 9\n"
      "vantrel-dat diff data/protocol.dat board2/data/protocol.dat\n");
  EXPECT_EQ(r.status, 0) << r.out;
  // levels 10 to 50: 41 lines, nothing else; the summaries on the standard error
  EXPECT_EQ(r.out,
            "vantrel-dat: 41 fields changed in 41 records, 0 removed, 0 added (dry run: nothing was written)\n41\n"
            "vantrel-dat: 41 fields changed in 41 records, 0 removed, 0 added\n"
            "vantrel-dat: 0 fields changed in 0 records, 0 removed, 5 added\n");
  Bytes want = SampleLevels();
  for (int k = 10; k <= 50; ++k) reinterpret_cast<TLevelRec*>(want.data() + (k - 1) * 88)->MaxDLs.Set(25);
  EXPECT_EQ(ReadFile("data/levels.dat"), want);
  EXPECT_EQ(ReadFile("board2/data/protocol.dat"), SampleProtocols());
}

// The README's git set-up: hunk headers name the level or the protocol.
TEST(DatProgram, GitHunkHeadersNameTheRecord) {
  if (std::system("git --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "git is not installed";
  TempBoard board(true);
  WriteFile("data/levels.dat", SampleLevels());
  WriteFile("data/protocol.dat", SampleProtocols());
  Result r = Shell(
      "export GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1\n"
      "mkdir conf && git -C conf init -q || exit 9\n"
      "printf '*.toml diff=vantrel-dat\\n' > conf/.gitattributes\n"
      "git -C conf config diff.vantrel-dat.xfuncname '^(number = [0-9]+|name = .*)$'\n"
      "vantrel-dat export data/levels.dat -o conf/levels.toml\n"
      "vantrel-dat export data/protocol.dat -o conf/protocol.toml\n"
      "git -C conf add . && git -C conf -c user.name=op -c user.email=op@board commit -qm first || exit 9\n"
      "sed -i '/^number = 100$/,/^max_dls/s/^max_dls = .*/max_dls = 7/' conf/levels.toml\n"
      "sed -i 's/^download_codes = \\[\"X\", /download_codes = [\"W\", /' conf/protocol.toml\n"
      "vantrel-dat import conf/levels.toml data/levels.dat 2> /dev/null\n"
      "vantrel-dat import conf/protocol.toml data/protocol.dat 2> /dev/null\n"
      "git -C conf diff | grep '^@@' | sed 's/^@@ [^@]* @@ //'\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out,
            "level 100 max_dls: 200 -> 7\n"
            "protocol 2 download_codes: [\"X\", \"x\", \"\", \"\", \"\", \"\"] -> [\"W\", \"x\", \"\", \"\", \"\", \"\"]\n"
            "number = 100\n"
            "name = \"(CEXYZ) XModem\"\n");
}

// The built program: an import, its backup listed, the import taken back by
// a restore, and the restore taken back in turn.
TEST(DatProgram, ARestoreUndoesAnImportAndIsUndoneItself) {
  TempBoard board(false);
  testing_support::ScopedEnv env("VANTREL_BACKUPS", nullptr);
  WriteFile("levels.dat", SampleLevels());
  WriteText("in.toml", "[[level]]\nnumber = 7\nmax_dls = 3\n");
  Result r = Shell(
      "vantrel-dat import in.toml levels.dat > /dev/null 2>&1 || exit 9\n"
      "vantrel-dat backups levels.dat | cut -d' ' -f5-\n"
      "vantrel-dat restore levels.dat; echo \"status $?\"\n"
      "cmp -s levels.dat levels.dat.~1~ && echo restored\n"
      "vantrel-dat restore levels.dat 2 > /dev/null; cmp -s levels.dat levels.dat.~3~ || echo undone\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out,
            " 22440 bytes  1 change: level 7 max_dls: 3 -> 0\n"
            "level 7 max_dls: 3 -> 0\nstatus 0\nrestored\nundone\n");
  Bytes want = SampleLevels();
  reinterpret_cast<TLevelRec*>(want.data() + 6 * 88)->MaxDLs.Set(3);
  EXPECT_EQ(ReadFile("levels.dat"), want);
}

TEST(DatProgram, ExitStatusesOfTheBuiltProgram) {
  TempBoard board(false);
  WriteFile("levels.dat", SampleLevels());
  WriteText("bad.toml", "[[level]]\nnumber = 300\n");
  Result r = Shell(
      "vantrel-dat --version; echo \"status $?\"\n"
      "vantrel-dat import bad.toml levels.dat; echo \"status $?\"\n"
      "vantrel-dat import bad.toml; echo \"status $?\"\n");
  EXPECT_EQ(r.out, std::string("vantrel-dat (vantrel-console-tools) ") + VANTREL_VERSION +
                       "\nstatus 0\n"
                       "bad.toml:2:10: level number = 300 is out of range 1 to 255\n"
                       "vantrel-dat: 1 error in bad.toml; levels.dat was not changed\nstatus 1\n"
                       "vantrel-dat: import takes two files\nTry 'vantrel-dat --help'.\nstatus 2\n");
}

}  // namespace
