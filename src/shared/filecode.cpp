// SPDX-License-Identifier: MIT
// The file layer's result codes and their texts.
#include "shared/filecode.h"

#include <cerrno>
#include <string>

namespace shfile {

int16_t ErrnoToCode(int err) {
  switch (err) {
    case 0: return kOk;
    case ENOENT: return kNotFound;
    case ENOTDIR: case ENAMETOOLONG: case ELOOP: return kPathNotFound;
    case EMFILE: case ENFILE: return kTooManyFiles;
    case EACCES: case EPERM: case EROFS: case EEXIST: case EISDIR: case ETXTBSY: return kAccessDenied;
    case EBADF: return kBadHandle;
    case EBUSY: return kBusy;
    case ENOMEM: case EFAULT: return kNoMemory;
    case EINVAL: return kInvalidArg;
    default: return kWriteError;  // EIO, EINTR, EAGAIN, ENOSPC, EPIPE, EFBIG, EDQUOT and the rest
  }
}

std::string CodeText(int16_t code) {
  switch (code) {
    case kOk: return "no error";
    case kNotFound: return "file not found";
    case kPathNotFound: return "path not found";
    case kTooManyFiles: return "too many open files";
    case kAccessDenied: return "access denied";
    case kBadHandle: return "invalid file handle";
    case kWriteError: return "write error";
    case kNotOpen: return "file not open";
    case kBusy: return "file busy";
    case kNoMemory: return "out of memory";
    case kInvalidArg: return "invalid argument";
    case kNotRegular: return "not a regular file";
    default: return "I/O error " + std::to_string(code);
  }
}

}  // namespace shfile
