// SPDX-License-Identifier: MIT
// vantrel-dat's command line (cli.cpp): the exit statuses, the options
// and commands, the parsed arguments, where output goes, and Run().
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "vantrel-dat/layout.h"

namespace vdat {

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;
constexpr int kHookFailed = 3;  // the change was made, the on-change command failed

// The options a command may take (a bit set in Command::options); kOptAll
// marks the options that go with every command (--kind, --help).
enum Option : unsigned { kOptOut = 1, kOptJson = 2, kOptDryRun = 4, kOptAllowRemove = 8, kOptFresh = 16, kOptAll = 0 };

// One option of the command line: its long form ("--output"), its short
// form ('o', or none), what its value is called (none for a switch), which
// commands take it, and what help says of it. The one table of them
// (Options()) makes the parsing, the help, and the list a test holds the
// bash completion to.
struct OptionInfo {
  const char* name;
  char letter;
  const char* value;
  unsigned bit;
  const char* about;
  bool global = false;  // --version: the whole program's, not a command's
};
const std::vector<OptionInfo>& Options();
// The options a command takes, as the completion offers them ("-o",
// "--output", ..., "--help"); empty for a command that does not exist.
std::vector<std::string> OptionWords(const std::string& command);

struct Args {
  std::string command;
  std::vector<std::string> files;
  std::string output;
  bool json = false;
  bool dryRun = false;
  bool allowRemove = false;
  bool fresh = false;
  std::optional<Kind> kind;
  bool help = false;
  bool version = false;
};

// Where output and messages go.
struct Io {
  std::FILE* out;
  std::FILE* err;
  // "vantrel-dat: message" on err; kFailed.
  int Fail(const std::string& message) const;
  // The same and "Try 'vantrel-dat --help'."; kUsage.
  int Usage(const std::string& message) const;
};

// One command of the command line: its name, its usage line (after
// "vantrel-dat "), what help says of it, how many file arguments and which
// options it takes, what runs it, and how many more arguments it may take.
struct Command {
  const char* name;
  const char* usage;
  const char* about;
  size_t files;
  unsigned options;
  int (*run)(const Args& a, const Io& io);
  size_t optionalFiles = 0;  // arguments that may follow the files
};

// The command line without the program name; output and messages go to out
// and err. Returns the exit status: 0 done, 1 an error in the input or the
// files, 2 a usage error (diff: 0 the same, 1 different, 2 trouble).
int Run(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace vdat
