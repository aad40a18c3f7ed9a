// SPDX-License-Identifier: MIT
// vantrel-dat export on real files in a temporary directory: round trips
// through import, the text however the path is typed, JSON, OUT replaced
// whole, a full disk, a file of the wrong size.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol-editor/program.h"
#include "support/cases.h"
#include "support/level_fixture.h"
#include "support/vantrel_dat_samples.h"

namespace {

using namespace datrun;

// ---- round trips --------------------------------------------------------

struct RoundTrip {
  const char* what;
  const char* file;
  Bytes bytes;
};

TEST(DatRoundTrip, ExportThenImportIntoACopyGivesTheSameBytes) {
  TempBoard board(false);
  ASSERT_NO_FATAL_FAILURE(MakeDirs());
  const Bytes levels = SampleLevels();
  const RoundTrip cases[] = {
      {"sample protocols", "protocol.dat", SampleProtocols()},
      {"sample levels", "levels.dat", SampleLevels()},
      {"stale bytes and padding, protocols", "protocol.dat", StaleProtocols()},
      {"stale bytes and reserved bytes, levels", "levels.dat", StaleLevels()},
      {"300 records and a partial tail", "protocol.dat", levelfix::Pattern(300 * 424 + 123, 7)},
      {"levels.dat of 10 records", "levels.dat", Bytes(levels.begin(), levels.begin() + 880)},
      {"levels.dat of 10 records and part of one", "levels.dat", levelfix::Pattern(880 + 40, 3)},
      {"levels.dat of 22,590 bytes", "levels.dat", levelfix::Pattern(22590, 5)},
  };
  ASSERT_NO_FATAL_FAILURE(testing_support::ForEachCase(cases, [&](const RoundTrip& c) {
    const std::string a = std::string("a/") + c.file, b = std::string("b/") + c.file, z = std::string("c/") + c.file;
    WriteFile(a, c.bytes);
    WriteFile(b, c.bytes);
    Result e = Dat({"export", a, "-o", "a.toml", "--fresh"});
    ASSERT_EQ(e.status, 0) << e.err;
    Result i = Dat({"import", "a.toml", b});
    ASSERT_EQ(i.status, 0) << i.err;
    EXPECT_EQ(i.out, "");  // no field differs
    EXPECT_EQ(ReadFile(b), c.bytes);
    // The values also survive a way through other bytes: into a zero-filled
    // file of the same size, and out again.
    WriteFile(z, Bytes(c.bytes.size(), 0));
    ASSERT_EQ(Dat({"import", "a.toml", z}).status, 0);
    ASSERT_EQ(Dat({"export", z, "-o", "c.toml", "--fresh"}).status, 0);
    EXPECT_EQ(Body(ReadText("c.toml")), Body(ReadText("a.toml")));
  }));
}

TEST(DatExport, TheTextIsTheSameHoweverThePathIsTyped) {
  TempBoard board(false);
  ASSERT_EQ(mkdir("data", 0755), 0);
  WriteFile("data/levels.dat", SampleLevels());
  Result r = Dat({"export", "data/levels.dat"});
  ASSERT_EQ(r.status, 0);
  // No path as typed, no version: nothing changes by itself between two
  // exports of one file.
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "# levels.dat: 255 level records, written by vantrel-dat");
  EXPECT_EQ(r.out.find(VANTREL_VERSION), std::string::npos);
  EXPECT_NE(r.out.find("\n[[level]]\nnumber = 255\ndescription = \"Sysop\"\nuser_note = \"The system operator\"\n"
                       "daily_time = 1440\ncall_time = 1440\nmax_calls = 255\nmax_bank_daily = 255\nmax_bank = 255\n"
                       "start_menu = \"SYSOP\"\nfile_points = 65535\nmax_dls = 65535\nmax_dl_kb = 65535\n"
                       "file_ratio = 0\npost_ratio = 0\n"),
            std::string::npos);
  EXPECT_EQ(r.err, "");
  for (const std::string& path : {board.Dir() + "data/levels.dat", std::string("./././data/levels.dat"),
                                  std::string("data/../data//levels.dat")}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(Dat({"export", path}).out, r.out);
  }
  ASSERT_EQ(chdir("data"), 0);
  EXPECT_EQ(Dat({"export", "levels.dat"}).out, r.out);
  ASSERT_EQ(chdir(".."), 0);
}

TEST(DatExport, JsonHoldsTheSameTree) {
  TempBoard board(false);
  WriteFile("protocol.dat", SampleProtocols());
  Result r = Dat({"export", "protocol.dat", "--json"});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.out.substr(0, 20), "{\n    \"protocol\" : [");
  EXPECT_NE(r.out.find("\"name\" : \"(CEXYZ) ZModem\""), std::string::npos);
  EXPECT_NE(r.out.find("\"extra\" : 3"), std::string::npos);
  EXPECT_EQ(r.out.find('#'), std::string::npos);
  // The keys in record order, as in the TOML text.
  EXPECT_NE(r.out.find("\"name\" : \"(CEXYZ) ZModem\",\n            \"key\" : \"Z\",\n            \"extra\" : 3,\n"),
            std::string::npos);
  WriteFile("levels.dat", SampleLevels());
  r = Dat({"export", "levels.dat", "--json"});
  EXPECT_NE(r.out.find("        {\n            \"number\" : 1,\n            \"description\" : \"New user\",\n"),
            std::string::npos);
  EXPECT_EQ(r.out.substr(r.out.size() - 35), "\"post_ratio\" : 0\n        }\n    ]\n}\n");
}

TEST(DatExport, OutIsNeverTheInputAndIsReplacedWholeThroughALink) {
  TempBoard board(false);
  ASSERT_NO_FATAL_FAILURE(MakeDirs());
  WriteFile("a/levels.dat", SampleLevels());
  ASSERT_EQ(symlink("levels.dat", "a/link.dat"), 0);
  testing_support::ForEachCase({"a/levels.dat", "a/link.dat", "./a/../a/levels.dat"}, [&](const char* out) {
    Result r = Dat({"export", "a/levels.dat", "-o", out, "--fresh"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("vantrel-dat: ") + out + " is a/levels.dat itself; nothing written\n");
  });
  EXPECT_EQ(ReadFile("a/levels.dat"), SampleLevels());

  // A link at OUT, to an existing text and to a missing one: the link stays,
  // the text it points to is replaced (keeping its permission bits) or
  // created, and nothing else is left in either directory.
  WriteText("b/old.toml", "# an old text\n");
  ASSERT_EQ(chmod("b/old.toml", 0640), 0);
  ASSERT_EQ(symlink("../b/old.toml", "c/old.toml"), 0);
  ASSERT_EQ(symlink("../b/new.toml", "c/new.toml"), 0);
  const std::string want = Dat({"export", "a/levels.dat"}).out;
  ASSERT_NO_FATAL_FAILURE(testing_support::ForEachCase({"c/old.toml", "c/new.toml"}, [&](const char* out) {
    ASSERT_EQ(Dat({"export", "a/levels.dat", "-o", out, "--fresh"}).status, 0);
    struct stat st {};
    ASSERT_EQ(lstat(out, &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadText(out), want);
  }));
  struct stat st {};
  ASSERT_EQ(stat("b/old.toml", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(Listing("b"), "new.toml\nold.toml\n");
  EXPECT_EQ(Listing("c"), "new.toml\nold.toml\n");
}

// On a full file system (a small tmpfs, in a mount namespace of a child's
// own) an export over an existing text fails and leaves it as it was.
TEST(DatExport, AFullDiskLeavesTheOldTextAndNoTemporaryFile) {
  TempBoard board(false);
  WriteFile("levels.dat", SampleLevels());
  ASSERT_EQ(mkdir("full", 0755), 0);
  pid_t pid = fork();
  if (pid == 0) {
    if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(200);
    if (mount("tmpfs", "full", "tmpfs", 0, "size=64k") != 0) _exit(201);
    const std::string old = "# the operator's text\n[[level]]\nnumber = 1\n";
    WriteText("full/levels.toml", old);
    // Fill the rest of the file system.
    int fill = open("full/filler", O_WRONLY | O_CREAT, 0644);
    std::string block(4096, 'x');
    while (write(fill, block.data(), block.size()) > 0) {
    }
    close(fill);
    Result r = Dat({"export", "levels.dat", "-o", "full/levels.toml", "--fresh"});
    if (r.status != 1) _exit(1);
    if (r.err != "vantrel-dat: full/levels.toml: No space left on device\n") _exit(2);
    if (ReadText("full/levels.toml") != old) _exit(3);
    if (Listing("full") != "filler\nlevels.toml\n") _exit(4);
    // With room again the export goes through.
    unlink("full/filler");
    if (Dat({"export", "levels.dat", "-o", "full/levels.toml", "--fresh"}).status != 0) _exit(5);
    if (ReadText("full/levels.toml") != Dat({"export", "levels.dat"}).out) _exit(6);
    _exit(0);
  }
  int st = 0;
  ASSERT_EQ(waitpid(pid, &st, 0), pid);
  ASSERT_TRUE(WIFEXITED(st));
  if (WEXITSTATUS(st) >= 200) GTEST_SKIP() << "cannot mount a tmpfs here (step " << WEXITSTATUS(st) << ")";
  EXPECT_EQ(WEXITSTATUS(st), 0) << "the step that failed";
}

TEST(DatExport, AFileOfTheWrongSizeIsExportedWithAWarning) {
  TempBoard board(false);
  ASSERT_NO_FATAL_FAILURE(MakeDirs());
  struct Case {
    const char* file;
    size_t size;
    const char* warning;
  };
  const Case cases[] = {
      {"a/protocol.dat", 3 * 424 + 10,
       "a/protocol.dat: 1,282 bytes, not a multiple of 424: the last 10 bytes (a partial record) are not exported; "
       "an import keeps them"},
      {"b/levels.dat", 880, "b/levels.dat: 880 bytes, not 22,440: it holds levels 1 to 10; an import keeps the bytes "
                            "it does not change"},
      {"c/levels.dat", 22590, "c/levels.dat: 22,590 bytes, not 22,440: the 150 bytes after level 255 are not "
                              "exported; an import keeps them"},
  };
  for (const Case& c : cases) {
    WriteFile(c.file, Bytes(c.size, 0));
    Result r = Dat({"export", c.file});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, std::string("vantrel-dat: warning: ") + c.warning + "\n");
  }
}

}  // namespace
