// SPDX-License-Identifier: MIT
// Temporary board directories for tests: a fresh directory (removed at the
// end), made the current directory, with helpers to write and read files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

using Bytes = std::vector<uint8_t>;

class TempBoard {
 public:
  // Creates a fresh directory under $TMPDIR (or /tmp) and chdirs into it.
  // With withData, also creates "data/" and an INI file pointing at it.
  explicit TempBoard(bool withData = true);
  ~TempBoard();
  TempBoard(const TempBoard&) = delete;
  TempBoard& operator=(const TempBoard&) = delete;

  const std::string& Dir() const { return dir_; }        // ends in "/"
  std::string DataDir() const { return dir_ + "data/"; }  // ends in "/"
  std::string Path(const std::string& rel) const { return dir_ + rel; }

 private:
  std::string dir_;
  std::string oldCwd_;
};

Bytes ReadFile(const std::string& path);  // empty when missing
std::string ReadText(const std::string& path);
void WriteFile(const std::string& path, const Bytes& bytes);
void WriteText(const std::string& path, const std::string& text);
bool Exists(const std::string& path);

// Runs fn in a child process that has dropped to uid/gid 65534 (nobody), so
// that file permissions apply even when the tests run as root. Returns the
// child's exit status (or 128 + signal).
int RunAsNobody(void (*fn)(void* arg), void* arg);

}  // namespace testing_support
