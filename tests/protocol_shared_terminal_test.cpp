// SPDX-License-Identifier: MIT
// Two built protocol-editors on one board, each in its own tmux pane, and
// other programs' doings on protocol.dat (a backup restored by rename, a
// truncation) while one runs. protocol.dat's bytes afterwards show that no
// record was lost, doubled or misplaced, and each pane shows the line that
// tells its operator. Also what start-up refuses: a name that is no regular
// file, and a data path too long for its file name.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/cases.h"
#include "support/protocol_fixture.h"
#include "support/tmux.h"

namespace {

using namespace protofix;
using testing_support::Tmux;

constexpr size_t kRec = sizeof(TProtRec);
const char* const kChanged = "protocol.dat was changed by another program; nothing was done";

std::vector<std::string> Editor() { return {testing_support::BinPath("protocol-editor")}; }

std::string History(Tmux& t) { return t.Command({"capture-pane", "-p", "-J", "-S", "-"}); }

// Types a command with its number at the list: "i", "d" or "e".
void Command(Tmux& t, const std::string& key, int n) {
  static const std::map<std::string, std::string> prompt = {
      {"i", "Insert before base :"}, {"d", "Delete base :"}, {"e", "edit 1-"}};
  t.SendText(key);
  ASSERT_TRUE(t.WaitForText(prompt.at(key)));
  t.SendText(std::to_string(n));
  t.SendKeys({"Enter"});
}

void Quit(Tmux& t) {
  t.SendText("q");
  EXPECT_EQ(t.WaitForExit(), 0) << t.Capture();
  EXPECT_EQ(t.SttyBefore(), t.SttyAfter());
}

std::vector<TProtRec> Cat(std::vector<TProtRec> a, const std::vector<TProtRec>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Editor A has record 3 on its edit screen while editor B inserts and
// deletes: leaving unchanged writes nothing; a change over a slot that now
// holds another record is asked about, and n and y do what they say.
TEST(ProtSharedTerminal, WriteBackAfterAConcurrentInsert) {
  Board b(Join(Samples(5)));
  Tmux a(b.board.Dir(), Editor()), o(b.board.Dir(), Editor());
  ASSERT_TRUE(a.WaitForText("5:Proto 5"));
  ASSERT_TRUE(o.WaitForText("5:Proto 5"));
  const TProtRec d = Default();

  // Unchanged: B's insert stays whole.
  ASSERT_NO_FATAL_FAILURE(Command(a, "e", 3));
  ASSERT_TRUE(a.WaitForText("A. Name           : Proto 3"));
  ASSERT_NO_FATAL_FAILURE(Command(o, "i", 1));
  ASSERT_TRUE(o.WaitForText("6:Proto 5"));
  a.SendText("q");
  ASSERT_TRUE(a.WaitForText("6:Proto 5"));
  EXPECT_EQ(b.File(), Join(Cat({d}, Samples(5))));

  // Changed, n: slot 3 keeps what B's second insert moved there.
  ASSERT_NO_FATAL_FAILURE(Command(a, "e", 3));
  ASSERT_TRUE(a.WaitForText("A. Name           : Proto 2"));
  ASSERT_NO_FATAL_FAILURE(Command(o, "i", 1));
  ASSERT_TRUE(o.WaitForText("7:Proto 5"));
  a.SendText("f");
  a.SendText("q");
  ASSERT_TRUE(a.WaitForText("record 3 was changed by another program; overwrite it? (y/N)"));
  EXPECT_TRUE(a.WaitForText("7:Proto 5"));  // the list as it is now
  a.SendText("n");
  ASSERT_TRUE(a.WaitForText("record 3 not written; it keeps the other program's change"));
  EXPECT_EQ(b.File(), Join(Cat({d, d}, Samples(5))));

  // Changed, y: the operator's record goes over the slot.
  ASSERT_NO_FATAL_FAILURE(Command(a, "e", 3));
  ASSERT_TRUE(a.WaitForText("A. Name           : Proto 1"));
  ASSERT_NO_FATAL_FAILURE(Command(o, "d", 1));
  ASSERT_TRUE(o.WaitForText("6:Proto 5"));
  a.SendText("f");
  a.SendText("q");
  ASSERT_TRUE(a.WaitForText("overwrite it? (y/N)"));
  a.SendText("y");
  ASSERT_TRUE(a.WaitForText("record 3 overwritten"));
  TProtRec ours = Sample(1);
  ours.CodesMean = 0;
  EXPECT_EQ(b.File(), Join({d, Sample(1), ours, Sample(3), Sample(4), Sample(5)}));
  Quit(a);
  Quit(o);
}

// Waits until the pane shows none of the prompt and one of the outcomes;
// returns that outcome's index, -1 after the timeout.
int Outcome(Tmux& t, const std::vector<std::string>& outcomes, int timeoutMs) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < until) {
    std::string s = t.Capture();
    if (s.find("Insert before base") == std::string::npos)
      for (size_t k = 0; k < outcomes.size(); ++k)
        if (s.find(outcomes[k]) != std::string::npos) return static_cast<int>(k);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

// Both operators answer "Insert before base" at the same moment: one insert
// runs, the other waits for its lock and then finds the file changed since
// its list, so it does nothing and says so; typed again, it runs. Each
// insert is applied once, every record is there once, in order.
TEST(ProtSharedTerminal, TwoSimultaneousInsertsOnALargeFile) {
  constexpr int kCount = 20000;
  const auto old = Samples(kCount);
  Board b(Join(old));
  Tmux a(b.board.Dir(), Editor()), o(b.board.Dir(), Editor());
  for (Tmux* t : {&a, &o}) {
    ASSERT_TRUE(t->WaitForText("20000:Proto 20000", 60000));
    t->SendText("i");
    ASSERT_TRUE(t->WaitForText("Insert before base :"));
    t->SendText("1");
  }
  a.SendKeys({"Enter"});
  o.SendKeys({"Enter"});
  std::vector<std::string> outcomes = {kChanged, "locked by another program", "20001:Proto 20000"};
  int refused = 0;
  for (Tmux* t : {&a, &o}) {
    int r = Outcome(*t, outcomes, 60000);
    ASSERT_GE(r, 0) << t->Capture();
    if (r == 2) continue;
    ++refused;
    std::printf("[ two inserts ] %s pane: \"%s\"; typed again\n", t == &a ? "first" : "second", outcomes[r].c_str());
    // Again once the other insert is done; a list drawn while it ran is
    // refused once more (a slow machine), so up to three times.
    outcomes[2] = "20002:Proto 20000";
    for (int tries = 0; tries < 3 && r != 2; ++tries) {
      auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (b.File().size() < (kCount + 1) * kRec && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ASSERT_NO_FATAL_FAILURE(Command(*t, "i", 1));
      r = Outcome(*t, outcomes, 60000);
    }
    ASSERT_EQ(r, 2) << t->Capture();
  }
  EXPECT_EQ(refused, 1);
  EXPECT_TRUE(b.File() == Join(Cat({Default(), Default()}, old))) << "the file is not both inserts and the records";
  Quit(a);
  Quit(o);
}

// A backup restored by rename while the editor runs: the next insert finds
// another file and does nothing but show it; the insert after that goes into
// the restored file. The old file (kept by a second link) is untouched.
TEST(ProtSharedTerminal, FileReplacedByRenameBeforeAnInsert) {
  Board b(Join(Samples(3)));
  Tmux a(b.board.Dir(), Editor());
  ASSERT_TRUE(a.WaitForText("3:Proto 3"));
  ASSERT_EQ(link(b.dat.c_str(), (b.dat + ".old").c_str()), 0);
  testing_support::WriteFile(b.dat + ".new", Join({Sample(7), Sample(8)}));
  ASSERT_EQ(rename((b.dat + ".new").c_str(), b.dat.c_str()), 0);
  ASSERT_NO_FATAL_FAILURE(Command(a, "i", 1));
  ASSERT_TRUE(a.WaitForText(kChanged));
  EXPECT_TRUE(a.WaitForText("1:Proto 7\n2:Proto 8\n" + std::string(kChanged)));
  EXPECT_EQ(b.File(), Join({Sample(7), Sample(8)}));
  ASSERT_NO_FATAL_FAILURE(Command(a, "i", 1));
  ASSERT_TRUE(a.WaitForText("3:Proto 8"));
  EXPECT_EQ(b.File(), Join({Default(), Sample(7), Sample(8)}));
  EXPECT_EQ(testing_support::ReadFile(b.dat + ".old"), Join(Samples(3)));
  Quit(a);
}

// Another program cuts the last 100 records off protocol.dat while an insert
// moves its records (already below them): the insert stops at its next
// step, writes nothing past the new end, and the pane says so. Each slot
// holds its old record or, where the moves had come, the one before it.
TEST(ProtSharedTerminal, TruncationDuringAnInsert) {
  constexpr int kCount = 20000, kCut = kCount - 100;
  Board b(Join(Samples(kCount)));
  Tmux a(b.board.Dir(), Editor());
  ASSERT_TRUE(a.WaitForText("20000:Proto 20000", 60000));
  ASSERT_NO_FATAL_FAILURE(Command(a, "i", 1));
  // Cut once the moves have passed slot kCut - 100, so that no write of the
  // insert is on its way above the cut.
  const Bytes moved = Image(Sample(kCut - 100));  // slot kCut - 99 after its move
  int fd = open(b.dat.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  Bytes slot(kRec);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while ((pread(fd, slot.data(), kRec, static_cast<off_t>((kCut - 100) * kRec)) != static_cast<ssize_t>(kRec) ||
          slot != moved) &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  close(fd);
  ASSERT_EQ(slot, moved) << "the insert did not get that far";
  ASSERT_EQ(truncate(b.dat.c_str(), static_cast<off_t>(kCut * kRec)), 0);
  ASSERT_TRUE(a.WaitForText("insert failed: protocol.dat was cut short by another program; stopped", 60000))
      << a.Capture();
  const Bytes got = b.File();
  ASSERT_EQ(got.size(), kCut * kRec);
  int stop = 0;  // the first slot the moves had reached
  for (int j = 1; j <= kCut; ++j) {
    Bytes rec(got.begin() + static_cast<long>((j - 1) * kRec), got.begin() + static_cast<long>(j * kRec));
    if (stop == 0 && rec == Image(Sample(j))) continue;
    if (stop == 0) stop = j;
    ASSERT_EQ(rec, Image(Sample(j - 1))) << "slot " << j;
  }
  std::printf("[ truncation ] the insert stopped with the moves at slot %d of %d\n", stop, kCount + 1);
  EXPECT_GT(stop, 1);
  EXPECT_LT(stop, kCut - 100);
  Quit(a);
}

// ---- what start-up refuses -------------------------------------------------------

void MakeSocket(const std::string& path) {
  int s = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  close(s);
}

// A directory, a FIFO nobody writes, a device and a socket at protocol.dat:
// the program ends at once (no wait on the FIFO or the device), with one line
// naming the path and the reason, status 1, the terminal as it was, and the
// name still what it was.
TEST(ProtSharedTerminal, OddFileAtProtocolDatIsRefused) {
  struct Case {
    const char* what;
    mode_t type;
  } cases[] = {{"directory", S_IFDIR}, {"FIFO", S_IFIFO}, {"device", S_IFCHR}, {"socket", S_IFSOCK}};
  ASSERT_NO_FATAL_FAILURE(testing_support::ForEachCase(cases, [&](const Case& c) {
    testing_support::TempBoard board;
    const std::string dat = board.DataDir() + "protocol.dat";
    if (c.type == S_IFDIR) {
      ASSERT_EQ(mkdir(dat.c_str(), 0755), 0);
    }
    if (c.type == S_IFIFO) {
      ASSERT_EQ(mkfifo(dat.c_str(), 0644), 0);
    }
    if (c.type == S_IFCHR) {
      ASSERT_EQ(symlink("/dev/zero", dat.c_str()), 0);  // a device behind a link
    }
    if (c.type == S_IFSOCK) MakeSocket(dat);
    Tmux t(board.Dir(), Editor());
    EXPECT_EQ(t.WaitForExit(5000), 1) << History(t);
    EXPECT_NE(History(t).find("protocol-editor: " + dat + ": not a regular file\n"), std::string::npos) << History(t);
    EXPECT_EQ(t.SttyBefore(), t.SttyAfter());
    struct stat st{};
    ASSERT_EQ(stat(dat.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IFMT, c.type);
  }));
}

// A Data path of 250 characters: "protocol.dat" does not fit in a file name
// of 255, so the program refuses it; cut, it would have made a file named
// "proto" in that directory.
TEST(ProtSharedTerminal, DataPathTooLongIsRefused) {
  testing_support::TempBoard board;
  std::string path = board.Dir();
  while (path.size() < 250) {
    path += std::string(std::min<size_t>(60, 249 - path.size()), 'p') + "/";
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path;
  }
  ASSERT_EQ(path.size(), 250u);
  testing_support::WriteText(board.Path("vantrel.ini"),
                             "[Paths]\nData=" + path + "\n[Toggles]\ndirectWrites=1\ncheckSnow=0\n");
  Tmux t(board.Dir(), Editor());
  EXPECT_EQ(t.WaitForExit(), 1) << History(t);
  EXPECT_NE(History(t).find("protocol-editor: " + path + "protocol.dat: name too long (262 characters, at most 255)\n"),
            std::string::npos)
      << History(t);
  EXPECT_EQ(t.SttyBefore(), t.SttyAfter());
  EXPECT_FALSE(testing_support::Exists(path + "proto"));
  EXPECT_EQ(rmdir(path.c_str()), 0) << "the data directory is not empty";
}

// Another program holds protocol.dat locked at start-up and again during an
// insert: at once a line says what the program waits for, the list is never
// shown without its records, and when the lock goes the list replaces the
// line (and the insert is done).
TEST(ProtSharedTerminal, LockWaitSaysWhyAndNeverShowsAnEmptyList) {
  const std::string waiting = "protocol.dat is locked by another program; waiting ...";
  Board b(Join(Samples(3)));
  auto withoutRecords = [](const std::vector<std::string>& seen) {
    for (const std::string& screen : seen)
      if (screen.find("protocol editor") != std::string::npos && screen.find(":Proto 1\n") == std::string::npos)
        return screen;
    return std::string();
  };
  testing_support::HeldLock lock(b.dat, true);
  ASSERT_TRUE(lock.Held());
  Tmux t(b.board.Dir(), Editor());
  ASSERT_GT(t.Pid(), 0);
  std::vector<std::string> seen;
  EXPECT_TRUE(t.WaitForTextSeeing(waiting, 500, seen));
  lock.Release();
  EXPECT_TRUE(t.WaitForTextSeeing("3:Proto 3", 5000, seen));
  EXPECT_EQ(withoutRecords(seen), "");
  EXPECT_EQ(t.Capture().find(waiting), std::string::npos) << t.Capture();

  testing_support::HeldLock again(b.dat, true);
  ASSERT_TRUE(again.Held());
  ASSERT_NO_FATAL_FAILURE(Command(t, "i", 1));
  seen.clear();
  EXPECT_TRUE(t.WaitForTextSeeing(waiting, 500, seen));
  again.Release();
  EXPECT_TRUE(t.WaitForTextSeeing("4:Proto 3", 5000, seen));
  EXPECT_EQ(withoutRecords(seen), "");
  EXPECT_EQ(t.Capture().find(waiting), std::string::npos) << t.Capture();
  EXPECT_EQ(b.File(), Join(Cat({Default()}, Samples(3))));
  Quit(t);
}

}  // namespace
