// SIGKILL in the middle of the two long writes of the built programs: the
// level editor's save of its 255 records, and the protocol editor's insert
// at 1 into a protocol.dat of 20,000 records (every record moved one place
// up, from the last one down, then the new one written). The kill is sent
// when the program's file position shows that it has got to a chosen
// point; what it leaves must be a state between two of the program's
// writes: every record whole, none lost (a moved record may be there
// twice). The only other state the kernel allows is a single write cut at
// a page boundary (a buffered write stops between pages for a fatal
// signal); the check accepts exactly that and the tests report it if seen.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "level_fixture.h"
#include "protocol_fixture.h"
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
// pid at once; done(-1) means the file has been closed since. False when
// the file was not open within 10 s.
bool KillWhen(int pid, const std::string& path, const std::function<bool(int64_t)>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int fd = -1;
  while (std::chrono::steady_clock::now() < end) {
    if (fd < 0) fd = FdOf(pid, path);
    if (fd < 0) continue;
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
    changed = r >= 0 && (static_cast<size_t>(r) != want.size() || std::memcmp(got.data(), want.data(), want.size()) != 0);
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

constexpr size_t kLevelRec = levelfix::kRec;

// The save writes the table it loaded (a) over a file that another program
// has since rewritten (b), one record per write from the first: states[k]
// holds a's first k records and b's others.
class KillDuringLevelSave : public testing::TestWithParam<int> {};

TEST_P(KillDuringLevelSave, LeavesWholeRecordsOfEitherTable) {
  const int target = GetParam();  // records written when the kill is sent
  const Bytes a = levelfix::Pattern(levelfix::kFull, 1), b = levelfix::Pattern(levelfix::kFull, 2);
  levelfix::Board board(a);
  Tmux t(board.board.Dir(), {testing_support::BinPath("level-editor")});
  ASSERT_TRUE(t.WaitForText("quit")) << t.Capture();
  testing_support::WriteFile(board.dat, b);
  const bool slow = MakeWritesSynchronous(board.dat);
  t.SendKeys({"Down"});
  ASSERT_TRUE(t.WaitForText("quit")) << t.Capture();
  int pid = t.Pid();
  ASSERT_GT(pid, 0);

  t.SendKeys({"Enter"});
  const std::string path = RealPath(board.dat);
  EXPECT_TRUE(KillWhen(pid, path, [&](int64_t pos) { return pos >= target * static_cast<int64_t>(kLevelRec); }));
  EXPECT_EQ(t.WaitForExit(), 128 + SIGKILL);

  std::vector<Bytes> states;
  std::vector<Step> steps;
  for (size_t k = 0; k <= 255; ++k) {
    Bytes s(a.begin(), a.begin() + static_cast<long>(k * kLevelRec));
    s.insert(s.end(), b.begin() + static_cast<long>(k * kLevelRec), b.end());
    states.push_back(s);
    if (k < 255) steps.push_back({static_cast<int64_t>(k * kLevelRec), kLevelRec});
  }
  const Bytes file = board.File();
  size_t written = 0;
  while (written < 255 && file.size() == a.size() &&
         std::memcmp(file.data() + written * kLevelRec, a.data() + written * kLevelRec, kLevelRec) == 0)
    ++written;
  size_t done = 0;
  Found f = Classify(file, states, steps, written, &done);
  EXPECT_NE(f, Found::Neither) << "levels.dat is no state between two writes of the save (" << file.size()
                               << " bytes, " << written << " leading records of the saved table)";
  RecordProperty("records_written", static_cast<int>(done));
  std::cout << "kill at " << target << " records: " << done << " of 255 written"
            << (f == Found::CutAtPage ? ", the next one cut at a page boundary" : "")
            << (slow ? "" : " (no synchronous writes here)") << "\n";
}

INSTANTIATE_TEST_SUITE_P(AtRecord, KillDuringLevelSave, testing::Values(0, 1, 60, 128, 200, 254));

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
  ASSERT_TRUE(t.WaitForText(std::to_string(kRecords) + ":Proto " + std::to_string(kRecords), 20000)) << t.Capture();
  t.SendText("i");
  ASSERT_TRUE(t.WaitForText("Insert before base :")) << t.Capture();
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

}  // namespace
