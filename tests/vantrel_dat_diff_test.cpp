// SPDX-License-Identifier: MIT
// vantrel-dat diff: the changed fields of two files of one kind, and its
// exit statuses.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "level-editor/level_record.h"
#include "protocol-editor/program.h"
#include "support/cases.h"
#include "support/vantrel_dat_samples.h"

namespace {

using namespace datrun;

// ---- diff ---------------------------------------------------------------------

TEST(DatDiff, ListsTheChangedFieldsOfTwoFilesOfOneKind) {
  TempBoard board(false);
  ASSERT_NO_FATAL_FAILURE(MakeDirs());
  Bytes p = SampleProtocols();
  WriteFile("a/protocol.dat", p);
  reinterpret_cast<TProtRec*>(p.data() + 424)->Name.Set("Renamed");
  Bytes extra(424, 0);
  reinterpret_cast<TProtRec*>(extra.data())->Name.Set("New");
  WriteFile("b/protocol.dat", Concat(p, extra));
  Result r = Dat({"diff", "a/protocol.dat", "b/protocol.dat"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "protocol 2 name: \"(CEXYZ) XModem\" -> \"Renamed\"\nprotocol 6: added (name \"New\")\n");
  EXPECT_EQ(Dat({"diff", "b/protocol.dat", "a/protocol.dat"}).out,
            "protocol 2 name: \"Renamed\" -> \"(CEXYZ) XModem\"\nprotocol 6: removed (name \"New\")\n");

  // Levels a short file does not hold count as zeros; --kind for other names.
  Bytes l = SampleLevels();
  WriteFile("a/levels.dat", l);
  WriteFile("b/old.bin", Bytes(l.begin(), l.begin() + 88 * 100));
  EXPECT_EQ(Dat({"diff", "b/old.bin", "a/levels.dat", "--kind", "level"}).out,
            "level 255 description: \"\" -> \"Sysop\"\n"
            "level 255 user_note: \"\" -> \"The system operator\"\n"
            "level 255 daily_time: 0 -> 1440\nlevel 255 call_time: 0 -> 1440\nlevel 255 max_calls: 0 -> 255\n"
            "level 255 max_bank_daily: 0 -> 255\nlevel 255 max_bank: 0 -> 255\n"
            "level 255 start_menu: \"\" -> \"SYSOP\"\nlevel 255 file_points: 0 -> 65535\n"
            "level 255 max_dls: 0 -> 65535\nlevel 255 max_dl_kb: 0 -> 65535\n");
}

// As diff and cmp: 0 the same, 1 different, 2 trouble.
TEST(DatDiff, StatusIsZeroForTheSameOneForDifferentTwoForTrouble) {
  TempBoard board(false);
  ASSERT_NO_FATAL_FAILURE(MakeDirs());
  WriteFile("a/levels.dat", SampleLevels());
  WriteFile("b/levels.dat", StaleLevels());  // other bytes, the same values
  Bytes other = SampleLevels();
  reinterpret_cast<TLevelRec*>(other.data())->MaxDLs.Set(9);
  WriteFile("c/levels.dat", other);
  ASSERT_EQ(mkfifo("a/fifo.dat", 0644), 0);
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* err;
  };
  const Case cases[] = {
      {{"diff", "a/levels.dat", "b/levels.dat"}, 0, ""},
      {{"diff", "a/levels.dat", "c/levels.dat"}, 1, ""},
      {{"diff", "a/levels.dat", "missing/levels.dat"}, 2, "vantrel-dat: missing/levels.dat: No such file or directory\n"},
      {{"diff", "a/fifo.dat", "a/levels.dat", "--kind", "level"}, 2, "vantrel-dat: a/fifo.dat: not a regular file\n"},
      {{"diff", "a/levels.dat"}, 2, "vantrel-dat: diff takes two files\nTry 'vantrel-dat --help'.\n"},
  };
  testing_support::ForEachCase(cases, &Case::args, [&](const Case& c) {
    Result r = Dat(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
  });
}

}  // namespace
