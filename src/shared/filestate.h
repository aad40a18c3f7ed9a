// SPDX-License-Identifier: MIT
// A file's identity and state, so that a program can tell later whether a
// file is still the one it read: asked of the open file or of a name, from
// a cache or fresh from the file system.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace shfile {

// What a program keeps to tell later whether a file is still the one it
// read: which file (device, inode) and in what state (size, modification
// time in nanoseconds).
struct FileState {
  dev_t dev = 0;
  ino_t ino = 0;
  int64_t size = -1;
  int64_t mtimeNs = 0;
};
// The state of the file open at fd (through Sys.fstat) or of the file a path
// names now (following symbolic links). False with the errno in *err when
// err is given.
bool StateOf(int fd, FileState& s, int* err = nullptr);
bool StateOfPath(const std::string& path, FileState& s, int* err = nullptr);
// The state as the file system holds it now, never as a cache kept it: for
// the moment after a lock is granted, when another machine may just have
// written the file. statx with AT_STATX_FORCE_SYNC, after an fsync on a
// SharedMount (whose client answers from its own cache for up to a second
// otherwise). The attributes the kernel keeps are renewed with it, so that
// FileLength and SeekEnd afterwards tell the same size. On a SharedMount
// the file's pages cached by this machine are dropped too, so that the
// reads that follow fetch what another machine wrote in place.
bool FreshStateOf(int fd, FileState& s, int* err = nullptr);
bool FreshStateOfPath(const std::string& path, FileState& s, int* err = nullptr);
// Whether path still names the file open at fd, both asked fresh: the same
// device and inode, and the same size and modification time too, since
// some network file systems give the file renamed over a name the inode
// number of the one before. The open file's state in *open when given;
// in *err 0, or the errno of a look the system refused (a name that is
// gone is 0: the file was replaced).
bool NamesOpenFile(int fd, const std::string& path, FileState* open = nullptr, int* err = nullptr);

enum class Change {
  Same,      // the same file in the same state
  Changed,   // the same file, written or resized since
  Replaced,  // another file now (renamed over, deleted and created again)
};
Change Compare(const FileState& then, const FileState& now);

}  // namespace shfile
