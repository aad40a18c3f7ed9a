// SPDX-License-Identifier: MIT
// The protocol editor beside other programs on the same protocol.dat, on the
// headless console. What the other program does, the test does to the real
// file at a chosen moment: when the editor first looks at the file (fstat)
// with a given number of keys of its script left, or right after one of its
// writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "shared/backup.h"
#include "support/cases.h"
#include "support/env.h"
#include "support/faults.h"
#include "support/protocol_fixture.h"
#include "vantrel-dat/cli.h"

namespace {

using namespace protofix;
using namespace std::string_literals;
using testing_support::ReadFile;
using testing_support::WriteFile;

constexpr size_t kRec = sizeof(TProtRec);
const char* const kChanged = "protocol.dat was changed by another program; nothing was done";

// ---- the other program ---------------------------------------------------------

std::map<size_t, std::function<void()>> gActions;  // by keys left
shfile::SysOps gSaved;

void RunAction() {
  auto it = gActions.find(console::KeysLeft());
  if (it != gActions.end()) {
    auto act = std::move(it->second);
    gActions.erase(it);
    act();
  }
}

int FstatHook(int fd, struct stat* st) {
  RunAction();
  return gSaved.fstat(fd, st);
}

int LockHook(int fd, int cmd, struct flock* fl) {
  RunAction();
  return gSaved.lock(fd, cmd, fl);
}

// Runs each action once, when the editor first looks at the file with that
// many keys left: at the start of the command that follows those keys (or,
// atLock, when that command asks for its lock, after its first look).
struct Meanwhile {
  shfile::SysRestore restore;
  explicit Meanwhile(std::map<size_t, std::function<void()>> actions, bool atLock = false) {
    gActions = std::move(actions);
    gSaved = shfile::Sys;
    if (atLock) {
      shfile::Sys.lock = LockHook;
    } else {
      shfile::Sys.fstat = FstatHook;
    }
  }
  ~Meanwhile() { gActions.clear(); }
};

// Rewrites the file in place (the same inode), as another editor does.
void Overwrite(const std::string& path, const Bytes& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

// A backup restored over the file: a new file renamed into its place.
void RestoreByRename(const std::string& path, const Bytes& bytes) {
  WriteFile(path + ".new", bytes);
  ASSERT_EQ(::rename((path + ".new").c_str(), path.c_str()), 0);
}

std::vector<TProtRec> With(std::vector<TProtRec> recs, size_t at, const TProtRec& r) {
  recs.insert(recs.begin() + static_cast<long>(at), r);
  return recs;
}

// The rows under the title and the rule: one per record, then the lines.
void ExpectList(const Bytes& file, const std::vector<std::string>& lines) {
  std::vector<std::string> s = ScreenRows();
  size_t count = file.size() / kRec, row = 2;
  for (size_t k = 1; k <= count; ++k, ++row)
    EXPECT_EQ(s[row], std::to_string(k) + ":" + FromImage(file, (k - 1) * kRec).Name.Get()) << ScreenText();
  for (const std::string& line : lines) EXPECT_EQ(s[row++], line) << ScreenText();
  EXPECT_EQ(s[row], "") << ScreenText();
}

// ---- a command on a stale view ----------------------------------------------------

// Another program changed the file after the list was drawn: insert, delete
// and the edit's choice do nothing and say so, and the list is drawn anew.
TEST(ProtShared, CommandOnAChangedFileDoesNothing) {
  const Bytes three = Join(Samples(3));
  const Bytes four = Join(With(Samples(3), 0, Sample(9)));
  const Bytes two = Join(Samples(2));
  struct Case {
    const char* keys;
    const Bytes* theirs;
  } cases[] = {{"i1\r", &four}, {"d1\r", &four}, {"e1\r", &four}, {"i2\r", &two}, {"d3\r", &two}, {"e2\r", &two}};
  ASSERT_NO_FATAL_FAILURE(testing_support::ForEachCase(cases, &Case::keys, [&](const Case& c) {
    Board b(three);
    Meanwhile other({{1, [&] { Overwrite(b.dat, *c.theirs); }}});
    ASSERT_EQ(RunKeys(c.keys + "q"s), 0);
    EXPECT_EQ(b.File(), *c.theirs);
    ExpectList(*c.theirs, {kChanged});
  }));
}

// A backup put in place by rename while the editor runs: the next command
// opens it (the list then shows it), and a command after that changes it,
// never the old file.
TEST(ProtShared, ReplacedFileIsOpenedAnew) {
  const Bytes restored = Join({Sample(7), Sample(8)});
  const Bytes want = Join({Default(), Sample(7), Sample(8)});
  // Before the command, or between its first look and its lock.
  ASSERT_NO_FATAL_FAILURE(testing_support::ForEachCase({false, true}, [&](bool atLock) {
    {
      // The first insert alone: its line under the list of the new file.
      Board b(Join(Samples(3)));
      Meanwhile other({{0, [&] { RestoreByRename(b.dat, restored); }}}, atLock);
      EXPECT_EQ(RunKeys("i1\r"), kKeysUsedUp);
      EXPECT_EQ(b.File(), restored);
      ExpectList(restored, {atLock ? "insert failed: protocol.dat was replaced by another program; try again"
                                   : kChanged});
    }
    // Then a second insert in the same run goes into the new file.
    Board b(Join(Samples(3)));
    ASSERT_EQ(::link(b.dat.c_str(), (b.dat + ".old").c_str()), 0);  // keeps the old file readable
    Meanwhile other({{4, [&] { RestoreByRename(b.dat, restored); }}}, atLock);
    ASSERT_EQ(RunKeys("i1\ri1\rq"), 0);
    EXPECT_EQ(b.File(), want);
    EXPECT_EQ(ReadFile(b.dat + ".old"), Join(Samples(3)));
    ExpectList(want, {});
  }));
}

// vantrel-dat restore while the editor lists the file: the restore writes
// the backup in place, so the next command finds the file changed and shows
// the restored records (one fewer: --allow-remove), and the one after that
// goes into them.
void RestoreNewest(const std::string& dat) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  EXPECT_EQ(vdat::Run({"restore", dat, "--allow-remove"}, out, err), 0);
  std::fclose(out);
  std::fclose(err);
}

TEST(ProtShared, RestoreWhileListedIsSeenByTheNextCommand) {
  testing_support::ScopedEnv env("VANTREL_BACKUPS", nullptr);
  const Bytes listed = Join(Samples(3)), restored = Join({Sample(7), Sample(8)});
  {
    Board b(listed);
    WriteFile(backup::NameOf(b.dat, 1), restored);
    Meanwhile other({{0, [&] { RestoreNewest(b.dat); }}});
    EXPECT_EQ(RunKeys("i1\r"), kKeysUsedUp);
    EXPECT_EQ(b.File(), restored);
    ExpectList(restored, {kChanged});
  }
  Board b(listed);
  WriteFile(backup::NameOf(b.dat, 1), restored);
  Meanwhile other({{4, [&] { RestoreNewest(b.dat); }}});
  ASSERT_EQ(RunKeys("i1\ri1\rq"), 0);
  const Bytes want = Join({Default(), Sample(7), Sample(8)});
  EXPECT_EQ(b.File(), want);
  ExpectList(want, {});
  // The restore backed up the file it replaced, the insert the restored one.
  EXPECT_EQ(ReadFile(backup::NameOf(b.dat, 2)), listed);
  EXPECT_EQ(ReadFile(backup::NameOf(b.dat, 3)), restored);
}

// ---- the edit write-back -------------------------------------------------------

// Record 2 on the edit screen; what another program does meanwhile and what
// the operator answers decide what the slot ends with.
TEST(ProtShared, WriteBackKeepsOtherProgramsChanges) {
  TProtRec ours = Sample(2);
  ours.CodesMean = 0;  // F on the edit screen
  const auto shifted = With(Samples(3), 0, Sample(9));   // they inserted at 1
  auto renamed = Samples(3);                             // they renamed record 2
  renamed[1].Name.Set("Theirs");
  struct Case {
    const char* what;
    std::string keys;  // after "e2\r"
    size_t at;         // keys left when they act (0: they do nothing)
    std::vector<TProtRec> theirs;
    std::vector<TProtRec> want;
    std::vector<std::string> lines;
  } cases[] = {
      {"changed, nobody else", "fqq", 0, Samples(3), {Sample(1), ours, Sample(3)}, {}},
      {"their insert, n", "fqnq", 2, shifted, shifted, {"record 2 not written; it keeps the other program's change"}},
      {"their insert, Enter", "fq\rq", 2, shifted, shifted,
       {"record 2 not written; it keeps the other program's change"}},
      {"their rename, y", "fqyq", 2, renamed, {Sample(1), ours, Sample(3)}, {"record 2 overwritten"}},
      {"record gone", "fqq", 1, {Sample(1)}, {Sample(1)}, {"record 2 is no longer in protocol.dat; nothing written"}},
  };
  ASSERT_NO_FATAL_FAILURE(testing_support::ForEachCase(cases, [&](const Case& c) {
    Board b(Join(Samples(3)));
    std::map<size_t, std::function<void()>> acts;
    if (c.at > 0) acts[c.at] = [&] { Overwrite(b.dat, Join(c.theirs)); };
    Meanwhile other(acts);
    ASSERT_EQ(RunKeys("e2\r" + c.keys), 0);
    EXPECT_EQ(b.File(), Join(c.want));
    ExpectList(Join(c.want), c.lines);
  }));
}

// The question stands under the list as it is now, until a key answers it;
// a second change before the y is not overwritten either.
TEST(ProtShared, WriteBackQuestion) {
  const auto shifted = With(Samples(3), 0, Sample(9));
  {
    Board b(Join(Samples(3)));
    Meanwhile other({{0, [&] { Overwrite(b.dat, Join(shifted)); }}});
    EXPECT_EQ(RunKeys("e2\rfq"), kKeysUsedUp);
    ExpectList(Join(shifted), {"record 2 was changed by another program; overwrite it? (y/N)"});
    EXPECT_EQ(b.File(), Join(shifted));
  }
  {
    Board b(Join(Samples(3)));
    const auto again = With(shifted, 0, Sample(8));
    Meanwhile other({{2, [&] { Overwrite(b.dat, Join(shifted)); }}, {1, [&] { Overwrite(b.dat, Join(again)); }}});
    ASSERT_EQ(RunKeys("e2\rfqyq"), 0);
    EXPECT_EQ(b.File(), Join(again));
    ExpectList(Join(again), {"record 2 was changed again by another program; not written"});
  }
}

// ---- a file cut short during a move ---------------------------------------------

int gCutAfter = 0;    // the write on protocol.dat after which the file is cut
off_t gCutTo = 0;
int gWrites = 0;
ssize_t CuttingWrite(int fd, const void* buf, size_t n, off_t at) {
  ssize_t r = gSaved.pwrite(fd, buf, n, at);
  if (fd == protedit::E.F.fd && ++gWrites == gCutAfter) {
    EXPECT_EQ(::truncate(protedit::E.F.name.c_str(), gCutTo), 0);
  }
  return r;
}

// Another program cuts the file while records move: the command stops at
// its next step and writes nothing past the new end.
TEST(ProtShared, FileCutShortDuringAMoveStopsTheCommand) {
  struct Case {
    const char* keys;
    int records;   // in the file
    int cutAfter;  // writes
    int cutTo;     // records
  } cases[] = {
      // 6 records: the last one's move past the end, the other moves in one
      // write, the new record.
      {"i1\r", 6, 1, 2},  // below the records still to move
      {"i1\r", 6, 2, 6},  // all moved: the new record is not written
      // 12 records: records 2 to 10 in one write, 11 (across the page
      // boundary) alone, 12 alone, then the cut.
      {"d1\r", 12, 1, 4},
      {"d1\r", 12, 3, 4},  // all moved, cut before the end is cut off
  };
  ASSERT_NO_FATAL_FAILURE(testing_support::ForEachCase(cases, &Case::keys, [&](const Case& c) {
    Board b(Join(Samples(c.records)));
    int rc;
    {
      shfile::SysRestore restore;
      gSaved = shfile::Sys;
      shfile::Sys.pwrite = CuttingWrite;
      gCutAfter = c.cutAfter;
      gCutTo = static_cast<off_t>(c.cutTo * kRec);
      gWrites = 0;
      rc = RunKeys(c.keys + "q"s);
    }
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(gWrites, c.cutAfter);  // no write after the cut
    Bytes got = b.File();
    EXPECT_EQ(got.size(), static_cast<size_t>(gCutTo));
    std::string name = c.keys[0] == 'i' ? "insert" : "delete";
    ExpectList(got, {name + " failed: protocol.dat was cut short by another program; stopped"});
  }));
}

// ---- locks -----------------------------------------------------------------------

// Another program's lock that is not released within the wait: a writer's
// makes the list say it may be out of date; any lock makes the writing
// commands say the file is busy. Nothing changes.
TEST(ProtShared, HeldLockMakesCommandsWait) {
  shfile::LockWaitMs = 30;
  const std::string busy = "protocol.dat is locked by another program; try again";
  // The stale list's line, wrapped onto a second row.
  const std::string stale = "the list may be stale: " + busy, ctrlL = "(press Ctrl-L to read it again)";
  struct Case {
    shfile::LockKind held;
    std::string keys;
    std::vector<std::string> lines;
  } cases[] = {
      {shfile::LockKind::Read, "i1\r", {"insert failed: " + busy}},
      {shfile::LockKind::Read, "d1\r", {"delete failed: " + busy}},
      {shfile::LockKind::Read, "e1\rfq", {"edit failed: " + busy}},
      {shfile::LockKind::Write, "i1\r", {"insert failed: " + busy, stale, ctrlL}},
      {shfile::LockKind::Write, "e1\r", {"edit failed: " + busy, stale, ctrlL}},
  };
  ASSERT_NO_FATAL_FAILURE(testing_support::ForEachCase(cases, &Case::keys, [&](const Case& c) {
    Board b(Join(Samples(3)));
    shfile::TFile other;
    ASSERT_TRUE(shfile::ShOpenFile(other, b.dat));
    ASSERT_EQ(shfile::LockFile(other.fd, c.held), shfile::kOk);
    ASSERT_EQ(RunKeys(c.keys + "q"), 0);
    EXPECT_EQ(b.File(), Join(Samples(3)));
    ExpectList(Join(Samples(3)), c.lines);
    shfile::ShCloseFile(other);
  }));
}

// A change is flushed to the disk before it is called done; nothing written,
// nothing flushed.
TEST(ProtShared, ChangesAreFlushed) {
  struct Case {
    const char* keys;
    bool flushed;
  } cases[] = {{"i1\r", true}, {"d1\r", true}, {"e1\rfq", true}, {"e1\rq", false}, {"i9\r", false}};
  ASSERT_NO_FATAL_FAILURE(testing_support::ForEachCase(cases, &Case::keys, [&](const Case& c) {
    Board b(Join(Samples(3)));
    faults::Arm({faults::Call::Fsync, faults::Kind::Once, EIO}, 1000);  // counts only
    ASSERT_EQ(RunKeys(c.keys + "q"s), 0);
    EXPECT_EQ(faults::Counted() > 0, c.flushed);
    faults::Clear();
  }));
}

}  // namespace
