// SPDX-License-Identifier: MIT
// The path helpers: the current directory, whether a file exists, a path's
// parts, links followed, a new file's mode and a directory's flush.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace shfile {

// The longest file name the programs use; a longer one is refused, never cut.
constexpr size_t kMaxName = 255;

// The current directory with a slash at its end, "/" when it cannot be
// told; at most kMaxName bytes.
std::string GetCurrentPath();
// Whether path names an existing entry that is not a directory; in its last
// part, * and ? match as in a shell.
bool FileExist(const std::string& path);

// The directory part of a path, without its last slash: "." for a bare
// name, "/" for a name in the root.
std::string DirOf(std::string_view path);
// The last part of a path, after its last slash.
std::string BaseOf(std::string_view path);
// The path of name in the directory of path: "a/b" and "t" give "a/t", a
// bare path gives name itself.
std::string Beside(std::string_view path, std::string_view name);
// The file a path names once its symbolic links are followed one by one
// (at most 40): the path itself when it is no link; for a link to a file
// that does not exist, that file's name. A relative link is taken from the
// link's own directory. With err: 0, or the errno of a link that could
// not be followed (a refused lstat or readlink, ELOOP after 40), whose own
// name is returned then.
std::string LinkTarget(const std::string& path, int* err = nullptr);
// The permission bits an ordinary create gives a new file: 0666 less the
// umask. The umask is read by setting a stricter one for a moment, so that
// nothing created meanwhile gets looser bits.
mode_t NewFileMode();
// Flushes the directory that holds path to the disk, so that a rename or a
// new name in it survives a crash. Through Sys; a file system that refuses
// a directory fsync is not an error.
void SyncDirOf(const std::string& path);

}  // namespace shfile
