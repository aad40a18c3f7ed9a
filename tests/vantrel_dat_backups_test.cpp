// SPDX-License-Identifier: MIT
// vantrel-dat restore and backups: a backup put in place, refusals, the
// list with what a restore of each would change.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <ctime>
#include <string>
#include <vector>

#include "protocol-editor/program.h"
#include "shared/backup.h"
#include "shared/shfile.h"
#include "support/cases.h"
#include "support/env.h"
#include "support/faults.h"
#include "support/vantrel_dat_samples.h"

namespace {

using namespace datrun;

// ---- backups: restore and the list ---------------------------------------------

// The file as it is, and the change lines vantrel-dat's diff gives between
// the file before and after.
std::string DiffOut(const Bytes& before, const Bytes& after, const char* kind) {
  WriteFile("diff-a", before);
  WriteFile("diff-b", after);
  return Dat({"diff", "diff-a", "diff-b", "--kind", kind}).out;
}

Bytes Records(int n, const char* renamed = nullptr, int at = 0) {
  Bytes b;
  for (int i = 0; i < n; ++i) {
    TProtRec r{};
    r.Name.Set("Proto " + std::to_string(i + 1));
    if (renamed && i == at) r.Name.Set(renamed);
    const auto* p = reinterpret_cast<const uint8_t*>(&r);
    b.insert(b.end(), p, p + sizeof r);
  }
  return b;
}

TEST(DatRestore, PutsTheBackupInPlaceAfterBackingUpTheFile) {
  struct Case {
    const char* what;
    const char* file;
    Bytes now, backup;
  };
  TempBoard samples(false);  // where the sample files are made
  const Bytes levels = SampleLevels(), shortLevels(levels.begin(), levels.begin() + 880);
  Bytes allRenamed = Records(200);  // 84,800 bytes that all differ
  for (int i = 0; i < 200; ++i) reinterpret_cast<TProtRec*>(allRenamed.data() + i * 424)->Name.Set("R" + std::to_string(i));
  const Bytes tail = Concat(Records(3), Bytes(100, 0x5A));
  const std::vector<Case> cases = {
      {"more records", "protocol.dat", Records(2), Records(5)},
      {"fewer records", "protocol.dat", Records(5), Records(2)},
      {"one record renamed", "protocol.dat", Records(4), Records(4, "Old", 2)},
      {"a partial record after them", "protocol.dat", Records(4), tail},
      {"writes of more than 64 KiB", "protocol.dat", Records(200), allRenamed},
      {"an empty file", "protocol.dat", Records(2), {}},
      {"a short levels.dat", "levels.dat", levels, shortLevels},
      {"a changed level", "levels.dat", StaleLevels(), levels},
  };
  testing_support::ScopedEnv env("VANTREL_BACKUPS", nullptr);
  testing_support::ForEachCase(cases, [](const Case& c) {
    TempBoard board(false);
    const std::string kind = std::string(c.file) == "levels.dat" ? "level" : "protocol";
    WriteFile(c.file, c.now);
    WriteFile(backup::NameOf(c.file, 1), c.backup);
    Result r = Dat({"restore", c.file});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadFile(c.file), c.backup);
    EXPECT_EQ(r.out, DiffOut(c.now, c.backup, kind.c_str()));
    EXPECT_EQ(backup::Numbers(c.file), (std::vector<int>{1, 2}));
    EXPECT_EQ(ReadFile(backup::NameOf(c.file, 2)), c.now);
    // And undone: backup 2 back in place, the restored state backed up.
    r = Dat({"restore", c.file, "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(c.file), c.now);
    EXPECT_EQ(ReadFile(backup::NameOf(c.file, 3)), c.backup);
  });
}

TEST(DatRestore, ABackupLikeTheFileChangesNothing) {
  TempBoard board(false);
  testing_support::ScopedEnv env("VANTREL_BACKUPS", nullptr);
  WriteFile("protocol.dat", Records(3));
  WriteFile("protocol.dat.~4~", Records(3));
  struct stat before {}, after {};
  ASSERT_EQ(stat("protocol.dat", &before), 0);
  Result r = Dat({"restore", "protocol.dat", "4"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  ASSERT_EQ(stat("protocol.dat", &after), 0);
  EXPECT_TRUE(after.st_mtim.tv_sec == before.st_mtim.tv_sec && after.st_mtim.tv_nsec == before.st_mtim.tv_nsec)
      << "written";
  EXPECT_EQ(backup::Numbers("protocol.dat"), std::vector<int>{4});
}

TEST(DatRestore, AMissingFileIsCreatedFromTheBackup) {
  TempBoard board(false);
  testing_support::ScopedEnv env("VANTREL_BACKUPS", nullptr);
  WriteFile("protocol.dat.~3~", Records(2));
  Result r = Dat({"restore", "protocol.dat"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile("protocol.dat"), Records(2));
  EXPECT_EQ(r.out, "protocol 1: added (name \"Proto 1\")\nprotocol 2: added (name \"Proto 2\")\n");
}

TEST(DatRestore, RefusalsChangeNothing) {
  TempBoard board(false);
  testing_support::ScopedEnv env("VANTREL_BACKUPS", nullptr);
  shfile::LockWaitMs = 100;
  WriteFile("levels.dat", SampleLevels());
  WriteFile("protocol.dat", Records(3));
  WriteFile("protocol.dat.~2~", Records(1));
  ASSERT_EQ(mkdir("protocol.dat.~5~", 0755), 0);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"restore", "levels.dat"}, 1, "vantrel-dat: levels.dat has no backups\n"},
      {{"restore", "protocol.dat", "3"}, 1, "vantrel-dat: there is no backup protocol.dat.~3~\n"},
      {{"restore", "protocol.dat", "x"}, 1, "vantrel-dat: 'x' is no backup number\n"},
      {{"restore", "protocol.dat", "0"}, 1, "vantrel-dat: '0' is no backup number\n"},
      {{"restore", "protocol.dat", "-2"}, 2, "vantrel-dat: unknown option '-2'\nTry 'vantrel-dat --help'.\n"},
      {{"restore", "protocol.dat", "5"}, 1, "vantrel-dat: protocol.dat.~5~: not a regular file; nothing changed\n"},
      {{"restore"}, 2, "vantrel-dat: restore takes one file and an optional backup number\nTry 'vantrel-dat --help'.\n"},
      {{"restore", "protocol.dat", "2", "3"}, 2,
       "vantrel-dat: restore takes one file and an optional backup number\nTry 'vantrel-dat --help'.\n"},
      {{"backups"}, 2, "vantrel-dat: backups takes one file\nTry 'vantrel-dat --help'.\n"},
      {{"restore", "protocol.dat", "--dry-run"}, 2,
       "vantrel-dat: --dry-run does not go with restore\nTry 'vantrel-dat --help'.\n"},
  };
  testing_support::ForEachCase(cases, [](const Case& c) {
    Result r = Dat(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  });
  // Another program's lock, and a backup of the file that cannot be made.
  int other = open("protocol.dat", O_RDWR);
  ASSERT_GE(other, 0);
  ASSERT_EQ(shfile::LockFile(other, shfile::LockKind::Write), shfile::kOk);
  Result r = Dat({"restore", "protocol.dat", "2"});
  EXPECT_EQ(r.err, "vantrel-dat: protocol.dat: locked by another program; try again; nothing changed\n");
  shfile::UnlockFile(other);
  close(other);
  faults::Arm({faults::Call::Write, faults::Kind::Fail, ENOSPC}, 1);
  r = Dat({"restore", "protocol.dat", "2"});
  faults::Clear();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vantrel-dat: protocol.dat: cannot back up protocol.dat: No space left on device; nothing changed\n");
  EXPECT_EQ(ReadFile("protocol.dat"), Records(3));
  EXPECT_EQ(backup::Numbers("protocol.dat"), (std::vector<int>{2, 5}));
}

void SetTime(const std::string& path, time_t t) {
  const struct timespec times[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(DatBackups, ListsEachWithItsTimeAndWhatARestoreWouldChange) {
  TempBoard board(false);
  testing_support::ScopedEnv tz("TZ", "UTC");
  tzset();
  Bytes stale = Records(3);
  reinterpret_cast<TProtRec*>(stale.data())->pad43 = 0x43;
  WriteFile("protocol.dat", Records(3));
  const std::vector<std::pair<int, Bytes>> backups = {
      {1, Records(3)}, {2, Records(3, "Old", 1)}, {3, Records(2)}, {4, stale}, {12, Records(3, "A\x1b[2J", 0)}};
  time_t t = 1767322800;  // 2026-01-02 03:00:00 UTC
  for (const auto& [n, bytes] : backups) {
    WriteFile(backup::NameOf("protocol.dat", n), bytes);
    ASSERT_NO_FATAL_FAILURE(SetTime(backup::NameOf("protocol.dat", n), t + n * 61));
  }
  ASSERT_EQ(mkdir("protocol.dat.~13~", 0755), 0);
  Result r = Dat({"backups", "protocol.dat"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "1  2026-01-02 03:01:01  1272 bytes  the same as the file\n"
            "2  2026-01-02 03:02:02  1272 bytes  1 change: protocol 2 name: \"Proto 2\" -> \"Old\"\n"
            "3  2026-01-02 03:03:03  848 bytes  1 change: protocol 3: removed (name \"Proto 3\")\n"
            "4  2026-01-02 03:04:04  1272 bytes  the same fields as the file, other bytes\n"
            "12  2026-01-02 03:12:12  1272 bytes  1 change: protocol 1 name: \"Proto 1\" -> \"A\\u001B[2J\"\n"
            "13  cannot read it: not a regular file\n");
  // Without backups: nothing; without the file: compared with an empty one.
  r = Dat({"backups", "levels.dat"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  ASSERT_EQ(rename("protocol.dat", "gone"), 0);
  r = Dat({"backups", "protocol.dat"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("1  2026-01-02 03:01:01  1272 bytes  3 changes, the first: protocol 1: added (name \"Proto 1\")\n"),
            std::string::npos)
      << r.out;
}

}  // namespace
