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

#include "level-editor/level_record.h"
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

TEST(DatRestore, PutsTheNewestBackupInPlaceAfterBackingUpTheFile) {
  struct Case {
    const char* what;
    const char* file;
    Bytes now, backup;
    std::string refused;  // without --allow-remove; empty: restored
  };
  TempBoard samples(false);  // where the sample files are made
  const Bytes levels = SampleLevels(), shortLevels(levels.begin(), levels.begin() + 880);
  Bytes allRenamed = Records(200);  // 84,800 bytes that all differ
  for (int i = 0; i < 200; ++i) reinterpret_cast<TProtRec*>(allRenamed.data() + i * 424)->Name.Set("R" + std::to_string(i));
  const Bytes tail = Concat(Records(3), Bytes(100, 0x5A));
  const std::string keep = "; nothing changed (give --allow-remove to restore it)\n";
  const std::vector<Case> cases = {
      {"more records", "protocol.dat", Records(2), Records(5), ""},
      {"fewer records", "protocol.dat", Records(5), Records(2),
       "vantrel-dat: protocol.dat.~2~ would remove 3 records from protocol.dat" + keep},
      {"one record renamed", "protocol.dat", Records(4), Records(4, "Old", 2), ""},
      {"a partial record after them", "protocol.dat", Records(4), tail,
       "vantrel-dat: protocol.dat.~2~ is not a whole list of protocols (1372 bytes)" + keep},
      {"writes of more than 64 KiB", "protocol.dat", Records(200), allRenamed, ""},
      {"an empty file", "protocol.dat", Records(2), {},
       "vantrel-dat: protocol.dat.~2~ would remove 2 records from protocol.dat" + keep},
      {"a short levels.dat", "levels.dat", levels, shortLevels,
       "vantrel-dat: levels.dat.~2~ is not a whole level table (880 bytes)" + keep},
      {"a changed level", "levels.dat", StaleLevels(), levels, ""},
  };
  testing_support::ScopedEnv env("VANTREL_BACKUPS", nullptr);
  testing_support::ForEachCase(cases, [&](const Case& c) {
    TempBoard board(false);
    const bool level = std::string(c.file) == "levels.dat";
    WriteFile(c.file, c.now);
    // An older backup too: the one without a number is the newest.
    Bytes oldest = level ? levels : Records(6, "Oldest", 0);
    if (level) reinterpret_cast<TLevelRec*>(oldest.data())->MaxDLs.Set(77);
    WriteFile(backup::NameOf(c.file, 1), oldest);
    WriteFile(backup::NameOf(c.file, 2), c.backup);
    Result r = Dat({"restore", c.file});
    if (!c.refused.empty()) {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, c.refused);
      EXPECT_EQ(ReadFile(c.file), c.now);
      EXPECT_EQ(backup::Numbers(c.file), (std::vector<int64_t>{1, 2}));
      r = Dat({"restore", c.file, "--allow-remove"});
    }
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadFile(c.file), c.backup);
    EXPECT_EQ(r.out, DiffOut(c.now, c.backup, level ? "level" : "protocol"));
    EXPECT_EQ(backup::Numbers(c.file), (std::vector<int64_t>{1, 2, 3}));
    EXPECT_EQ(ReadFile(backup::NameOf(c.file, 3)), c.now);
    // And undone: backup 3 back in place, the restored state backed up
    // (an empty file has no backup: nothing to restore).
    r = Dat({"restore", c.file, "3", "--allow-remove"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(c.file), c.now);
    EXPECT_EQ(backup::Numbers(c.file), c.backup.empty() ? (std::vector<int64_t>{1, 2, 3})
                                                          : (std::vector<int64_t>{1, 2, 3, 4}));
    EXPECT_EQ(ReadFile(backup::NameOf(c.file, 4)), c.backup);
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
  EXPECT_EQ(backup::Numbers("protocol.dat"), std::vector<int64_t>{4});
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
  ASSERT_EQ(symlink("protocol.dat.~2~", "protocol.dat.~6~"), 0);
  WriteFile("protocol.dat.~7~", SampleLevels());
  WriteFile("levels.dat.~1~", Records(3));
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"restore", "protocol.dat", "3"}, 1, "vantrel-dat: there is no backup protocol.dat.~3~\n"},
      {{"restore", "protocol.dat", "x"}, 1, "vantrel-dat: 'x' is no backup number\n"},
      {{"restore", "protocol.dat", "0"}, 1, "vantrel-dat: '0' is no backup number\n"},
      {{"restore", "protocol.dat", "-2"}, 2, "vantrel-dat: unknown option '-2'\nTry 'vantrel-dat --help'.\n"},
      {{"restore", "protocol.dat", "5"}, 1, "vantrel-dat: protocol.dat.~5~: not a regular file; nothing changed\n"},
      {{"restore", "protocol.dat", "6"}, 1,
       "vantrel-dat: protocol.dat.~6~: a symbolic link, never followed; nothing changed\n"},
      // A copy of the other file: never, --allow-remove or not.
      {{"restore", "levels.dat", "1", "--allow-remove"}, 1,
       "vantrel-dat: levels.dat.~1~ holds 3 protocol records, not the level table; nothing changed\n"},
      {{"restore", "protocol.dat", "7", "--allow-remove"}, 1,
       "vantrel-dat: protocol.dat.~7~ holds the level table, not protocols; nothing changed\n"},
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
  Result r = Dat({"restore", "protocol.dat", "2", "--allow-remove"});
  EXPECT_EQ(r.err, "vantrel-dat: protocol.dat: locked by another program; try again; nothing changed\n");
  shfile::UnlockFile(other);
  close(other);
  faults::Arm({faults::Call::Write, faults::Kind::Fail, ENOSPC}, 1);
  r = Dat({"restore", "protocol.dat", "2", "--allow-remove"});
  faults::Clear();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vantrel-dat: protocol.dat: cannot back up protocol.dat: No space left on device; nothing changed "
                   "(VANTREL_BACKUPS=0 changes without backups)\n");
  EXPECT_EQ(ReadFile("protocol.dat"), Records(3));
  EXPECT_EQ(backup::Numbers("protocol.dat"), (std::vector<int64_t>{2, 7}));
  Result none = Dat({"restore", "gone.dat", "--kind", "level"});
  EXPECT_EQ(none.err, "vantrel-dat: gone.dat has no backups\n");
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
  // Names that are no backups: never read, each says why.
  ASSERT_EQ(mkdir("protocol.dat.~13~", 0755), 0);
  WriteText("secret", "the first line of a secret\n");
  ASSERT_EQ(symlink("secret", "protocol.dat.~14~"), 0);
  ASSERT_EQ(mkfifo("protocol.dat.~15~", 0600), 0);
  WriteFile("protocol.dat.~9999999999~", Records(1));
  ASSERT_NO_FATAL_FAILURE(SetTime("protocol.dat.~9999999999~", t + 20 * 61));
  Result r = Dat({"backups", "protocol.dat"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "1  2026-01-02 03:01:01  1272 bytes  the same as the file\n"
            "2  2026-01-02 03:02:02  1272 bytes  1 change: protocol 2 name: \"Proto 2\" -> \"Old\"\n"
            "3  2026-01-02 03:03:03  848 bytes  1 change: protocol 3: removed (name \"Proto 3\")\n"
            "4  2026-01-02 03:04:04  1272 bytes  the same fields as the file, other bytes\n"
            "12  2026-01-02 03:12:12  1272 bytes  1 change: protocol 1 name: \"Proto 1\" -> \"A\\u001B[2J\"\n"
            "13  skipped: not a regular file\n"
            "14  skipped: a symbolic link, never followed\n"
            "15  skipped: not a regular file\n"
            "9999999999  2026-01-02 03:20:20  424 bytes  2 changes, the first: protocol 2: removed (name \"Proto 2\")\n");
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

// Root on a board that belongs to user 65534, who planted a link at a
// backup name to a file only root may read: root's listing and restore
// never read it. Root's import makes a backup that the user owns, lists and
// restores.
struct AsUser {
  std::vector<std::string> args;
  std::string out;  // what the run must print
};

void DatAsNobody(void* arg) {
  const auto* run = static_cast<const AsUser*>(arg);
  if (run->args.empty()) _exit(symlink("../secret", "data/levels.dat.~7~") == 0 ? 0 : 1);
  const Result r = Dat(run->args);
  if (r.status != 0 || r.out != run->out) std::fprintf(stderr, "status %d\n%s%s", r.status, r.out.c_str(), r.err.c_str());
  _exit(r.status == 0 && r.out == run->out ? 0 : 1);
}

TEST(DatBackups, NeverReadThroughALinkNorLeftToRootOnAUsersBoard) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as root on another user's board";
  TempBoard board(false);
  testing_support::ScopedEnv env("VANTREL_BACKUPS", nullptr);
  ASSERT_EQ(mkdir("data", 0755), 0);
  WriteFile("data/levels.dat", SampleLevels());
  for (const char* path : {".", "data", "data/levels.dat"}) ASSERT_EQ(chown(path, 65534, 65534), 0) << path;
  WriteText("secret", "the secret's first line\n");
  ASSERT_EQ(chmod("secret", 0600), 0);
  AsUser plant{{}, ""};
  ASSERT_EQ(testing_support::RunAsNobody(DatAsNobody, &plant), 0);
  Result r = Dat({"backups", "data/levels.dat"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "7  skipped: a symbolic link, never followed\n");
  r = Dat({"restore", "data/levels.dat", "7", "--allow-remove"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vantrel-dat: data/levels.dat.~7~: a symbolic link, never followed; nothing changed\n");
  EXPECT_EQ(ReadFile("data/levels.dat"), SampleLevels());
  // Root changes the file: the backup is the user's.
  WriteText("in.toml", "[[level]]\nnumber = 1\nmax_dls = 4\n");
  ASSERT_EQ(Dat({"import", "in.toml", "data/levels.dat"}).status, 0);
  struct stat st {};
  ASSERT_EQ(stat("data/levels.dat.~8~", &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  AsUser list{{"backups", "data/levels.dat"}, ""};
  list.out = Dat({"backups", "data/levels.dat"}).out;
  EXPECT_NE(list.out.find("8  "), std::string::npos);
  EXPECT_EQ(list.out.find("cannot read"), std::string::npos) << list.out;
  EXPECT_EQ(testing_support::RunAsNobody(DatAsNobody, &list), 0);
  AsUser restore{{"restore", "data/levels.dat"}, "level 1 max_dls: 4 -> 3\n"};
  EXPECT_EQ(testing_support::RunAsNobody(DatAsNobody, &restore), 0);
  EXPECT_EQ(ReadFile("data/levels.dat"), SampleLevels());
}

}  // namespace
