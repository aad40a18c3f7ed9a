// SPDX-License-Identifier: MIT
// Text files that vantrel-dat writes (output.cpp).
#pragma once

#include <string>

namespace vdat {

// Whether two paths name one existing file (device and inode, links followed).
bool SameFile(const std::string& a, const std::string& b);
// Writes text as the whole of the file at path: through a temporary file
// beside the link's target (shfile::LinkTarget; a link stays a link),
// flushed to the disk and renamed over it, so a failure leaves the old file
// as it was and removes the temporary one. A device or FIFO at path is
// written as it is. False with "PATH: reason" in why.
bool WriteTextFile(const std::string& path, const std::string& text, std::string& why);

}  // namespace vdat
