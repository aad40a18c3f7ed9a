// SPDX-License-Identifier: MIT
// vantrel-dat's command line: usage errors, help and version, suggestions
// for typing errors, the bash completion, the kind of a file.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "protocol-editor/program.h"
#include "support/cases.h"
#include "support/vantrel_dat_samples.h"
#include "vantrel-dat/cli.h"
#include "vantrel-dat/layout.h"
#include "vantrel-dat/text.h"

namespace {

using namespace datrun;

// ---- the command line --------------------------------------------------------

TEST(DatUsage, UsageErrorsGiveStatus2AndTouchNothing) {
  TempBoard board(false);
  ASSERT_NO_FATAL_FAILURE(MakeDirs());
  WriteFile("a/levels.dat", SampleLevels());
  WriteFile("a/protocol.dat", SampleProtocols());
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{}, "no command given"},
      {{"frobnicate", "a/levels.dat"}, "unknown command 'frobnicate'"},
      {{"export"}, "export takes one file"},
      {{"import", "in.toml"}, "import takes two files"},
      {{"diff", "a/levels.dat"}, "diff takes two files"},
      {{"export", "a/levels.dat", "--dry-run"}, "--dry-run does not go with export"},
      {{"import", "in.toml", "a/levels.dat", "--json"}, "--json does not go with import"},
      {{"export", "a/levels.dat", "--bogus"}, "unknown option '--bogus'"},
      {{"export", "a/levels.dat", "--jsno"}, "unknown option '--jsno' (did you mean '--json'?)"},
      {{"import", "in.toml", "a/levels.dat", "--dryrun"}, "unknown option '--dryrun' (did you mean '--dry-run'?)"},
      {{"export", "a/levels.dat", "--outptu=x.toml"}, "unknown option '--outptu=x.toml' (did you mean '--output'?)"},
      {{"export", "a/levels.dat", "-x"}, "unknown option '-x'"},
      {{"export", "a/levels.dat", "--json=yes"}, "--json takes no value"},
      {{"export", "a/levels.dat", "--help=all"}, "--help takes no value"},
      {{"export", "a/levels.dat", "--output="}, "--output needs a file name"},
      {{"export", "a/levels.dat", "--output"}, "--output needs a file name"},
      {{"import", "in.toml", "a/levels.dat", "--output=x"}, "--output does not go with import"},
      {{"import", "in.toml", "a/levels.dat", "-o=x"}, "-o does not go with import"},
      {{"export", "a/levels.dat", "--kind=user"}, "--kind is protocol or level, not 'user'"},
      // After "--" an option is an argument.
      {{"export", "--", "a/levels.dat", "--json"}, "export takes one file"},
      {{"export", "--", "--json"}, "cannot tell from the name of --json what it holds; use --kind protocol or --kind level"},
      // C0 and C1 controls of an argument (an OSC title, CSI as UTF-8) never reach the terminal.
      {{"export", "a/levels.dat", "--\x1b]0;t\x07\xc2\x9b" "2J"}, "unknown option '--?]0;t??2J'"},
      {{"export", "a/levels.dat", "-o"}, "-o needs a file name"},
      {{"export", "a/levels.dat", "--kind", "user"}, "--kind is protocol or level, not 'user'"},
      {{"export", "a/levels.dat", "--kind"}, "--kind needs protocol or level"},
      {{"export", "a/board.bin"}, "cannot tell from the name of a/board.bin what it holds; use --kind protocol or "
                                  "--kind level"},
      {{"diff", "a/levels.dat", "a/protocol.dat"}, "diff compares two files of one kind"},
  };
  for (const Case& c : cases) {
    Result r = Dat(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("vantrel-dat: ") + c.message + "\nTry 'vantrel-dat --help'.\n");
  }
  EXPECT_EQ(ReadFile("a/levels.dat"), SampleLevels());
  EXPECT_EQ(ReadFile("a/protocol.dat"), SampleProtocols());

  // The spellings that work: each option's long form, "=" for its value,
  // "-" for standard output, "--" before arguments that begin with "-".
  WriteFile("-levels.dat", SampleLevels());
  const std::string text = Dat({"export", "a/levels.dat"}).out;
  ASSERT_NE(text, "");
  struct Works {
    std::vector<std::string> args;
    const char* file;  // where the text lands; "" for standard output
  };
  const Works works[] = {
      {{"export", "a/levels.dat", "-o", "x.toml"}, "x.toml"},
      {{"export", "a/levels.dat", "-o=x.toml"}, "x.toml"},
      {{"export", "a/levels.dat", "--output", "x.toml"}, "x.toml"},
      {{"export", "--output=x.toml", "a/levels.dat"}, "x.toml"},
      {{"export", "a/levels.dat", "-o", "-"}, ""},
      {{"export", "a/levels.dat", "--output=-", "--fresh"}, ""},
      {{"--kind=level", "export", "--", "-levels.dat"}, ""},
      {{"export", "--kind", "level", "--", "-levels.dat"}, ""},
      {{"export", "a/levels.dat", "--"}, ""},
  };
  testing_support::ForEachCase(works, &Works::args, [&](const Works& c) {
    Result r = Dat(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string got = *c.file ? ReadText(c.file) : r.out;
    EXPECT_EQ(Body(got), Body(text));
    EXPECT_EQ(access("-", F_OK), -1);  // "-" is never a file of that name
    unlink("x.toml");
  });
}

TEST(DatUsage, HelpAndVersionCreateNothing) {
  TempBoard board(false);
  Result h = Dat({"--help"});
  EXPECT_EQ(h.status, 0);
  EXPECT_EQ(h.out.substr(0, 24), "Usage: vantrel-dat expor");
  Result v = Dat({"import", "--version"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, std::string("vantrel-dat (vantrel-console-tools) ") + VANTREL_VERSION + "\n");
  EXPECT_EQ(std::system("test -z \"$(ls -A)\""), 0);
}

TEST(DatUsage, HelpForEveryCommandAndSuggestionsForTypingErrors) {
  const std::string whole = Dat({"--help"}).out;
  EXPECT_EQ(Dat({"-h"}).out, whole);
  EXPECT_EQ(Dat({"help"}).out, whole);
  EXPECT_NE(whole.find("diff: 0 the same, 1 different, 2 trouble"), std::string::npos);
  testing_support::ForEachCase({"export", "import", "edit", "check", "copy", "diff", "restore", "backups"}, [&](const char* command) {
    Result r = Dat({"help", command});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.substr(0, 20 + std::strlen(command)), std::string("Usage: vantrel-dat ") + command + " ");
    EXPECT_EQ(Dat({command, "-h"}).out, r.out);
    // The same words in the whole help, and the options the command takes
    // listed: those of the option table, each once.
    const size_t about = r.out.find("\n\n") + 2, options = r.out.find("\n\n", about) + 2;
    EXPECT_NE(whole.find(r.out.substr(about, options - about - 1)), std::string::npos);
    std::vector<std::string> listed;
    for (size_t at = options; at < r.out.size(); at = r.out.find('\n', at) + 1)
      if (r.out.compare(at, 3, "  -") == 0) {
        std::string form = r.out.substr(at + 2, r.out.find("  ", at + 2) - at - 2);
        if (size_t comma = form.find(", "); comma != std::string::npos) {
          listed.push_back(form.substr(0, comma));
          form = form.substr(comma + 2);
        }
        listed.push_back(form.substr(0, form.find(' ')));
      }
    EXPECT_EQ(listed, vdat::OptionWords(command));
    EXPECT_NE(std::find(listed.begin(), listed.end(), "--kind"), listed.end());
  });
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"exprot", "levels.dat"}, "unknown command 'exprot' (did you mean 'export'?)"},
      {{"improt", "a", "b"}, "unknown command 'improt' (did you mean 'import'?)"},
      {{"dif"}, "unknown command 'dif' (did you mean 'diff'?)"},
      {{"chekc", "a.toml"}, "unknown command 'chekc' (did you mean 'check'?)"},
      {{"frobnicate"}, "unknown command 'frobnicate'"},
      {{"help", "exprot"}, "no command 'exprot'"},
      {{"help", "export", "import"}, "help takes one command"},
      {{"export", "levels.dat", "--allow-remove"}, "--allow-remove does not go with export"},
      {{"check", "a.toml", "b.toml"}, "check takes one file"},
      {{"edit", "levels.dat", "--dry-run"}, "--dry-run does not go with edit"},
  };
  for (const Case& c : cases) {
    Result r = Dat(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, std::string("vantrel-dat: ") + c.message + "\nTry 'vantrel-dat --help'.\n");
  }
  EXPECT_EQ(vdat::Nearest("user_notes", {"description", "user_note"}), "user_note");
  EXPECT_EQ(vdat::Nearest("maxdls", {"max_dls", "max_dl_kb"}), "max_dls");
  EXPECT_EQ(vdat::Nearest("file_ration", {"file_points", "file_ratio"}), "file_ratio");
  EXPECT_EQ(vdat::Nearest("bogus", {"description", "user_note"}), "");
}

// The completion file loads in bash, and completes commands, options,
// --kind values and file names.
TEST(DatUsage, TheBashCompletionLoadsAndCompletes) {
  TempBoard board(false);
  WriteFile("levels.dat", SampleLevels());
  mkdir("b", 0755);
  for (const char* name : {"b/levels.dat", "b/levels.dat.~1~", "b/levels.dat.~2~", "b/levels.dat.~new~"})
    WriteFile(name, SampleLevels());
  mkdir("b/levels.dat.~3~", 0755);  // no backup: not offered
  ASSERT_EQ(symlink("levels.dat.~1~", "b/levels.dat.~4~"), 0);
  const std::string file = std::string(VANTREL_SOURCE_DIR) + "/completions/vantrel-dat";
  struct Case {
    const char* words;  // the command line so far; the last word is completed
    const char* want;
  };
  const Case cases[] = {
      {"vantrel-dat e", "export edit"},
      {"vantrel-dat ''", "export import edit check copy diff restore backups help"},
      {"vantrel-dat --", "--help --version"},
      {"vantrel-dat export --", "--output --fresh --json --kind --help"},
      {"vantrel-dat restore b/levels.dat ''", "1 2"},
      {"vantrel-dat restore b/levels.dat --", "--allow-remove --kind --help"},
      {"vantrel-dat restore --kind level b/levels.dat ''", "1 2"},
      {"vantrel-dat restore levels.dat ''", ""},  // no backups: no number to offer, and no file
      {"vantrel-dat restore b/levels.dat 1 ''", ""},
      {"vantrel-dat export levels.dat --output lev", "levels.dat"},
      {"vantrel-dat import in.toml levels.dat --", "--dry-run --allow-remove --kind --help"},
      {"vantrel-dat export levels.dat --kind ''", "protocol level"},
      {"vantrel-dat --kind level di", "diff"},
      {"vantrel-dat help c", "check copy"},
      {"vantrel-dat diff lev", "levels.dat"},
      {"vantrel-dat export levels.dat -o lev", "levels.dat"},
  };
  ASSERT_NO_FATAL_FAILURE(testing_support::ForEachCase(cases, &Case::words, [&](const Case& c) {
    WriteText("complete.sh", "source '" + file + "'\ncomplete -p vantrel-dat\nCOMP_WORDS=(" + c.words +
                                 ")\nCOMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n_vantrel_dat\necho \"${COMPREPLY[*]}\"\n");
    ASSERT_EQ(std::system("bash complete.sh > complete.out 2>&1"), 0);
    EXPECT_EQ(ReadText("complete.out"), std::string("complete -F _vantrel_dat vantrel-dat\n") + c.want + "\n");
  }));
  // Each command's options: those of the option table, in its order.
  ASSERT_NO_FATAL_FAILURE(testing_support::ForEachCase(
      {"export", "import", "edit", "check", "copy", "diff", "restore", "backups"}, [&](const char* command) {
        std::string want;
        for (const std::string& w : vdat::OptionWords(command)) want += (want.empty() ? "" : " ") + w;
        ASSERT_NE(want, "");
        WriteText("complete.sh", "source '" + file + "'\nCOMP_WORDS=(vantrel-dat " + command +
                                     " -)\nCOMP_CWORD=2\n_vantrel_dat\necho \"${COMPREPLY[*]}\"\n");
        ASSERT_EQ(std::system("bash complete.sh > complete.out 2>&1"), 0);
        EXPECT_EQ(ReadText("complete.out"), want + "\n");
      }));
}

TEST(DatUsage, TheFileChosenForTheKindIsTakenByNameInAnyCaseOrByKind) {
  EXPECT_EQ(vdat::KindOfName("/srv/Board/DATA/LEVELS.DAT"), vdat::Kind::Level);
  EXPECT_EQ(vdat::KindOfName("protocol.dat"), vdat::Kind::Protocol);
  EXPECT_EQ(vdat::KindOfName("levels.dat.bak"), std::nullopt);
  TempBoard board(false);
  WriteFile("levels.bak", SampleLevels());
  EXPECT_EQ(Dat({"export", "levels.bak", "--kind=level"}).status, 0);
}

}  // namespace
