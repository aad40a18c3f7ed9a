// SPDX-License-Identifier: MIT
// The two options every program of the board answers before it touches the
// terminal or any file: --help and --version. Other arguments are ignored.
#pragma once

namespace cmdline {

// Answers the first argument that is exactly "--help" (prints usage) or
// "--version" (prints "<program> (vantrel-console-tools) <version>") on
// standard output. Returns the exit status, 0, or 1 when standard output
// could not be written; -1 when neither option was given.
int AnswerInfoOption(int argc, char** argv, const char* program, const char* usage);

}  // namespace cmdline
