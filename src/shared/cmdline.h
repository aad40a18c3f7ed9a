// SPDX-License-Identifier: MIT
// The command line of the board's programs, answered before the terminal or
// any file is touched: -h, --help and --version for every program; for the
// two editors also --board DIR (or VANTREL_BOARD), and a usage error for
// anything else.
#pragma once

#include <string>

namespace cmdline {

// Answers the first argument that is exactly "-h" or "--help" (prints
// usage) or "--version" (prints "<program> (vantrel-console-tools)
// <version>") on standard output. Returns the exit status, 0, or 1 when
// standard output could not be written; -1 when none of them was given.
int AnswerInfoOption(int argc, char** argv, const char* program, const char* usage);

// The status of a command line the program does not take.
constexpr int kUsageError = 2;

// Reads the editors' options: "--board DIR" or "--board=DIR" (the last one
// given counts; board stays empty without one) and "--", which ends the
// options. False, with the reason in why, for an unknown option, a
// --board without its directory, or any other argument.
bool ParseEditorOptions(int argc, char** argv, std::string& board, std::string& why);

// The board directory to run on: the one given with --board, else
// VANTREL_BOARD when it is set and not empty, else none (empty). `from`
// names where it came from, for a message.
std::string ChosenBoard(const std::string& board, std::string& from);

// Makes dir the current directory, so that the program runs as if started
// there. False, with the reason in why and nothing changed, when dir does
// not exist, is no directory, or holds neither iniName nor a data
// directory.
bool EnterBoard(const std::string& dir, const std::string& iniName, std::string& why);

}  // namespace cmdline
