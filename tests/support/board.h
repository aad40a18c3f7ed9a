// SPDX-License-Identifier: MIT
// Temporary board directories for tests: a fresh directory (removed at the
// end), made the current directory, with helpers to write and read files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shared/shfile.h"

namespace testing_support {

using Bytes = std::vector<uint8_t>;

class TempBoard {
 public:
  // Creates a fresh directory under $TMPDIR (or /tmp) and chdirs into it.
  // The file layer's call table and settings are put back at the end.
  // With withData, also creates "data/" and an INI file pointing at it.
  explicit TempBoard(bool withData = true);
  ~TempBoard();
  TempBoard(const TempBoard&) = delete;
  TempBoard& operator=(const TempBoard&) = delete;

  const std::string& Dir() const { return dir_; }        // ends in "/"
  std::string DataDir() const { return dir_ + "data/"; }  // ends in "/"
  std::string Path(const std::string& rel) const { return dir_ + rel; }

 private:
  shfile::SysRestore fileLayer_;
  std::string dir_;
  std::string oldCwd_;
};

Bytes ReadFile(const std::string& path);  // empty when missing
std::string ReadText(const std::string& path);
void WriteFile(const std::string& path, const Bytes& bytes);
void WriteText(const std::string& path, const std::string& text);
bool Exists(const std::string& path);
// Sets the time of path itself (a symbolic link's own, not its target's)
// to seconds ago; false when it could not.
bool MakeOld(const std::string& path, int seconds);

// Whether a failed test should leave its board and terminal pane for a look:
// VANTREL_KEEP=1 and the running test has failed. What is kept is named on
// standard error.
bool KeepForALook();

// Another program's advisory lock (an open file description lock, as the
// programs take) on the whole file at path, held until Release or the end.
class HeldLock {
 public:
  HeldLock(const std::string& path, bool write);
  ~HeldLock() { Release(); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  bool Held() const { return fd_ >= 0; }
  void Release();

 private:
  int fd_ = -1;
};

// Runs fn in a child process that has dropped to uid/gid 65534 (nobody), so
// that file permissions apply even when the tests run as root. Returns the
// child's exit status (or 128 + signal).
int RunAsNobody(void (*fn)(void* arg), void* arg);

// Empty when user 65534 may reach dir (search every directory on its way);
// otherwise why not, for a test to skip with (a private TMPDIR, 0700, keeps
// the user out of every board made in it).
std::string NobodyCannotReach(const std::string& dir);

}  // namespace testing_support
