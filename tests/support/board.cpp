// SPDX-License-Identifier: MIT
#include "support/board.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <gtest/gtest.h>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testing_support {

// Gives tests a scratch directory and the file, lock and process helpers that go with it. A
// TempBoard enters its directory on construction, and on destruction returns to the old one before
// deleting the tree, unless a failed test asked to keep it. The text helpers go through the byte
// helpers, so contents are never translated.
TempBoard::TempBoard(bool withData) {
  char buf[4096];
  if (getcwd(buf, sizeof buf)) oldCwd_ = buf;
  const char* tmp = getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp replaces the six X's in place, which is why the name
  // is copied into a writable, terminated buffer.
  std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/vantrel-test-XXXXXX";
  std::vector<char> name(templ.begin(), templ.end());
  name.push_back('\0');
  if (!mkdtemp(name.data())) throw std::runtime_error("mkdtemp failed");
  // World-accessible, so that tests running a child as "nobody" can enter it.
  chmod(name.data(), 0777);
  dir_ = std::string(name.data()) + "/";
  if (chdir(dir_.c_str()) != 0) throw std::runtime_error("chdir failed");
  if (withData) {
    mkdir((dir_ + "data").c_str(), 0777);
    // mkdir's mode is cut by the umask (0777 becomes 0755 under 022); chmod is not.
    chmod((dir_ + "data").c_str(), 0777);
    WriteText(dir_ + "vantrel.ini", "[Paths]\nData=" + dir_ + "data/\n\n[Toggles]\ndirectWrites=1\ncheckSnow=0\n\n");
  }
}

bool KeepForALook() {
  const char* keep = getenv("VANTREL_KEEP");
  return keep && *keep && std::string(keep) != "0" && testing::Test::HasFailure();
}

TempBoard::~TempBoard() {
  if (!oldCwd_.empty() && chdir(oldCwd_.c_str()) != 0)
    ADD_FAILURE() << "TempBoard: cannot go back to " << oldCwd_ << ": " << std::strerror(errno);
  if (KeepForALook()) {
    std::fprintf(stderr, "VANTREL_KEEP: the board is kept in %s\n", dir_.c_str());
    return;
  }
  std::error_code ec;
  // Undo read-only modes a test may have left, then remove everything.
  // Symbolic links are skipped: permissions() follows them, and a test's link
  // to /dev/full or another file outside the board must not change its target.
  for (auto& e : std::filesystem::recursive_directory_iterator(dir_, ec))
    if (!e.is_symlink(ec))
      std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(dir_, ec);
}

Bytes ReadFile(const std::string& path) {
  // In blocks: a byte-wise iterator is slow enough to dominate table tests.
  std::ifstream in(path, std::ios::binary);
  Bytes all;
  // The last block is usually short and makes read() fail, so gcount() decides whether bytes are
  // left to append: 70000 bytes arrive as 65536 and then 4464.
  char buf[65536];
  while (in.read(buf, sizeof buf) || in.gcount() > 0) all.insert(all.end(), buf, buf + in.gcount());
  return all;
}

std::string ReadText(const std::string& path) {
  Bytes b = ReadFile(path);
  return std::string(b.begin(), b.end());
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void WriteText(const std::string& path, const std::string& text) {
  WriteFile(path, Bytes(text.begin(), text.end()));
}

bool MakeOld(const std::string& path, int seconds) {
  timespec t[2];
  clock_gettime(CLOCK_REALTIME, &t[0]);
  t[0].tv_sec -= seconds;
  // Access and modification time both get the same moment.
  t[1] = t[0];
  return utimensat(AT_FDCWD, path.c_str(), t, AT_SYMLINK_NOFOLLOW) == 0;
}

bool Exists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a dangling symbolic link exists.
  return lstat(path.c_str(), &st) == 0;
}

HeldLock::HeldLock(const std::string& path, bool write) {
  fd_ = ::open(path.c_str(), (write ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  struct flock lk = {};
  lk.l_type = write ? F_WRLCK : F_RDLCK;
  lk.l_whence = SEEK_SET;
  // The request does not wait: if a conflicting lock is held, the descriptor is closed and Held()
  // is false. The zeroed start and length cover the whole file, however far it grows.
  if (fd_ >= 0 && ::fcntl(fd_, F_OFD_SETLK, &lk) != 0) Release();
}

void HeldLock::Release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int RunAsNobody(void (*fn)(void* arg), void* arg) {
  // Output still buffered at the fork would be written twice, once by each process.
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    if (geteuid() == 0) {
      // The user id goes last, since without root the groups could no longer be changed.
      if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(125);
    }
    fn(arg);
    fflush(nullptr);
    // _exit keeps the child from running the parent's exit handlers. A plain return from fn always
    // reports 0, so fn must exit itself to signal a failure.
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

std::string NobodyCannotReach(const std::string& dir) {
  struct Probe {
    std::string dir;
  } probe{dir};
  const int rc = RunAsNobody([](void* arg) { _exit(access(static_cast<Probe*>(arg)->dir.c_str(), X_OK) == 0 ? 0 : 1); },
                             &probe);
  if (rc == 0) return "";
  return "user 65534 cannot reach " + dir + " (a directory on its way is closed to other users, e.g. TMPDIR)";
}

}  // namespace testing_support
