// SPDX-License-Identifier: MIT
// vantrel-dat's additions for operators: check of a data file (its form and
// its protocols' programs, looked up and never run), copy of a level onto
// others, and the on-change command after a command that changed a file.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "level-editor/level_record.h"
#include "protocol-editor/protocol_record.h"
#include "shared/backup.h"
#include "support/board.h"
#include "support/cases.h"
#include "support/env.h"
#include "support/level_fixture.h"
#include "support/vantrel_dat_run.h"
#include "vantrel-dat/text.h"

namespace {

using datrun::Dat;
using datrun::Result;
using protedit::TProtRec;
using testing_support::Bytes;
using testing_support::Exists;
using testing_support::ReadFile;
using testing_support::ReadText;
using testing_support::ScopedEnv;
using testing_support::TempBoard;
using testing_support::WriteFile;
using testing_support::WriteText;

TProtRec Protocol(const std::string& name, const std::string& up, const std::string& down) {
  TProtRec r;
  protedit::ResetProt(r, 1);
  r.Name.Set(name);
  r.UploadLine.Set(up);
  r.DownloadLine.Set(down);
  return r;
}

Bytes Join(const std::vector<TProtRec>& recs) {
  Bytes all;
  for (const TProtRec& r : recs) {
    const auto* p = reinterpret_cast<const uint8_t*>(&r);
    all.insert(all.end(), p, p + sizeof r);
  }
  return all;
}

// A program that would leave a trace in the board if it ever ran.
void Program(const std::string& path, mode_t mode) {
  WriteText(path, "#!/bin/sh\ntouch \"$(dirname \"$0\")/../ran\"\n");
  ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

// Each board's protocol.dat against the programs of bin/ (executable rz,
// sz and a 0644 notes) in the board and on PATH: the lines for what is
// wrong, the status, and nothing run.
TEST(DatCheckData, ProtocolProgramsAreLookedUpAndNeverRun) {
  struct Case {
    const char* what;
    std::vector<TProtRec> protocols;
    std::vector<std::string> lines;  // after "protocol.dat: "
  };
  const char* const kNotExec = "is not executable";
  const std::vector<Case> cases = {
      {"absolute and relative programs that are there", {Protocol("Z", "/bin/sh -c x", "./bin/sz %1")}, {}},
      {"bare names found on PATH", {Protocol("Z", "rz -b %1", "  sz %1")}, {}},
      {"no command line: nothing to look up", {Protocol("None", "", "   ")}, {}},
      {"a bare name on no directory of PATH",
       {Protocol("A", "rz", "rz"), Protocol("ZModem", "nonesuch -x", "sz")},
       {"protocol 2 (ZModem): upload program 'nonesuch' not found on PATH"}},
      {"missing by path",
       {Protocol("M", "./bin/gone %1", "/no/such/dir/sz")},
       {"protocol 1 (M): upload program './bin/gone' not found",
        "protocol 1 (M): download program '/no/such/dir/sz' not found"}},
      {"not executable, by path and on PATH",
       {Protocol("N", "./bin/notes", "notes")},
       {std::string("protocol 1 (N): upload program './bin/notes' ") + kNotExec,
        "protocol 1 (N): download program 'notes' on PATH is not executable (BOARD/bin/notes)"}},
      {"a directory is no program", {Protocol("D", "./bin", "rz")}, {std::string("protocol 1 (D): upload program './bin' ") + kNotExec}},
  };
  testing_support::ForEachCase(cases, [](const Case& c) {
    TempBoard board(false);
    ASSERT_EQ(mkdir("bin", 0755), 0);
    ASSERT_NO_FATAL_FAILURE(Program("bin/rz", 0755));
    ASSERT_NO_FATAL_FAILURE(Program("bin/sz", 0755));
    ASSERT_NO_FATAL_FAILURE(Program("bin/notes", 0644));
    ScopedEnv path("PATH", (board.Path("bin") + ":/usr/bin:/bin").c_str());
    WriteFile("protocol.dat", Join(c.protocols));
    Result r = Dat({"check", "protocol.dat"});
    std::string want;
    for (std::string line : c.lines) {
      if (size_t at = line.find("BOARD/"); at != std::string::npos) line.replace(at, 6, board.Dir());
      want += "protocol.dat: " + line + "\n";
    }
    if (c.lines.empty()) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, "protocol.dat: " + std::to_string(c.protocols.size()) + " protocol record" +
                           (c.protocols.size() == 1 ? "" : "s") + ", no problems\n");
    } else {
      EXPECT_EQ(r.status, 1);
      want += "vantrel-dat: " + std::to_string(c.lines.size()) + (c.lines.size() == 1 ? " problem" : " problems") +
              " in protocol.dat\n";
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, want);
    }
    EXPECT_FALSE(Exists("ran")) << "a program was run";
  });
}

// The file's own form: a partial record at the end, a text's length byte
// over its field, for both kinds; a whole file of either passes.
TEST(DatCheckData, TheFilesFormIsChecked) {
  Bytes protocols = Join({Protocol("One", "", ""), Protocol("Two", "", "")});
  Bytes longName = protocols;
  longName[424 + 2] = 45;  // record 2's name length, capacity 40
  TProtRec cutName;
  std::memcpy(&cutName, &longName[424], sizeof cutName);
  const std::string shownName = vdat::Printable(cutName.Name.Get());  // its first 40 bytes
  Bytes longCode = protocols;
  longCode[208 + 11 * 2] = 11;  // record 1's upload code 3, capacity 10
  Bytes cut = protocols;
  cut.resize(424 + 100);
  const Bytes levels = levelfix::NamedTable();
  Bytes longDescription = levels;
  longDescription[88 * 6] = 31;  // level 7's description, capacity 30
  Bytes shortLevels = levels;
  shortLevels.resize(88 * 10 + 20);
  struct Case {
    const char* what;
    const char* file;
    Bytes bytes;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"whole protocols", "protocol.dat", protocols, {}},
      {"whole levels", "levels.dat", levels, {}},
      {"a name too long", "protocol.dat", longName, {"protocol.dat: protocol 2 (" + shownName + "): name: length 45, over its 40 characters"}},
      {"a code too long", "protocol.dat", longCode,
       {"protocol.dat: protocol 1 (One): upload_codes 3: length 11, over its 10 characters"}},
      {"a partial protocol", "protocol.dat", cut,
       {"protocol.dat: 524 bytes, not a multiple of 424: the last 100 bytes (a partial record) are not exported"}},
      {"a description too long", "levels.dat", longDescription,
       {"levels.dat: level 7: description: length 31, over its 30 characters"}},
      {"a short levels.dat", "levels.dat", shortLevels,
       {"levels.dat: 900 bytes, not 22,440: it holds levels 1 to 10 and 20 bytes of level 11"}},
  };
  testing_support::ForEachCase(cases, [](const Case& c) {
    TempBoard board(false);
    WriteFile(c.file, c.bytes);
    Result r = Dat({"check", c.file});
    EXPECT_EQ(r.status, c.lines.empty() ? 0 : 1) << r.err;
    std::string want;
    for (const std::string& l : c.lines) want += l + "\n";
    if (!c.lines.empty()) want += "vantrel-dat: 1 problem in " + std::string(c.file) + "\n";
    EXPECT_EQ(r.err, want);
    EXPECT_EQ(ReadFile(c.file), c.bytes);
  });
}

// copy levels.dat FROM TO...: the targets get the source's bytes, the
// source and every other level keep theirs, one backup; nothing to change
// writes nothing; refusals change nothing.
TEST(DatCopyLevels, TargetsGetTheSourcesBytesWithOneBackup) {
  TempBoard board(false);
  ScopedEnv keep("VANTREL_BACKUPS", nullptr);
  const Bytes start = levelfix::Pattern(levelfix::kFull, 5);
  WriteFile("levels.dat", start);
  Result r = Dat({"copy", "levels.dat", "10", "11", "200"});
  ASSERT_EQ(r.status, 0) << r.err;
  Bytes want = start;
  for (int to : {11, 200}) std::copy(start.begin() + 9 * 88, start.begin() + 10 * 88, want.begin() + (to - 1) * 88);
  EXPECT_EQ(ReadFile("levels.dat"), want);
  EXPECT_EQ(backup::Numbers("levels.dat"), std::vector<int64_t>{1});
  EXPECT_EQ(ReadFile(backup::NameOf("levels.dat", 1)), start);
  EXPECT_NE(r.out.find("level 11 description: "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("level 10 "), std::string::npos) << r.out;

  r = Dat({"copy", "levels.dat", "10", "11", "10"});  // already the same
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(backup::Numbers("levels.dat"), std::vector<int64_t>{1});

  WriteFile("protocol.dat", Join({Protocol("P", "", "")}));
  WriteFile("short.dat", Bytes(start.begin(), start.begin() + 88 * 20));
  struct Refusal {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  const std::vector<Refusal> refusals = {
      {{"copy", "levels.dat", "10"}, 2, "copy takes levels.dat, the level to copy and the levels to copy it onto"},
      {{"copy", "levels.dat", "10", "256"}, 2, "'256' is no level number (1 to 255)"},
      {{"copy", "levels.dat", "0", "5"}, 2, "'0' is no level number (1 to 255)"},
      {{"copy", "levels.dat", "x", "5"}, 2, "'x' is no level number (1 to 255)"},
      {{"copy", "protocol.dat", "1", "2"}, 2, "copy copies levels; a protocol is copied in protocol-editor (C)"},
      {{"copy", "short.dat", "1", "21", "--kind", "level"}, 1,
       "short.dat holds levels 1 to 20 whole, not level 21; nothing changed"},
      {{"copy", "none/levels.dat", "1", "2"}, 1, ""},
  };
  testing_support::ForEachCase(refusals, [&](const Refusal& c) {
    Result f = Dat(c.args);
    EXPECT_EQ(f.status, c.status) << f.err;
    EXPECT_NE(f.err.find(c.message), std::string::npos) << f.err;
  });
  EXPECT_EQ(ReadFile("levels.dat"), want);
  EXPECT_EQ(backup::Numbers("levels.dat"), std::vector<int64_t>{1});
  EXPECT_EQ(ReadFile("short.dat").size(), 88u * 20);
}

// The on-change command after import, copy and restore: its one argument
// and VANTREL_CHANGED name the file, which then holds the change and is no
// longer locked; a command that changed nothing runs none; a failing one is
// told on standard error and gives status 3, the change made.
TEST(DatOnChange, RunAfterEachChangeAndWaitedFor) {
  TempBoard board(false);
  ScopedEnv keep("VANTREL_BACKUPS", nullptr);
  const Bytes start = levelfix::Pattern(levelfix::kFull, 9);
  WriteFile("levels.dat", start);
  ScopedEnv hook("VANTREL_ON_CHANGE",
                 ("cat \"$1\" >> seen.bin; if " + std::string(VANTREL_BIN_DIR "/vantrel-dat") +
                  " export \"$1\" >/dev/null 2>&1; then l=unlocked; else l=locked; fi; "
                  "printf '%s|%s|%s\\n' \"$1\" \"$VANTREL_CHANGED\" \"$l\" >> hook.log; echo NOISE")
                     .c_str());
  const std::string line = "levels.dat|levels.dat|unlocked\n";
  Bytes seen;
  auto expectRun = [&](const char* what, size_t runs) {
    SCOPED_TRACE(what);
    std::string want;
    for (size_t i = 0; i < runs; ++i) want += line;
    EXPECT_EQ(ReadText("hook.log"), want);
    EXPECT_EQ(ReadFile("seen.bin"), seen);
  };

  Result r = Dat({"copy", "levels.dat", "1", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("NOISE"), std::string::npos);  // its output goes to standard error
  EXPECT_NE(r.err.find("NOISE"), std::string::npos);
  const Bytes copied = ReadFile("levels.dat");
  seen.insert(seen.end(), copied.begin(), copied.end());
  expectRun("copy", 1);

  r = Dat({"copy", "levels.dat", "1", "2"});  // nothing to change
  ASSERT_EQ(r.status, 0) << r.err;
  r = Dat({"export", "levels.dat", "-o", "l.toml"});
  ASSERT_EQ(r.status, 0) << r.err;
  r = Dat({"import", "l.toml", "levels.dat"});  // the same values
  ASSERT_EQ(r.status, 0) << r.err;
  expectRun("no change", 1);

  r = Dat({"restore", "levels.dat"});
  ASSERT_EQ(r.status, 0) << r.err;
  seen.insert(seen.end(), start.begin(), start.end());
  expectRun("restore", 2);

  r = Dat({"import", "l.toml", "levels.dat"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Bytes imported = ReadFile("levels.dat");
  EXPECT_NE(imported, start);
  seen.insert(seen.end(), imported.begin(), imported.end());
  expectRun("import", 3);

  ScopedEnv failing("VANTREL_ON_CHANGE", "exit 3");
  r = Dat({"copy", "levels.dat", "5", "6"});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("vantrel-dat: levels.dat was changed, but the on-change command failed: status 3\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(ReadFile("levels.dat")[5 * 88], start[4 * 88]);

  // VANTREL_ON_CHANGE_LOG takes its output instead.
  ScopedEnv printing("VANTREL_ON_CHANGE", "echo \"changed $1\"");
  ScopedEnv log("VANTREL_ON_CHANGE_LOG", "hook-output.log");
  r = Dat({"copy", "levels.dat", "5", "7"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("changed levels.dat"), std::string::npos);
  EXPECT_EQ(ReadText("hook-output.log"), "changed levels.dat\n");
}

}  // namespace

namespace {

// The on-change recipe of docs/sharing.md: an on-change script that commits the export of the
// changed file, run by a copy.
TEST(DatOnChange, TheReadmesCommitRecipeCommitsTheExport) {
  if (std::system("git --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "git is not installed";
  TempBoard board(true);
  WriteFile("data/levels.dat", levelfix::NamedTable());
  WriteText("commit-exports",
            "#!/bin/sh\n"
            "vantrel-dat export \"$1\" -o \"conf/$(basename \"$1\" .dat).toml\" &&\n"
            "  git -C conf add -A && git -C conf commit -qm \"$(basename \"$1\") changed\"\n");
  ASSERT_EQ(chmod("commit-exports", 0755), 0);
  const std::string script =
      "export PATH=\"" VANTREL_BIN_DIR ":$PATH\" GIT_AUTHOR_NAME=op GIT_AUTHOR_EMAIL=op@board "
      "GIT_COMMITTER_NAME=op GIT_COMMITTER_EMAIL=op@board GIT_CONFIG_GLOBAL=/dev/null\n"
      "mkdir conf && git -C conf init -q || exit 9\n"
      "VANTREL_ON_CHANGE='./commit-exports \"$1\"' vantrel-dat copy data/levels.dat 1 2 > /dev/null 2>&1 || exit 8\n"
      "git -C conf log --format=%s > log.txt && git -C conf show HEAD:levels.toml > head.toml\n";
  WriteText("recipe.sh", script);
  ASSERT_EQ(std::system("sh recipe.sh"), 0);
  EXPECT_EQ(ReadText("log.txt"), "levels.dat changed\n");
  Result r = Dat({"export", "data/levels.dat"});
  EXPECT_EQ(ReadText("head.toml"), r.out);
}

}  // namespace
