// SPDX-License-Identifier: MIT
// SIGKILL in the middle of the long writes of the built programs: the level
// editor's save (a few writes, one of them long), and the protocol editor's insert
// at 1 into a protocol.dat of 20,000 records (every record moved one place
// up, from the last one down, then the new one written). The kill is sent
// when the program's file position shows that it has got to a chosen
// point; what it leaves must be a state between two of the program's
// writes: every record whole, none lost (a moved record may be there
// twice). The only other state the kernel allows is a single write cut at
// a page boundary (a buffered write stops between pages for a fatal
// signal); the check accepts exactly that and the tests report it if seen.
// The insert's moves are written a page of the file at a time, so the
// states between its writes are some of those between single-record moves,
// which the check accepts. Last, many kills at random moments of an insert
// and a delete at record 1, each in a child process.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "console/console.h"
#include "shared/shfile.h"
#include "support/env.h"
#include "support/level_fixture.h"
#include "support/level_tmux.h"
#include "support/protocol_fixture.h"
#include "support/tmux.h"

namespace {

using testing_support::Bytes;
using testing_support::Tmux;

constexpr int64_t kPage = 4096;

// ---- watching the program's file position ----------------------------------

std::string RealPath(const std::string& path) {
  char buf[PATH_MAX];
  return realpath(path.c_str(), buf) ? std::string(buf) : path;
}

bool Names(int pid, int fd, const std::string& path) {
  char link[PATH_MAX];
  const std::string at = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
  ssize_t n = readlink(at.c_str(), link, sizeof link - 1);
  return n > 0 && std::string(link, static_cast<size_t>(n)) == path;
}

// The descriptor through which process pid has path open, or -1.
int FdOf(int pid, const std::string& path) {
  const std::string dir = "/proc/" + std::to_string(pid) + "/fd/";
  DIR* d = opendir(dir.c_str());
  if (!d) return -1;
  int found = -1;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] != '.' && Names(pid, std::atoi(e->d_name), path)) {
      found = std::atoi(e->d_name);
      break;
    }
  }
  closedir(d);
  return found;
}

// The file position of descriptor fd of process pid, or -1.
int64_t PosOf(int pid, int fd) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/fdinfo/" + std::to_string(fd));
  std::string key;
  int64_t pos = -1;
  in >> key >> pos;
  return key == "pos:" ? pos : -1;
}

// Spins until done(position) holds for pid's descriptor of path, then kills
// pid at once; done(-1) means the file has been closed since. opened runs
// once, when the descriptor is first seen. False when the file was not open
// within 10 s.
bool KillWhen(int pid, const std::string& path, const std::function<bool(int64_t)>& done,
              const std::function<void()>& opened = {}) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int fd = -1;
  while (std::chrono::steady_clock::now() < end) {
    if (fd < 0) {
      fd = FdOf(pid, path);
      if (fd < 0) continue;
      if (opened) opened();
    }
    int64_t pos = PosOf(pid, fd);
    if (!Names(pid, fd, path)) pos = -1;
    if (done(pos) || pos < 0) {
      kill(pid, SIGKILL);
      return true;
    }
  }
  kill(pid, SIGKILL);
  return false;
}

// Spins until the bytes of path at [at, at + n) differ from those of start
// there (beyond start's end: until the file reaches into the range), then
// kills pid at once. For writes at computed positions, which leave the file
// position alone. False when that did not happen within 10 s.
bool KillWhenChanged(int pid, const std::string& path, const Bytes& start, int64_t at, int64_t n) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  Bytes want;
  for (int64_t p = at; p < at + n && p < static_cast<int64_t>(start.size()); ++p) want.push_back(start[p]);
  Bytes got(static_cast<size_t>(n));
  bool changed = false;
  while (fd >= 0 && !changed && std::chrono::steady_clock::now() < end) {
    ssize_t r = pread(fd, got.data(), got.size(), at);
    changed = r >= 0 && (static_cast<size_t>(r) != want.size() ||
                         (!want.empty() && std::memcmp(got.data(), want.data(), want.size()) != 0));
  }
  kill(pid, SIGKILL);
  if (fd >= 0) close(fd);
  return changed;
}

// Sets the synchronous-update attribute where the file system has it, which
// makes each write wait for the disk: slow enough for kills to land between
// the writes at the chosen points. Without it the kills still land, less
// precisely.
bool MakeWritesSynchronous(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags |= FS_SYNC_FL;
  ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  close(fd);
  return ok;
}

// ---- what a kill may leave ---------------------------------------------------

// One write of a sequence: where it lands and what the file is once it is done.
struct Step {
  int64_t at;
  int64_t length;
};

enum class Found { Between, CutAtPage, Neither };

// file is the state after `done` steps (states[done]), or that state with
// step done + 1 cut at a page boundary: its first bytes up to the boundary
// written, the rest as before (for a write past the end, the file ends there).
Found Compare(const Bytes& file, const std::vector<Bytes>& states, const std::vector<Step>& steps, size_t done) {
  if (file == states[done]) return Found::Between;
  if (done + 1 >= states.size()) return Found::Neither;
  const Bytes& before = states[done];
  const Bytes& after = states[done + 1];
  const Step& s = steps[done];
  for (int64_t p = (s.at / kPage + 1) * kPage; p < s.at + s.length; p += kPage) {
    Bytes cut(after.begin(), after.begin() + p);
    if (static_cast<int64_t>(before.size()) > p) cut.insert(cut.end(), before.begin() + p, before.end());
    if (file == cut) return Found::CutAtPage;
  }
  return Found::Neither;
}

// Looks for the file among the states from guess - 1 to guess + 1.
Found Classify(const Bytes& file, const std::vector<Bytes>& states, const std::vector<Step>& steps, size_t guess,
               size_t* done) {
  for (size_t d = guess > 0 ? guess - 1 : 0; d <= guess + 1 && d < states.size(); ++d) {
    Found f = Compare(file, states, steps, d);
    if (f != Found::Neither) {
      *done = d;
      return f;
    }
  }
  return Found::Neither;
}

// ---- the level save -----------------------------------------------------------

constexpr int64_t kLevelRec = levelfix::kRec;

// The save writes what the file lacks or holds otherwise, one write per run
// of such levels. Here: levels.dat of 100 records and half of one; levels 1
// and 50 edited; level 70 changed by another program meanwhile (kept, not
// written). Three writes: level 1, level 50, levels 101 to 255 (13,640
// bytes, across pages). A kill point is a file position the program shows
// while it is there: at the open, during the write of level 50 (the
// position stays at its start until that write is done), during the long
// write, and at the fsync after the last write.
struct LevelKill {
  const char* point;
  int64_t pos;
};
const LevelKill kLevelKills[] = {
    {"at the open", 0},
    {"during level 50", 49 * kLevelRec},
    {"during the long write", 100 * kLevelRec},
    {"at the fsync", int64_t{levelfix::kFull}},
};

class KillDuringLevelSave : public testing::TestWithParam<int> {};

TEST_P(KillDuringLevelSave, LeavesEveryLevelOldOrNew) {
  const LevelKill kill = kLevelKills[GetParam()];
  const int64_t loaded = 100 * kLevelRec + 44;
  const Bytes a = levelfix::Pattern(static_cast<size_t>(loaded), 1);
  levelfix::Board board(a);
  Tmux t(board.board.Dir(), {testing_support::BinPath("level-editor")});
  ASSERT_NO_FATAL_FAILURE(leveltmux::EditDescription(t, 1, "K1"));
  ASSERT_NO_FATAL_FAILURE(leveltmux::EditDescription(t, 50, "K50"));
  const Bytes other = levelfix::Pattern(levelfix::kFull, 2);
  Bytes disk = a;
  std::copy(other.begin() + 69 * kLevelRec, other.begin() + 70 * kLevelRec, disk.begin() + 69 * kLevelRec);
  testing_support::WriteFile(board.dat, disk);
  const bool slow = MakeWritesSynchronous(board.dat);
  int pid = t.Pid();
  ASSERT_GT(pid, 0);

  // A read lock held here keeps the save waiting for its write lock, with
  // the file open at position 0, until the watcher has found the file: a save
  // of three writes can otherwise be over before the watcher looks. For the
  // kill at the open the lock stays until the kill.
  int held = open(board.dat.c_str(), O_RDONLY | O_CLOEXEC);
  struct flock lk = {};
  lk.l_type = F_RDLCK;
  lk.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(held, F_OFD_SETLK, &lk), 0);
  auto release = [&] {
    if (held >= 0) close(held);
    held = -1;
  };
  t.SendKeys({"Down", "Enter"});
  EXPECT_TRUE(KillWhen(pid, RealPath(board.dat), [&](int64_t pos) { return pos == kill.pos; },
                       [&] {
                         if (kill.pos != 0) release();
                       }));
  EXPECT_EQ(t.WaitForExit(), 128 + SIGKILL);
  release();

  std::vector<Bytes> states = {disk};
  states.push_back(leveltmux::WithDescription(states.back(), 1, "K1"));
  states.push_back(leveltmux::WithDescription(states.back(), 50, "K50"));
  Bytes whole = states.back();
  whole.resize(levelfix::kFull, 0);  // levels 101 to 255 as loaded: the half record and zeros
  states.push_back(whole);
  const std::vector<Step> steps = {{0, kLevelRec}, {49 * kLevelRec, kLevelRec}, {100 * kLevelRec, 155 * kLevelRec}};
  const Bytes file = board.File();
  size_t done = 0;
  Found f = Found::Neither;
  for (size_t d = 0; d < states.size() && f == Found::Neither; ++d) {
    f = Compare(file, states, steps, d);
    done = d;
  }
  EXPECT_NE(f, Found::Neither) << "levels.dat is no state between two writes of the save (" << file.size()
                               << " bytes)";
  RecordProperty("writes_done", static_cast<int>(done));
  std::cout << "kill " << kill.point << ": " << done << " of 3 writes done"
            << (f == Found::CutAtPage ? ", the next one cut at a page boundary" : "")
            << (slow ? "" : " (no synchronous writes here)") << "\n";
}

INSTANTIATE_TEST_SUITE_P(At, KillDuringLevelSave, testing::Range(0, 4));

// ---- the protocol insert --------------------------------------------------------

constexpr int64_t kProtRec = protedit::kProtRecSize;
constexpr int kRecords = 20000;

// Insert at 1 into n records: step s (1..n) copies record n - s + 1 one
// place up, step n + 1 writes the default record at 1.
struct InsertStates {
  std::vector<protofix::TProtRec> recs = protofix::Samples(kRecords);

  Bytes State(size_t done) const {
    std::vector<protofix::TProtRec> v = recs;
    const size_t n = recs.size();
    if (done == 0) return protofix::Join(v);
    if (done <= n) {
      v.insert(v.begin() + static_cast<long>(n - done), recs[n - done]);
      return protofix::Join(v);
    }
    v.insert(v.begin(), protofix::Default());
    return protofix::Join(v);
  }
  Step StepOf(size_t s) const {  // s from 1
    const int64_t n = static_cast<int64_t>(recs.size());
    return s <= recs.size() ? Step{(n - static_cast<int64_t>(s) + 1) * kProtRec, kProtRec} : Step{0, kProtRec};
  }
};

// The kill point, as the share of the records already moved (in percent);
// 100 kills at the last two moves, the new record's write or just after.
class KillDuringInsert : public testing::TestWithParam<int> {};

TEST_P(KillDuringInsert, LosesNoRecord) {
  const int percent = GetParam();
  InsertStates ins;
  const Bytes start = ins.State(0);
  protofix::Board board(start);
  Tmux t(board.board.Dir(), {testing_support::BinPath("protocol-editor")});
  ASSERT_TRUE(t.WaitForText(std::to_string(kRecords) + ":Proto " + std::to_string(kRecords), 20000));
  t.SendText("i");
  ASSERT_TRUE(t.WaitForText("Insert before base :"));
  int pid = t.Pid();
  ASSERT_GT(pid, 0);

  t.SendText("1");
  t.SendKeys({"Enter"});
  // The moves run from the end of the file down: after k of them the slot
  // at byte (kRecords - k + 1) * 424 holds its lower neighbour (for k = 0:
  // the file has grown into the slot after its end).
  const int64_t moved = int64_t{kRecords} * percent / 100;
  const int64_t watch = (kRecords - moved + (moved > 0 ? 1 : 0)) * kProtRec;
  EXPECT_TRUE(KillWhenChanged(pid, board.dat, start, watch, kProtRec));
  EXPECT_EQ(t.WaitForExit(), 128 + SIGKILL);

  const Bytes file = board.File();
  // The first record that differs from the start tells how far it got.
  const size_t whole = file.size() / kProtRec;
  size_t first = 0;
  while (first < static_cast<size_t>(kRecords) && first < whole &&
         std::memcmp(file.data() + first * kProtRec, start.data() + first * kProtRec, kProtRec) == 0)
    ++first;
  size_t guess = first >= static_cast<size_t>(kRecords) ? (file.size() > start.size() ? 1 : 0)
                                                        : static_cast<size_t>(kRecords) - first + 1;
  std::vector<Bytes> states;
  std::vector<Step> steps;
  size_t from = guess > 1 ? guess - 1 : 0;
  for (size_t d = from; d <= guess + 2 && d <= static_cast<size_t>(kRecords) + 1; ++d) {
    states.push_back(ins.State(d));
    steps.push_back(ins.StepOf(d + 1));
  }
  size_t done = 0;
  Found f = Classify(file, states, steps, guess - from, &done);
  done += from;
  EXPECT_NE(f, Found::Neither) << "protocol.dat is no state between two writes of the insert (" << file.size()
                               << " bytes, first change at record " << first + 1 << ")";
  RecordProperty("steps_done", static_cast<int>(done));
  std::cout << "kill at " << percent << "%: " << done << " of " << kRecords + 1 << " writes done"
            << (f == Found::CutAtPage ? ", the next one cut at a page boundary" : "") << "\n";
}

INSTANTIATE_TEST_SUITE_P(AtShareMoved, KillDuringInsert, testing::Values(0, 25, 50, 75, 99, 100));

// ---- many kills at random moments of a move ---------------------------------------

// A child process runs an insert or a delete at record 1 of protocol.dat (the
// program's own command on the headless console) and is killed with SIGKILL
// at a random moment of its moves; the file it leaves is then checked. What
// a kill may leave: the moves done so far (a record moved up by an insert, or
// down by a delete, stands twice), and at most one record across a page
// boundary mixed from its two neighbours: up to the boundary the one that was
// being moved there, after it the one that was there, both still whole in the
// neighbouring slots. VANTREL_KILLS sets the number of kills per command
// (100 unless set).

constexpr int kMoveRecords = 20000;

enum class Left { Before, Between, Mixed, Done, Other };

// Slot s of file is a whole record img, or that record up to a page
// boundary inside the slot and then other.
bool SlotIs(const Bytes& file, int64_t s, const uint8_t* img) {
  return std::memcmp(file.data() + s * kProtRec, img, kProtRec) == 0;
}
bool SlotMixed(const Bytes& file, int64_t s, const uint8_t* first, const uint8_t* then) {
  const int64_t at = s * kProtRec, p = (at / kPage + 1) * kPage;
  if (p >= at + kProtRec) return false;
  return std::memcmp(file.data() + at, first, static_cast<size_t>(p - at)) == 0 &&
         std::memcmp(file.data() + p, then + (p - at), static_cast<size_t>(at + kProtRec - p)) == 0;
}

// The file after a kill during an insert at 1 (insert) or a delete at 1 of
// the records of start (n of them); def is the new record of an insert.
Left Classify(const Bytes& file, const Bytes& start, const Bytes& def, bool insert) {
  const int64_t n = static_cast<int64_t>(start.size()) / kProtRec;
  const int64_t len = static_cast<int64_t>(file.size());
  auto rec = [&](int64_t i) { return start.data() + i * kProtRec; };
  // The record slot s holds before the move and after it.
  auto old = [&](int64_t s) { return rec(s); };
  auto moved = [&](int64_t s) { return insert ? (s == 0 ? def.data() : rec(s - 1)) : rec(s + 1); };
  if (insert && len == n * kProtRec) return file == start ? Left::Before : Left::Other;
  if (insert && len > n * kProtRec && len < (n + 1) * kProtRec) {
    // The first move, past the end, cut at a page boundary.
    if (len % kPage != 0 || !std::equal(start.begin(), start.end(), file.begin())) return Left::Other;
    return std::memcmp(file.data() + n * kProtRec, rec(n - 1), static_cast<size_t>(len - n * kProtRec)) == 0
               ? Left::Mixed
               : Left::Other;
  }
  if (!insert && len == (n - 1) * kProtRec) {
    for (int64_t s = 0; s < n - 1; ++s)
      if (!SlotIs(file, s, moved(s))) return Left::Other;
    return Left::Done;
  }
  if (len != (insert ? n + 1 : n) * kProtRec) return Left::Other;
  // The slots are in the order of the moves: the moved ones first, then at
  // most one mixed, then the old ones.
  const int64_t slots = len / kProtRec;
  auto slot = [&](int64_t k) { return insert ? slots - 1 - k : k; };  // k-th slot in the order of the moves
  auto movable = [&](int64_t s) { return insert ? true : s < n - 1; };
  int64_t k = 0;
  while (k < slots && movable(slot(k)) && SlotIs(file, slot(k), moved(slot(k)))) ++k;
  bool mixed = false;
  if (k < slots && movable(slot(k)) && !SlotIs(file, slot(k), old(slot(k)))) {
    const int64_t s = slot(k);
    if (!(insert ? SlotMixed(file, s, moved(s), old(s)) : SlotMixed(file, s, moved(s), old(s)))) return Left::Other;
    mixed = true;
    ++k;
  }
  for (; k < slots; ++k)
    if (!SlotIs(file, slot(k), old(slot(k)))) return Left::Other;
  if (mixed) return Left::Mixed;
  if (file == start) return Left::Before;
  if (insert && SlotIs(file, 0, def.data())) return Left::Done;
  return Left::Between;
}

int gReady = -1;  // the child's end of the pipe: a byte when the command starts, one at its fsync
int NotifyingFsync(int fd) {
  char c = 'f';
  if (write(gReady, &c, 1) != 1) _exit(3);
  return ::fsync(fd);
}

// Forks a child that opens path, lists it, tells the parent on the pipe and
// runs the command; the parent waits for the byte, then delayUs, then kills
// it (delayUs < 0: lets it end). Returns the microseconds from the start of
// the command to its fsync (or to the kill).
int64_t RunChild(const std::string& path, bool insert, int64_t delayUs) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    gReady = fds[1];
    console::OpenHeadless();
    protedit::E.DataName = path;
    std::string why;
    if (!protedit::OpenProtocolFile(why)) _exit(2);
    protedit::PEDisplay();
    shfile::Sys.fsync = NotifyingFsync;
    console::PushKeys("1\r");
    char c = 's';
    if (write(gReady, &c, 1) != 1) _exit(3);
    insert ? protedit::PEInsert() : protedit::PEDelete();
    _exit(protedit::E.Message.empty() ? 0 : 4);
  }
  close(fds[1]);
  char c = 0;
  int64_t took = -1;
  if (read(fds[0], &c, 1) == 1) {
    const auto t0 = std::chrono::steady_clock::now();
    if (delayUs >= 0) {
      const auto until = t0 + std::chrono::microseconds(delayUs);
      while (std::chrono::steady_clock::now() < until) {
      }
      kill(pid, SIGKILL);
    } else if (read(fds[0], &c, 1) != 1) {
      c = 0;
    }
    took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (delayUs < 0 && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) return -1;
  return took;
}

TEST(KillDuringMoves, LeaveOnlyTheMovesDoneAndAtMostOneRecordMixedAtAPageBoundary) {
  // The moves alone: a backup before them would add a copy and an fsync.
  testing_support::ScopedEnv noBackups("VANTREL_BACKUPS", "0");
  const char* env = std::getenv("VANTREL_KILLS");
  const int kills = env ? std::atoi(env) : 100;
  const Bytes start = protofix::Join(protofix::Samples(kMoveRecords));
  const Bytes def = protofix::Image(protofix::Default());
  std::random_device rd;
  const unsigned seed = rd();
  std::mt19937 rng(seed);
  std::cout << "seed " << seed << "\n";
  for (bool insert : {true, false}) {
    SCOPED_TRACE(insert ? "insert at 1" : "delete at 1");
    protofix::Board board(start);
    // The moves' time, from an uninterrupted run: the kills fall inside it.
    const int64_t moves = RunChild(board.dat, insert, -1);
    ASSERT_GT(moves, 0) << "the command did not complete";
    std::uniform_int_distribution<int64_t> when(0, moves);
    int count[5] = {};
    for (int i = 0; i < kills; ++i) {
      testing_support::WriteFile(board.dat, start);
      ASSERT_GE(RunChild(board.dat, insert, when(rng)), 0);
      const Left left = Classify(board.File(), start, def, insert);
      ++count[static_cast<int>(left)];
      EXPECT_NE(left, Left::Other) << "kill " << i << ": a state no sequence of the moves leaves";
    }
    const char* name = insert ? "insert" : "delete";
    std::cout << name << " at 1 of " << kMoveRecords << " records (" << moves << " us to the fsync), " << kills
              << " kills: " << count[0] << " before the first write, " << count[1] << " between two writes, "
              << count[2] << " with one record mixed at a page boundary, " << count[3] << " after the last write, "
              << count[4] << " other\n";
    RecordProperty(std::string(name) + "_mixed", count[2]);
    RecordProperty(std::string(name) + "_other", count[4]);
  }
}

}  // namespace
