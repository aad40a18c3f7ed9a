// SPDX-License-Identifier: MIT
// The built programs against faults the kernel really produces, in a tmux
// pane: a full file system (a 16 KiB tmpfs, /dev/full; for the data file's
// writes and for the backup before them), a file-size limit,
// a read-only mount, access refused to an unprivileged user, an immutable
// file, a missing data directory, an unreadable and an unwritable INI file,
// and a symbolic link planted at the INI rewrite's temporary name. Each
// shows the program's one-line message (or the fatal INI error), loses
// nothing, leaves the INI byte-identical and no temporary file; where the
// fault can be lifted in the same session, doing the command again gives
// the intended file.
//
// Mounts are made in a private mount namespace of the test process (the
// tmux server it starts inherits it). A fault that needs a privilege this
// machine does not grant (unshare, mount, the immutable attribute, changing
// to another user) skips its test with the reason.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "shared/backup.h"
#include "support/cases.h"
#include "support/env.h"
#include "support/level_fixture.h"
#include "support/level_tmux.h"
#include "support/protocol_fixture.h"
#include "support/tmux.h"

namespace {

using testing_support::Bytes;
using testing_support::Tmux;

// ---- the faults ------------------------------------------------------------------

std::string Reason(const std::string& what) { return what + ": " + std::strerror(errno); }

// Moves the test process into a mount namespace of its own whose mounts
// never reach the rest of the machine. Empty when done, else why not.
std::string PrivateMounts() {
  static std::string result = [] {
    if (unshare(CLONE_NEWNS) != 0) return Reason("unshare(CLONE_NEWNS)");
    // Without private propagation a mount would show outside: give up then.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) std::abort();
    return std::string();
  }();
  return result;
}

// A mount that goes away with the test.
struct Mounted {
  std::string at;
  ~Mounted() {
    if (!at.empty()) umount2(at.c_str(), MNT_DETACH);
  }
};

std::string MountTmpfs(Mounted& m, const std::string& dir, const std::string& size) {
  if (std::string why = PrivateMounts(); !why.empty()) return why;
  if (mount("tmpfs", dir.c_str(), "tmpfs", 0, ("size=" + size + ",mode=0777").c_str()) != 0)
    return Reason("mount -t tmpfs");
  m.at = dir;
  return {};
}

std::string ResizeTmpfs(const std::string& dir, const std::string& size) {
  if (mount("tmpfs", dir.c_str(), "tmpfs", MS_REMOUNT, ("size=" + size + ",mode=0777").c_str()) != 0)
    return Reason("mount -o remount,size");
  return {};
}

std::string BindReadOnly(Mounted& m, const std::string& dir) {
  if (std::string why = PrivateMounts(); !why.empty()) return why;
  if (mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0) return Reason("mount --bind");
  m.at = dir;
  if (mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
    return Reason("mount -o remount,ro,bind");
  return {};
}

std::string BindReadWrite(const std::string& dir) {
  if (mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND, nullptr) != 0)
    return Reason("mount -o remount,rw,bind");
  return {};
}

// The immutable attribute (chattr +i / -i); the file system must have it.
std::string SetImmutable(const std::string& path, bool on) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Reason("open " + path);
  int flags = 0;
  std::string why;
  if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
    why = Reason("FS_IOC_GETFLAGS");
  } else {
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    if (ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) why = Reason("chattr");
  }
  close(fd);
  return why;
}

struct Immutable {
  std::string path;
  ~Immutable() {
    if (!path.empty()) SetImmutable(path, false);
  }
};

// argv run as user and group 65534 without supplementary groups.
std::vector<std::string> AsNobody(const std::string& program) {
  return {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", program};
}

std::string CanRunAsNobody() {
  if (std::system("setpriv --reuid=65534 --regid=65534 --clear-groups true >/dev/null 2>&1") != 0)
    return "setpriv cannot change to user 65534 here";
  return {};
}

// Starts t with RLIMIT_FSIZE at limit bytes for the tmux server and
// everything it runs; the test process keeps its own limit.
template <typename... Args>
std::unique_ptr<Tmux> TmuxWithFileSizeLimit(rlim_t limit, Args&&... args) {
  struct rlimit old {};
  getrlimit(RLIMIT_FSIZE, &old);
  struct rlimit lim = old;
  lim.rlim_cur = limit;
  setrlimit(RLIMIT_FSIZE, &lim);
  auto t = std::make_unique<Tmux>(std::forward<Args>(args)...);
  setrlimit(RLIMIT_FSIZE, &old);
  return t;
}

#define SKIP_UNLESS(expr)                                         \
  do {                                                            \
    if (std::string why_ = (expr); !why_.empty()) GTEST_SKIP() << why_; \
  } while (0)

// ---- boards, programs, checks ----------------------------------------------

std::string Bin(const char* name) { return testing_support::BinPath(name); }

const std::string kTemp = "DOSINI$$.$$$";

// The INI that PutIniLackingAKey writes has just changed, so a start-up
// would wait 1.5 s for it to stand still before it rewrites it. The tests
// here are about the rewrite and its failures, not that wait (the INI
// tests have it): for their scope it is none.
struct NoStandStillWait {
  testing_support::ScopedEnv still{"VANTREL_INI_STILL", "0"};
};

// Writes vantrel.ini into dir (the board's own directory when empty): an
// INI naming the board's data directory that lacks [Toggles] checkSnow, so
// start-up rewrites it; padded to at least `size` bytes with a section of
// notes. Returns its text.
std::string PutIniLackingAKey(const testing_support::TempBoard& b, size_t size = 0, const std::string& dir = "") {
  std::string ini = "[Paths]\nData=" + b.DataDir() + "\n\n[Toggles]\ndirectWrites=1\n\n";
  if (size > 0) {
    ini += "[Notes]\n";
    while (ini.size() < size) ini += "note=" + std::string(70, 'n') + "\n";
    ini += "\n";
  }
  testing_support::WriteText((dir.empty() ? b.Dir() : dir) + "vantrel.ini", ini);
  return ini;
}

// The whole pane with its history, wrapped rows joined.
std::string History(Tmux& t) { return t.Command({"capture-pane", "-p", "-J", "-S", "-"}); }

// The level editor's message under the menu, after the file's path.
std::string NotSaved(const std::string& why) { return "levels.dat was not saved: " + why; }

// Level 1's description edited to text in the session's table.
void EditLevelOne(Tmux& t, const std::string& text) { leveltmux::EditDescription(t, 1, text); }

Bytes WithDescription(const Bytes& table, const std::string& text) {
  return leveltmux::WithDescription(table, 1, text);
}

// From the menu with item 1 highlighted: save; `fails` is the expected
// message, empty for a save that must succeed.
void Save(Tmux& t, const std::string& fails, bool first = true) {
  if (first) t.SendKeys({"Down"});
  t.SendKeys({"Enter"});
  if (!fails.empty()) {
    EXPECT_TRUE(t.WaitForMessage(NotSaved(fails), leveledit::kMessageRow));
  } else {
    EXPECT_TRUE(t.WaitForNoText("was not saved"));
  }
}

// From the menu with item 2 highlighted: quit, status 0; with edits that
// were not saved, after answering y to the question.
void QuitFromSave(Tmux& t, bool unsaved = false) {
  t.SendKeys({"Down", "Enter"});
  if (unsaved) {
    EXPECT_TRUE(t.WaitForText("Quit without saving? (y/N)"));
    t.SendText("y");
  }
  EXPECT_EQ(t.WaitForExit(), 0) << t.Capture();
  EXPECT_EQ(t.SttyBefore(), t.SttyAfter());
}

// The protocol list: insert at 1; `shows` the expected failure line under
// the list, or what the list shows after the insert.
void InsertAtOne(Tmux& t, const std::string& shows) {
  t.SendText("i");
  ASSERT_TRUE(t.WaitForText("Insert before base :"));
  t.SendText("1");
  t.SendKeys({"Enter"});
  EXPECT_TRUE(t.WaitForText(shows));
}

void Quit(Tmux& t) {
  t.SendText("q");
  EXPECT_EQ(t.WaitForExit(), 0) << t.Capture();
  EXPECT_EQ(t.SttyBefore(), t.SttyAfter());
}

// A protocol.dat that may be read but not written: listed, and insert,
// delete, copy and a changed write-back each answer with the read-only line. An
// unchanged edit before each clears the line, so each answer is seen anew.
void OpenEditOne(Tmux& t) {
  t.SendText("e1");
  t.SendKeys({"Enter"});
  ASSERT_TRUE(t.WaitForText("A. Name"));
}

void ExpectReadOnly(Tmux& t, const std::string& reason) {
  const std::string line = "protocol.dat is read-only: " + reason + "; nothing changed";
  ASSERT_TRUE(t.WaitForText("3:Proto 3"));
  for (const char* command : {"insert", "delete", "copy", "write-back"}) {
    ASSERT_NO_FATAL_FAILURE(OpenEditOne(t));
    t.SendText("q");
    ASSERT_TRUE(t.WaitForText("3:Proto 3"));
    ASSERT_TRUE(t.WaitForNoText("read-only"));
    if (command[0] == 'i') t.SendText("i");
    if (command[0] == 'd') t.SendText("d");
    if (command[0] == 'c') t.SendText("c");
    if (command[0] == 'w') {
      ASSERT_NO_FATAL_FAILURE(OpenEditOne(t));
      t.SendText("fq");  // Codes mean toggled: a change to write back
    }
    EXPECT_TRUE(t.WaitForText(line)) << command << "\n" << t.Capture();
  }
}

// Equal bytes, or where they first differ.
testing::AssertionResult Same(const Bytes& got, const Bytes& want) {
  if (got == want) return testing::AssertionSuccess();
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  return testing::AssertionFailure() << got.size() << " bytes for " << want.size() << ", first difference at byte "
                                     << i;
}

void ExpectNoTemp(const testing_support::TempBoard& b, const std::string& dir = "") {
  EXPECT_FALSE(testing_support::Exists(dir.empty() ? b.Path(kTemp) : dir + kTemp));
}

// The INI file in dir (the board's own when empty) is byte for byte `ini`,
// and no temporary file of its rewrite is left.
void ExpectIniKept(const testing_support::TempBoard& b, const std::string& ini, const std::string& dir = "") {
  EXPECT_EQ(testing_support::ReadText((dir.empty() ? b.Dir() : dir) + "vantrel.ini"), ini);
  ExpectNoTemp(b, dir);
}

// The program ended at start-up with the fatal INI error `code` at `at`.
void ExpectFatalIniError(Tmux& t, int code, const std::string& at) {
  EXPECT_EQ(t.WaitForExit(), code) << History(t);
  const std::string line = "Run time error  " + std::to_string(code) + " at " + at;
  EXPECT_NE(History(t).find(line), std::string::npos) << History(t);
  EXPECT_EQ(t.SttyBefore(), t.SttyAfter());
}

// The program's first screen (the level editor's menu, or the protocol list
// showing `list`), then quit from it: status 0.
void QuitFromFirstScreen(Tmux& t, const std::string& program, const std::string& list = "protocol editor") {
  if (program == "level-editor") {
    ASSERT_TRUE(t.WaitForText("quit"));
    t.SendKeys({"Up", "Enter"});
    EXPECT_EQ(t.WaitForExit(), 0) << t.Capture();
    EXPECT_EQ(t.SttyBefore(), t.SttyAfter());
  } else {
    ASSERT_TRUE(t.WaitForText(list));
    Quit(t);
  }
}

// The level editor on the board's levels.dat, with a fault in place: the save
// of an edited level fails with `why` and changes nothing; after lift()
// lifts the fault, the same save writes the edit.
void LevelSaveFailsUntilLifted(const levelfix::Board& b, const std::string& why,
                               const std::function<std::string()>& lift) {
  const Bytes old = b.File();
  Tmux t(b.board.Dir(), {Bin("level-editor")});
  EditLevelOne(t, "Kfault");
  Save(t, why);
  EXPECT_TRUE(Same(b.File(), old));
  ASSERT_EQ(lift(), "");
  Save(t, "", false);
  QuitFromSave(t);
  EXPECT_TRUE(Same(b.File(), WithDescription(old, "Kfault")));
}

// The protocol editor (argv) on the board's protocol.dat of three records,
// which it may read but not write for `reason`: every change is refused
// with the read-only line, and the file stays as it was.
void ProtocolReadOnlySession(const protofix::Board& b, const std::vector<std::string>& argv,
                             const std::string& reason) {
  const Bytes old = b.File();
  Tmux t(b.board.Dir(), argv);
  ASSERT_NO_FATAL_FAILURE(ExpectReadOnly(t, reason));
  Quit(t);
  EXPECT_TRUE(Same(b.File(), old));
}

// ---- full file system ------------------------------------------------------

// Without backups the writes to the file itself run out of room; with them
// the backup made before those writes does not fit, the operator is asked
// whether to go on without it, and with n nothing is written. With room,
// the same command makes the backup and the change.
TEST(KernelFault, FullTmpfsFailsTheSaveAndTheInsertUntilThereIsRoom) {
  for (bool backups : {false, true}) {
    SCOPED_TRACE(backups ? "with backups" : "VANTREL_BACKUPS=0");
    testing_support::ScopedEnv env("VANTREL_BACKUPS", backups ? nullptr : "0");
    const std::string noSpace = backups ? "cannot back up levels.dat: No space left on device" : "No space left on device";
    {
      SCOPED_TRACE("level save");
      // 100 levels in 16 KiB: the first 186 records of a save fit, the 187th
      // does not; the file takes 3 of the 4 pages, so its copy does not fit.
      const Bytes old = levelfix::Pattern(100 * levelfix::kRec);
      levelfix::Board b;
      Mounted m;
      SKIP_UNLESS(MountTmpfs(m, b.board.DataDir(), "16k"));
      testing_support::WriteFile(b.dat, old);
      Tmux t(b.board.Dir(), {Bin("level-editor")});
      EditLevelOne(t, "Kfault");
      if (backups) {
        // Asked whether to save without a backup; n keeps the table unsaved.
        t.SendKeys({"Down", "Enter"});
        EXPECT_TRUE(t.WaitForMessage(
            "cannot back up levels.dat (No space left on device): change it without a backup? (y/N)",
            leveledit::kMessageRow));
        t.SendText("n");
        EXPECT_TRUE(t.WaitForMessage(NotSaved(backup::Refused(noSpace)), leveledit::kMessageRow));
      } else {
        Save(t, noSpace);
      }
      Bytes table = WithDescription(old, "Kfault");
      table.resize(levelfix::kFull, 0);
      const Bytes file = b.File();
      if (backups) {
        EXPECT_TRUE(Same(file, old));
        EXPECT_TRUE(backup::Numbers(b.dat).empty());
      } else {
        EXPECT_EQ(file.size() % levelfix::kRec, 0u) << "a piece of a record at the end";
        ASSERT_GE(file.size(), old.size());
        EXPECT_TRUE(std::equal(file.begin(), file.end(), table.begin())) << "levels.dat is no prefix of the table";
      }
      ASSERT_EQ(ResizeTmpfs(b.board.DataDir(), "64k"), "");
      Save(t, "", false);
      QuitFromSave(t);
      EXPECT_TRUE(Same(b.File(), table));
      if (backups) {
        EXPECT_TRUE(Same(testing_support::ReadFile(backup::NameOf(b.dat, 1)), old));
      }
    }
    {
      SCOPED_TRACE("protocol insert");
      // 38 records fill 4 pages but for 272 bytes: the first move runs out of
      // room, and a copy of the file finds no page at all.
      const auto old = protofix::Samples(38);
      protofix::Board b({});
      Mounted m;
      SKIP_UNLESS(MountTmpfs(m, b.board.DataDir(), "16k"));
      testing_support::WriteFile(b.dat, protofix::Join(old));
      Tmux t(b.board.Dir(), {Bin("protocol-editor")});
      ASSERT_TRUE(t.WaitForText("38:Proto 38"));
      if (backups) {
        // The question under the list; n: nothing changed, and the line
        // names the way to go on without backups.
        auto joined = [&] {  // the screen's rows as one line: the message wraps at blanks
          std::string screen = t.Capture();
          std::replace(screen.begin(), screen.end(), '\n', ' ');
          return screen;
        };
        ASSERT_NO_FATAL_FAILURE(InsertAtOne(t, "backup? (y/N)"));
        EXPECT_NE(joined().find("cannot back up protocol.dat (No space left on device): change it without a backup? (y/N)"),
                  std::string::npos)
            << t.Capture();
        EXPECT_NE(t.Capture().find("38:Proto 38"), std::string::npos) << t.Capture();
        t.SendText("n");
        ASSERT_TRUE(t.WaitForText("(VANTREL_BACKUPS=0 changes without backups)"));
        EXPECT_NE(joined().find(backup::Refused("insert failed: cannot back up protocol.dat: No space left on device")),
                  std::string::npos)
            << t.Capture();
      } else {
        ASSERT_NO_FATAL_FAILURE(InsertAtOne(t, "insert failed: cannot write record 39: No space left on device"));
      }
      EXPECT_TRUE(Same(b.File(), protofix::Join(old)));
      EXPECT_TRUE(backup::Numbers(b.dat).empty());
      ASSERT_EQ(ResizeTmpfs(b.board.DataDir(), "64k"), "");
      ASSERT_NO_FATAL_FAILURE(InsertAtOne(t, "39:Proto 38"));
      Quit(t);
      std::vector<protofix::TProtRec> want = old;
      want.insert(want.begin(), protofix::Default());
      EXPECT_TRUE(Same(b.File(), protofix::Join(want)));
      if (backups) {
        EXPECT_TRUE(Same(testing_support::ReadFile(backup::NameOf(b.dat, 1)), protofix::Join(old)));
      }
    }
  }
}

// The edit screen stays while the operator is asked whether to write the
// edit without a backup; y writes it (in place: it fits), and the rest of
// the run asks no more.
TEST(KernelFault, AFullDiskAsksBeforeTheWriteBackWithTheEditOnTheScreen) {
  testing_support::ScopedEnv env("VANTREL_BACKUPS", nullptr);
  const auto old = protofix::Samples(38);
  protofix::Board b({});
  Mounted m;
  SKIP_UNLESS(MountTmpfs(m, b.board.DataDir(), "16k"));
  testing_support::WriteFile(b.dat, protofix::Join(old));
  Tmux t(b.board.Dir(), {Bin("protocol-editor")});
  ASSERT_TRUE(t.WaitForText("38:Proto 38"));
  ASSERT_NO_FATAL_FAILURE(OpenEditOne(t));
  t.SendText("fq");  // Codes mean toggled, back to the list
  ASSERT_TRUE(t.WaitForText("backup? (y/N)"));
  const std::string screen = t.Capture();
  EXPECT_NE(screen.find("A. Name"), std::string::npos) << screen;
  EXPECT_NE(screen.find("cannot back up protocol.dat (No space left on device): change it without a"),
            std::string::npos)
      << screen;
  t.SendText("y");
  ASSERT_TRUE(t.WaitForText("38:Proto 38"));
  const Bytes edited = b.File(), before = protofix::Join(old);
  const size_t rec = sizeof(protofix::TProtRec);
  ASSERT_EQ(edited.size(), before.size());
  EXPECT_FALSE(std::equal(edited.begin(), edited.begin() + rec, before.begin())) << "the edit was not written";
  EXPECT_TRUE(std::equal(edited.begin() + rec, edited.end(), before.begin() + rec));
  // A delete then goes on without asking.
  t.SendText("d38");
  t.SendKeys({"Enter"});
  ASSERT_TRUE(t.WaitForNoText("38:Proto 38"));
  EXPECT_EQ(t.Capture().find("(y/N)"), std::string::npos) << t.Capture();
  Quit(t);
  EXPECT_EQ(b.File().size(), 37 * rec);
  EXPECT_TRUE(backup::Numbers(b.dat).empty());
}

// A disk with room for protocol.dat and one copy of it: with
// VANTREL_BACKUPS=1 every change is backed up, the old backup making room
// for the new one; with more kept, the second change finds no room (and
// the operator is asked; n here).
TEST(KernelFault, RoomForOneCopyTakesEveryChangeWithOneBackupKept) {
  for (const char* keep : {"1", "5"}) {
    SCOPED_TRACE(std::string("VANTREL_BACKUPS=") + keep);
    testing_support::ScopedEnv env("VANTREL_BACKUPS", keep);
    // 30 records: 4 pages, as after up to 8 inserts; 40 KiB hold two such
    // files but not three.
    const auto old = protofix::Samples(30);
    protofix::Board b({});
    Mounted m;
    SKIP_UNLESS(MountTmpfs(m, b.board.DataDir(), "40k"));
    testing_support::WriteFile(b.dat, protofix::Join(old));
    ASSERT_EQ(protofix::RunKeys("i1\rni1\rni1\rnq"), 0);
    std::vector<protofix::TProtRec> want = old;
    const int made = std::string(keep) == "1" ? 3 : 1;
    for (int k = 0; k < made; ++k) want.insert(want.begin(), protofix::Default());
    EXPECT_TRUE(Same(b.File(), protofix::Join(want)));
    const std::vector<int64_t> numbers = backup::Numbers(b.dat);
    ASSERT_EQ(numbers.size(), 1u);
    want.erase(want.begin());  // the file before the last insert made
    EXPECT_TRUE(Same(testing_support::ReadFile(backup::NameOf(b.dat, numbers[0])), protofix::Join(want)));
  }
}

TEST(KernelFault, FullTmpfsDuringTheIniRewriteIsFatalAndKeepsTheIni) {
  NoStandStillWait quick;
  ASSERT_NO_FATAL_FAILURE(testing_support::ForEachCase({"protocol-editor", "level-editor"}, [&](const char* program) {
    testing_support::TempBoard board;
    const std::string dir = board.Path("ini/");
    ASSERT_EQ(mkdir(dir.c_str(), 0777), 0);
    Mounted m;
    SKIP_UNLESS(MountTmpfs(m, dir, "16k"));
    // 9 KiB of INI: the copy does not fit beside it.
    const std::string ini = PutIniLackingAKey(board, 9000, dir);
    Tmux t(dir, {Bin(program)});
    ExpectFatalIniError(t, 101, "writing the INI file");
    ExpectIniKept(board, ini, dir);
  }));
}

// /dev/full behind a link at a data file's name is a device, not a file:
// both programs refuse it at start-up (a full disk is the tmpfs tests above).
TEST(KernelFault, DevFullAtADataFileIsRefused) {
  ASSERT_NO_FATAL_FAILURE(testing_support::ForEachCase({"level-editor", "protocol-editor"}, [&](const char* program) {
    testing_support::TempBoard board;
    const std::string dat =
        board.DataDir() + (std::string(program) == "level-editor" ? "levels.dat" : "protocol.dat");
    ASSERT_EQ(symlink("/dev/full", dat.c_str()), 0);
    Tmux t(board.Dir(), {Bin(program)});
    EXPECT_EQ(t.WaitForExit(), 1) << History(t);
    EXPECT_NE(History(t).find(std::string(program) + ": " + dat + ": not a regular file"), std::string::npos)
        << History(t);
    EXPECT_EQ(t.SttyBefore(), t.SttyAfter());
  }));
}

// ---- file-size limit -------------------------------------------------------

TEST(KernelFault, FileSizeLimitFailsTheInsertAndTheIniRewrite) {
  NoStandStillWait quick;
  {
    SCOPED_TRACE("protocol insert");
    // 30 records in 12,720 bytes under a limit of 12,800: the first move
    // writes 80 bytes, then gets EFBIG.
    const Bytes old = protofix::Join(protofix::Samples(30));
    protofix::Board b(old);
    auto t = TmuxWithFileSizeLimit(12800, b.board.Dir(), std::vector<std::string>{Bin("protocol-editor")});
    ASSERT_TRUE(t->WaitForText("30:Proto 30"));
    ASSERT_NO_FATAL_FAILURE(InsertAtOne(*t, "insert failed: cannot write record 31: File too large"));
    Quit(*t);
    EXPECT_TRUE(Same(b.File(), old));
  }
  testing_support::ForEachCase({"protocol-editor", "level-editor"}, [&](const char* program) {
    testing_support::TempBoard board;
    const std::string ini = PutIniLackingAKey(board, 9000);
    auto t = TmuxWithFileSizeLimit(4096, board.Dir(), std::vector<std::string>{Bin(program)});
    ExpectFatalIniError(*t, 101, "writing the INI file");
    ExpectIniKept(board, ini);
  });
}

// ---- read-only file system --------------------------------------------------

TEST(KernelFault, ReadOnlyMountFailsEveryWriteAndTheInisRewriteQuietly) {
  NoStandStillWait quick;
  {
    SCOPED_TRACE("level save");
    levelfix::Board b(levelfix::Pattern(levelfix::kFull));
    Mounted m;
    SKIP_UNLESS(BindReadOnly(m, b.board.DataDir()));
    ASSERT_NO_FATAL_FAILURE(LevelSaveFailsUntilLifted(b, "Read-only file system", [&] { return BindReadWrite(b.board.DataDir()); }));
  }
  {
    SCOPED_TRACE("protocol insert, delete, edit write-back");
    protofix::Board b(protofix::Join(protofix::Samples(3)));
    Mounted m;
    SKIP_UNLESS(BindReadOnly(m, b.board.DataDir()));
    ASSERT_NO_FATAL_FAILURE(ProtocolReadOnlySession(b, {Bin("protocol-editor")}, "Read-only file system"));
  }
  ASSERT_NO_FATAL_FAILURE(testing_support::ForEachCase({"protocol-editor", "level-editor"}, [&](const char* program) {
    testing_support::TempBoard board;
    const std::string ini = PutIniLackingAKey(board);
    testing_support::WriteFile(board.DataDir() + "protocol.dat", protofix::Join(protofix::Samples(1)));
    Mounted m;
    SKIP_UNLESS(BindReadOnly(m, board.Dir()));
    Tmux t(board.Dir(), {Bin(program)});
    // The missing key cannot be written: the program goes on with its default.
    ASSERT_NO_FATAL_FAILURE(QuitFromFirstScreen(t, program, "1:Proto 1"));
    ExpectIniKept(board, ini);
  }));
}

// ---- access refused ----------------------------------------------------------

TEST(KernelFault, AccessRefusedToAnUnprivilegedUser) {
  NoStandStillWait quick;
  SKIP_UNLESS(CanRunAsNobody());
  {
    SCOPED_TRACE("level save");
    const Bytes old = levelfix::Pattern(levelfix::kFull);
    levelfix::Board b(old);
    chmod(b.board.DataDir().c_str(), 0755);
    chmod(b.dat.c_str(), 0644);
    Tmux t(b.board.Dir(), AsNobody(Bin("level-editor")));
    // The table is the real one (read only), so the edit screen shows level 1 as stored.
    EditLevelOne(t, "Kfault");
    Save(t, "Permission denied");
    QuitFromSave(t, true);
    EXPECT_TRUE(Same(b.File(), old));
  }
  {
    SCOPED_TRACE("protocol.dat");
    protofix::Board b(protofix::Join(protofix::Samples(3)));
    chmod(b.dat.c_str(), 0644);
    ASSERT_NO_FATAL_FAILURE(ProtocolReadOnlySession(b, AsNobody(Bin("protocol-editor")), "Permission denied"));
  }
  for (bool unreadable : {true, false}) {
    SCOPED_TRACE(unreadable ? "INI unreadable" : "INI unwritable");
    testing_support::TempBoard board;
    const std::string ini = PutIniLackingAKey(board);
    const Bytes dat = protofix::Join(protofix::Samples(2));
    testing_support::WriteFile(board.DataDir() + "protocol.dat", dat);
    chmod((board.DataDir() + "protocol.dat").c_str(), 0666);
    // Unreadable: the INI's mode refuses everyone. Unwritable: it may be
    // read, but the directory takes no new file for the rewrite.
    chmod(board.Path("vantrel.ini").c_str(), unreadable ? 0 : 0644);
    chmod(board.Dir().c_str(), 0755);
    Tmux t(board.Dir(), AsNobody(Bin("protocol-editor")));
    // Unreadable: every key takes its default, and the default data
    // directory (the current one, its case kept) is this board's.
    ASSERT_TRUE(t.WaitForText("2:Proto 2"));
    Quit(t);
    chmod(board.Path("vantrel.ini").c_str(), 0644);
    ExpectIniKept(board, ini);
    EXPECT_TRUE(Same(testing_support::ReadFile(board.DataDir() + "protocol.dat"), dat));
  }
}

// ---- immutable files -------------------------------------------------------

TEST(KernelFault, ImmutableFilesRefuseTheSaveTheOpenAndTheIniRename) {
  NoStandStillWait quick;
  {
    SCOPED_TRACE("level save");
    levelfix::Board b(levelfix::Pattern(levelfix::kFull));
    Immutable lock;
    SKIP_UNLESS(SetImmutable(b.dat, true));
    lock.path = b.dat;
    ASSERT_NO_FATAL_FAILURE(LevelSaveFailsUntilLifted(b, "Operation not permitted", [&] { return SetImmutable(b.dat, false); }));
  }
  {
    SCOPED_TRACE("protocol.dat");
    protofix::Board b(protofix::Join(protofix::Samples(3)));
    Immutable lock;
    SKIP_UNLESS(SetImmutable(b.dat, true));
    lock.path = b.dat;
    ASSERT_NO_FATAL_FAILURE(ProtocolReadOnlySession(b, {Bin("protocol-editor")}, "Operation not permitted"));
  }
  ASSERT_NO_FATAL_FAILURE(testing_support::ForEachCase({"protocol-editor", "level-editor"}, [&](const char* program) {
    testing_support::TempBoard board;
    const std::string ini = PutIniLackingAKey(board);
    Immutable lock;
    SKIP_UNLESS(SetImmutable(board.Path("vantrel.ini"), true));
    lock.path = board.Path("vantrel.ini");
    {
      Tmux t(board.Dir(), {Bin(program)});
      ExpectFatalIniError(t, 5, "renaming the INI file");
    }
    ExpectIniKept(board, ini);
    // Lifted: the next start writes the key.
    ASSERT_EQ(SetImmutable(board.Path("vantrel.ini"), false), "");
    Tmux t(board.Dir(), {Bin(program)});
    ASSERT_TRUE(t.WaitForText(std::string(program) == "level-editor" ? "quit" : "protocol editor"));
    EXPECT_EQ(testing_support::ReadText(board.Path("vantrel.ini")),
              "[Paths]\nData=" + board.DataDir() + "\n\n[Toggles]\ndirectWrites=1\ncheckSnow=0\n\n");
    ExpectNoTemp(board);
  }));
}

// ---- missing data directory, planted link ---------------------------------------

TEST(KernelFault, MissingDataDirectoryFailsTheLevelSave) {
  levelfix::Board b;
  ASSERT_EQ(rmdir(b.board.DataDir().c_str()), 0);
  Tmux t(b.board.Dir(), {Bin("level-editor")});
  ASSERT_TRUE(t.WaitForText("quit"));
  Save(t, "No such file or directory");
  QuitFromSave(t);
  EXPECT_FALSE(testing_support::Exists(b.board.DataDir()));
}

TEST(KernelFault, LinkAtTheTemporaryNameIsNeverWrittenThrough) {
  // The link keeps the temporary name taken: each start-up waits for it
  // (0.2 s here, not 2 s) and then takes the defaults for this run.
  testing_support::ScopedEnv shortWait("VANTREL_INI_WAIT", "0.2");
  for (const char* program : {"protocol-editor", "level-editor"}) {
    for (bool dangling : {false, true}) {
      SCOPED_TRACE(std::string(program) + (dangling ? ", link to no file" : ", link to a file"));
      testing_support::TempBoard board;
      const std::string ini = PutIniLackingAKey(board);
      const std::string target = board.Path(dangling ? "made-through-link" : "victim");
      if (!dangling) testing_support::WriteText(target, "victim\n");
      ASSERT_EQ(symlink(target.c_str(), board.Path(kTemp).c_str()), 0);
      ASSERT_TRUE(testing_support::MakeOld(board.Path(kTemp), 60));
      Tmux t(board.Dir(), {Bin(program)});
      ASSERT_NO_FATAL_FAILURE(QuitFromFirstScreen(t, program));
      // However old it looks, the link is never removed: it may be another
      // program's rewrite. The start-up uses the default for this run and
      // leaves the INI as it was.
      EXPECT_EQ(testing_support::ReadText(board.Path("vantrel.ini")), ini);
      struct stat st {};
      EXPECT_EQ(lstat(board.Path(kTemp).c_str(), &st), 0);
      EXPECT_TRUE(S_ISLNK(st.st_mode));
      if (dangling) {
        EXPECT_FALSE(testing_support::Exists(target));
      } else {
        EXPECT_EQ(testing_support::ReadText(target), "victim\n");
      }
    }
  }
}

}  // namespace
