// SPDX-License-Identifier: MIT
// vantrel-dat on real files in a temporary directory: round trips, import
// errors with their positions, one-field changes, the protocol list and the
// short or long levels.dat, diff, usage errors, and the file safety (locks,
// the change check, odd files, a normal user).
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "level-editor/program.h"
#include "protocol-editor/program.h"
#include "shared/backup.h"
#include "shared/shfile.h"
#include "support/board.h"
#include "support/cases.h"
#include "support/env.h"
#include "support/faults.h"
#include "support/level_fixture.h"
#include "support/vantrel_dat_run.h"
#include "vantrel-dat/cli.h"
#include "vantrel-dat/layout.h"
#include "vantrel-dat/text.h"
#include "vantrel-dat/toml.h"

namespace {

using datrun::Dat;
using datrun::Result;
using protedit::TProtRec;
using testing_support::Bytes;
using testing_support::ReadFile;
using testing_support::ReadText;
using testing_support::TempBoard;
using testing_support::WriteFile;
using testing_support::WriteText;

// Overwrites the characters between a string's length and its capacity N and leaves the length
// alone, so the value read back stays the same while the raw bytes differ. A string that already
// fills its capacity is not touched, because the loop starts at N. Byte comparisons after an
// import then show whether these leftover characters were kept.
template <int N>
void Stale(Str<N>& s, uint8_t fill) {
  for (int i = s.Length(); i < N; ++i) s.chars[i] = fill;
}

// Writes the sample file into the current directory and reads it back, so a TempBoard must exist
// first and sample-protocol.dat stays behind on it. A test that checks which files lie in the
// board's top directory must not call this. The result is five records of 424 bytes.
Bytes SampleProtocols() {
  protedit::WriteSampleFile("sample-protocol.dat");
  return ReadFile("sample-protocol.dat");
}

// As SampleProtocols, but for levels: 255 records of 88 bytes, 22,440 bytes in all. Several
// expected sizes and the offsets (level - 1) * 88 in the tests below rest on these numbers.
Bytes SampleLevels() {
  leveledit::WriteSampleFile("sample-levels.dat");
  return ReadFile("sample-levels.dat");
}

// The sample records with old characters after every text and non-zero
// padding and reserved bytes.
Bytes StaleProtocols() {
  Bytes b = SampleProtocols();
  // The records are changed in place through a pointer into the buffer, so the step must equal the
  // record size. The condition leaves out a last part shorter than 424 bytes, where a record
  // pointer would reach past the end.
  for (size_t at = 0; at + 424 <= b.size(); at += 424) {
    auto* r = reinterpret_cast<TProtRec*>(b.data() + at);
    Stale(r->Name, '~');
    Stale(r->UploadLine, 0xB1);
    Stale(r->DownloadLine, 'd');
    Stale(r->LogFile, 0);
    for (auto& c : r->UploadCodes) Stale(c, 'u');
    for (auto& c : r->DownloadCodes) Stale(c, 0xFE);
    // Each padding byte gets its own value, so that one that is cleared or copied from another
    // place shows in a byte comparison. The last four are the number in the field's name modulo
    // 256: 125 is 0x7D, 207 is 0xCF, 341 - 256 is 0x55 and 423 - 256 is 0xA7.
    r->pad43 = 0x43, r->pad125 = 0x7D, r->pad207 = 0xCF, r->pad341 = 0x55, r->pad423 = 0xA7;
  }
  return b;
}

Bytes StaleLevels() {
  Bytes b = SampleLevels();
  // This loop has no check for a partial last record, so it needs a size that is a multiple of 88,
  // which the 22,440 sample bytes are.
  for (size_t at = 0; at < b.size(); at += 88) {
    auto* r = reinterpret_cast<TLevelRec*>(b.data() + at);
    Stale(r->Description, '#');
    Stale(r->UserNote, 0xDB);
    Stale(r->StartMenu, 'm');
    // The second reserved byte is the low byte of the record's offset: 0 for level 1, 88 for level
    // 2, 264 - 256 = 8 for level 4. Neighbouring levels therefore differ here, and a record built
    // from its neighbour's bytes is noticed.
    r->Reserved[0] = 0xA5, r->Reserved[1] = static_cast<uint8_t>(at);
  }
  return b;
}

// The first argument is taken by value and extended, so the caller's own buffer stays as it was
// and calls can be nested.
Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// An ASSERT in a helper leaves just the helper, so callers wrap the call in
// ASSERT_NO_FATAL_FAILURE to stop as well. It can run once per board, since mkdir fails on a
// directory that is already there.
void MakeDirs() {
  for (const char* d : {"a", "b", "c"}) ASSERT_EQ(mkdir(d, 0755), 0);
}

// The text after the header comment (which names the file).
std::string Body(const std::string& text) { return text.substr(text.find('\n')); }

// ---- texts --------------------------------------------------------------

TEST(DatText, BytesAreGlyphsOrEscapesThatReadBackAsTheSameByte) {
  struct Case {
    std::string bytes;
    std::string toml;
  };
  // The case that begins with a zero byte is built with an explicit length of 4. From the literal
  // alone the string would end at that first zero, and the control bytes would go untested.
  const Case cases[] = {
      {"Plain text", "\"Plain text\""},
      {"\xC9\xCD\xBB\xB0\xB1\xB2", "\"╔═╗░▒▓\""},      // box and shade characters
      {"\x80\x81\xE1\xFB", "\"Çüß√\""},
      {std::string("\0\x01\x1B\x7F", 4), "\"\\u0000\\u0001\\u001B\\u007F\""},  // control bytes
      {"\t\n\r\b\f", "\"\\t\\n\\r\\b\\f\""},
      {"\"\\", "\"\\\"\\\\\""},
      {"\xFF", "\"\\u00A0\""},  // shows as a no-break space: written so it can be seen
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vdat::Quote(c.bytes), c.toml);
    // The way back from the characters (the escapes are read by toml++).
    std::string inner = c.toml.substr(1, c.toml.size() - 2), back;
    char32_t bad = 0;
    // ToCp437 gets characters, not TOML source, so a text with a backslash escape cannot be passed
    // to it as it stands. Those cases return to bytes through the parser in the loop further down.
    if (inner.find('\\') == std::string::npos) {
      ASSERT_TRUE(vdat::ToCp437(inner, back, &bad));
      EXPECT_EQ(back, c.bytes);
    }
  }
  // Every byte through a whole export and import.
  std::string all;
  // The counter is an int because a byte would wrap from 255 to 0 and the loop would not end.
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  // A description holds at most 30 characters, so the 256 byte values go through in pieces of that
  // size: eight full ones and a last one of 16. A larger step would fail on the length and not on
  // the characters.
  for (size_t at = 0; at < all.size(); at += 30) {
    std::string piece = all.substr(at, 30);
    std::vector<vdat::Entry> entries;
    auto errors = vdat::ParseText(vdat::Kind::Level, "[[level]]\nnumber = 1\ndescription = " + vdat::Quote(piece), "t",
                                  entries);
    // The message is streamed just when the assertion fails, so errors[0] is not read while the
    // list is empty.
    ASSERT_TRUE(errors.empty()) << errors[0].message;
    EXPECT_EQ(entries[0].values[0]->text, piece);
  }
}

// Checks both answers of ToCp437. The pictures shown for control bytes convert back to those
// bytes; a character without a place in the set makes it return false and hand out the code point.
// The import test further down expects that same character to be named as U+20AC in the error.
TEST(DatText, TheConsoleGlyphsOfControlBytesAreTakenAndOtherCharactersRefused) {
  std::string back;
  char32_t bad = 0;
  ASSERT_TRUE(vdat::ToCp437("☺♥⌂", back, &bad));  // the glyphs of bytes 1, 3 and 127
  EXPECT_EQ(back, "\x01\x03\x7F");
  EXPECT_FALSE(vdat::ToCp437("a€", back, &bad));
  EXPECT_EQ(bad, U'€');
}

// ---- round trips --------------------------------------------------------

struct RoundTrip {
  const char* what;
  // No --kind is given in this test, so the kind of record comes from this file name. That is why
  // the three copies of a case lie in different directories and not under different names.
  const char* file;
  Bytes bytes;
};

// Two trips prove two things. Importing into an identical copy shows that untouched bytes stay,
// but an import that did nothing would pass that too. Importing into zeros and exporting again
// shows that every value the text carries is really written.
TEST(DatRoundTrip, ExportThenImportIntoACopyGivesTheSameBytes) {
  TempBoard board(false);
  ASSERT_NO_FATAL_FAILURE(MakeDirs());
  const Bytes levels = SampleLevels();
  // The sizes cover whole, short and long files. 300 * 424 + 123 leaves 123 bytes that no protocol
  // record covers, 880 is ten levels, 880 + 40 cuts the eleventh level short, and 22,590 is 150
  // bytes more than 255 levels take.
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
    // Change lines go to standard output, so an empty output means that no field was seen as
    // different, even with stale characters and filled padding in the file.
    EXPECT_EQ(i.out, "");  // no field differs
    EXPECT_EQ(ReadFile(b), c.bytes);
    // The values also survive a way through other bytes: into a zero-filled
    // file of the same size, and out again.
    WriteFile(z, Bytes(c.bytes.size(), 0));
    // The zero file has the size of the original on purpose. An export of levels.dat lists the
    // levels its size holds, so with another size the second text could hold a different number of
    // tables and the comparison below would fail.
    ASSERT_EQ(Dat({"import", "a.toml", z}).status, 0);
    ASSERT_EQ(Dat({"export", z, "-o", "c.toml", "--fresh"}).status, 0);
    EXPECT_EQ(Body(ReadText("c.toml")), Body(ReadText("a.toml")));
  }));
}

// The exported text must depend on the file's contents and its last name alone, so that two
// exports of one file can be compared or kept under version control without noise. The first
// export, through a plain relative path, is the reference for the others.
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
  // The whole last table is compared, so this also pins the order of the keys. The newline in
  // front makes sure that the table header starts a line.
  EXPECT_NE(r.out.find("\n[[level]]\nnumber = 255\ndescription = \"Sysop\"\nuser_note = \"The system operator\"\n"
                       "daily_time = 1440\ncall_time = 1440\nmax_calls = 255\nmax_bank_daily = 255\nmax_bank = 255\n"
                       "start_menu = \"SYSOP\"\nfile_points = 65535\nmax_dls = 65535\nmax_dl_kb = 65535\n"
                       "file_ratio = 0\npost_ratio = 0\n"),
            std::string::npos);
  EXPECT_EQ(r.err, "");
  // An absolute path, repeated ./ parts, and a path with .. and a doubled slash all lead to the
  // same file. Every run has to give the reference text to the byte, header line included.
  for (const std::string& path : {board.Dir() + "data/levels.dat", std::string("./././data/levels.dat"),
                                  std::string("data/../data//levels.dat")}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(Dat({"export", path}).out, r.out);
  }
  // The current directory belongs to the whole process, so the test has to go back up after its
  // export from inside data.
  ASSERT_EQ(chdir("data"), 0);
  EXPECT_EQ(Dat({"export", "levels.dat"}).out, r.out);
  ASSERT_EQ(chdir(".."), 0);
}

TEST(DatExport, JsonHoldsTheSameTree) {
  TempBoard board(false);
  WriteFile("protocol.dat", SampleProtocols());
  Result r = Dat({"export", "protocol.dat", "--json"});
  ASSERT_EQ(r.status, 0);
  // The 20 is the length of the literal beside it: an opening brace and newline, four blanks, the
  // quoted key, the separator and the bracket. Change the number together with the text; the same
  // goes for the 35 at the end of this test.
  EXPECT_EQ(r.out.substr(0, 20), "{\n    \"protocol\" : [");
  EXPECT_NE(r.out.find("\"name\" : \"(CEXYZ) ZModem\""), std::string::npos);
  EXPECT_NE(r.out.find("\"extra\" : 3"), std::string::npos);
  // The TOML text opens with a # comment, which JSON has no place for. The check holds while no
  // sample value contains that character itself.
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

// The names in a directory, sorted, one a line.
std::string Listing(const std::string& dir) {
  std::vector<std::string> names;
  // A directory that cannot be opened gives an empty listing, the same as an empty directory.
  // Tests that expect names still notice it.
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    closedir(d);
  }
  // readdir promises no order, so the names are sorted before they are joined. Expected listings
  // can then be written as one fixed string.
  std::sort(names.begin(), names.end());
  std::string out;
  for (const std::string& n : names) out += n + "\n";
  return out;
}

TEST(DatExport, OutIsNeverTheInputAndIsReplacedWholeThroughALink) {
  TempBoard board(false);
  ASSERT_NO_FATAL_FAILURE(MakeDirs());
  WriteFile("a/levels.dat", SampleLevels());
  // A link's target is resolved from the directory of the link, so plain levels.dat here means
  // a/levels.dat.
  ASSERT_EQ(symlink("levels.dat", "a/link.dat"), 0);
  // One file reached by its own name, through a link and by a roundabout path. Comparing the typed
  // names would catch just the first, so the export has to compare the files themselves. The
  // message repeats the output name as it was typed.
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
  // The bits are set with chmod because the mode of a newly created file depends on the umask.
  // 0640 is read back after the export to show that the replaced text kept it.
  ASSERT_EQ(chmod("b/old.toml", 0640), 0);
  ASSERT_EQ(symlink("../b/old.toml", "c/old.toml"), 0);
  // This link points to nothing yet. The export has to create b/new.toml, where the link leads,
  // and leave c/new.toml a link.
  ASSERT_EQ(symlink("../b/new.toml", "c/new.toml"), 0);
  const std::string want = Dat({"export", "a/levels.dat"}).out;
  ASSERT_NO_FATAL_FAILURE(testing_support::ForEachCase({"c/old.toml", "c/new.toml"}, [&](const char* out) {
    ASSERT_EQ(Dat({"export", "a/levels.dat", "-o", out, "--fresh"}).status, 0);
    struct stat st {};
    // lstat looks at the link itself. stat would follow it and report a regular file, even if the
    // link had been replaced by one.
    ASSERT_EQ(lstat(out, &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadText(out), want);
  }));
  struct stat st {};
  ASSERT_EQ(stat("b/old.toml", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // Both directories are listed because a temporary file could be left beside the link or beside
  // the text it points to.
  EXPECT_EQ(Listing("b"), "new.toml\nold.toml\n");
  EXPECT_EQ(Listing("c"), "new.toml\nold.toml\n");
}

// On a full file system (a small tmpfs, in a mount namespace of a child's
// own) an export over an existing text fails and leaves it as it was.
TEST(DatExport, AFullDiskLeavesTheOldTextAndNoTemporaryFile) {
  TempBoard board(false);
  WriteFile("levels.dat", SampleLevels());
  ASSERT_EQ(mkdir("full", 0755), 0);
  // The mount happens in a child because a new mount namespace applies to the process that asks
  // for it; the test process keeps its view of the file system. The child reports through its exit
  // status, as a gtest failure recorded there would not reach the parent, and it leaves with _exit
  // so that none of the parent's exit work runs twice.
  pid_t pid = fork();
  if (pid == 0) {
    // Making all mounts private keeps the tmpfs from spreading back to the parent's namespace.
    // Statuses from 200 up mean that the set-up was not allowed, usually for lack of privileges,
    // and lead to a skip; 1 to 6 name the check that failed.
    if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(200);
    if (mount("tmpfs", "full", "tmpfs", 0, "size=64k") != 0) _exit(201);
    const std::string old = "# the operator's text\n[[level]]\nnumber = 1\n";
    WriteText("full/levels.toml", old);
    // Fill the rest of the file system.
    int fill = open("full/filler", O_WRONLY | O_CREAT, 0644);
    std::string block(4096, 'x');
    // The last successful write may be a short one, which still counts as positive, so the loop
    // goes on until write fails. After that no byte is free for the export's new text.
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
  // Without the right to mount there is nothing to judge, so the test is skipped and names the
  // set-up step. Any other status falls through to the comparison with 0.
  if (WEXITSTATUS(st) >= 200) GTEST_SKIP() << "cannot mount a tmpfs here (step " << WEXITSTATUS(st) << ")";
  EXPECT_EQ(WEXITSTATUS(st), 0) << "the step that failed";
}

// A size that does not fit is no error: the export still succeeds with status 0, and the warning
// alone goes to standard error, so a text sent down a pipe stays pure.
TEST(DatExport, AFileOfTheWrongSizeIsExportedWithAWarning) {
  TempBoard board(false);
  ASSERT_NO_FATAL_FAILURE(MakeDirs());
  struct Case {
    const char* file;
    size_t size;
    const char* warning;
  };
  // The numbers in the warnings follow from the sizes: 3 * 424 + 10 is 1,282 with 10 bytes over,
  // 880 / 88 is ten levels, and 22,590 - 22,440 is 150 bytes after the last level.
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

// ---- import errors ------------------------------------------------------

// One protocol table with every field; cases change one line of it.
const std::string kProtocol =
    "[[protocol]]\n"
    "name = \"Z\"\n"
    "key = \"Z\"\n"
    "extra = 3\n"
    "upload = \"\"\n"
    "download = \"\"\n"
    "log = \"\"\n"
    "codes_mean = \"good\"\n"
    "upload_codes = [\"Z\", \"z\", \"\", \"\", \"\", \"\"]\n"
    "download_codes = [\"Z\", \"z\", \"\", \"\", \"\", \"\"]\n";

std::string ProtocolWith(const std::string& from, const std::string& to) {
  std::string t = kProtocol;
  t.replace(t.find(from), from.size(), to);
  return t;
}

TEST(DatImport, EachBadInputNamesItsLineAndColumnAndLeavesTheFileUntouched) {
  TempBoard board(false);
  ASSERT_NO_FATAL_FAILURE(MakeDirs());
  WriteFile("a/levels.dat", SampleLevels());
  WriteFile("a/protocol.dat", SampleProtocols());
  struct Case {
    const char* file;
    std::string text;
    const char* error;  // what follows "in.toml:"
  };
  const Case cases[] = {
      {"levels.dat", "[[level]]\nnumber = 1\ndescription = \"1234567890123456789012345678901\"\n",
       "3:15: level 1 description is 31 characters long; it holds at most 30"},
      {"levels.dat", "[[level]]\nnumber = 1\nmax_calls = 256\n", "3:13: level 1 max_calls = 256 is out of range 0 to 255"},
      {"levels.dat", "[[level]]\nnumber = 1\nmax_dls = -1\n", "3:11: level 1 max_dls = -1 is out of range 0 to 65535"},
      {"levels.dat", "[[level]]\nnumber = 1\ndaily_time = 32768\n",
       "3:14: level 1 daily_time = 32768 is out of range -32768 to 32767"},
      {"levels.dat", "[[level]]\nnumber = 0\n", "2:10: level number = 0 is out of range 1 to 255"},
      {"levels.dat", "[[level]]\nnumber = 256\n", "2:10: level number = 256 is out of range 1 to 255"},
      {"levels.dat", "[[level]]\nnumber = 4\n\n[[level]]\nnumber = 4\n", "5:10: level 4 is given twice (first at line 2)"},
      {"levels.dat", "[[level]]\nmax_dls = 4\n", "1:1: level table without a number"},
      {"levels.dat", "[[level]]\nnumber = 4\nmax_dl = 3\n", "3:1: level 4: unknown key 'max_dl' (did you mean 'max_dls'?)"},
      {"levels.dat", "[[level]]\nnumber = 4\nmax_dls = \"25\"\n", "3:11: level 4 max_dls must be an integer, not a string"},
      {"levels.dat", "[[level]]\nnumber = 4\nmax_dls = 2.5\n",
       "3:11: level 4 max_dls must be an integer, not a floating-point number"},
      {"levels.dat", "[[level]]\nnumber = 4\nstart_menu = 7\n", "3:14: level 4 start_menu must be a string, not an integer"},
      {"levels.dat", "[level]\nnumber = 4\n", "1:1: level must be an array of tables ([[level]]), not a table"},
      {"levels.dat", kProtocol,
       "1:3: unknown key 'protocol': this text is for levels.dat, which holds only [[level]] tables"},
      // toml++'s messages in the words of what the operator most likely did;
      // one it has no words for as toml++ gives it.
      {"levels.dat", "[[level]\nnumber = 1\n", "1:9: missing ']'? a table's header ends with ]]"},
      {"levels.dat", "[[level]]]\nnumber = 1\n",
       "1:10: more after the header (']'): a table's header is a line of its own"},
      {"levels.dat", "[[level]]\nnumber = 1\ndescription = \"a\n",
       "3:17: missing closing quote? a \"string\" ends on its line (\"\"\"...\"\"\" for more lines)"},
      {"levels.dat", "[[level]]\nnumber = 1\ndescription = 'a\n", "3:17: missing closing quote? a 'string' ends on its line"},
      {"levels.dat", "[[level]]\nnumber = 1\ndescription = \"a\x01\"\n",
       "3:17: a control character in a string: write it as an escape in \"...\" (\\u0001)"},
      {"levels.dat", "[[level]]\nnumber = 1\ndescription = \"\"\"a\n",
       "3:20: missing closing quote? the text ends inside a string"},
      {"levels.dat", "[[level]]\nnumber = 1\ndescription = '''a\n",
       "3:20: missing closing quote? the text ends inside a string"},
      {"levels.dat", "[[level]]\nnumber = 1\ndescription = \"C:\\path\"\n",
       "3:19: '\\p' is no escape: a backslash in \"...\" is written \\\\ (or use '...', which has no escapes)"},
      {"levels.dat", "[[level]]\nnumber = 1\ndescription = Guests\n", "3:15: a string must be in quotes: \"...\""},
      {"levels.dat", "[[level]]\nnumber = 1\nmax_dls = -\n", "3:11: no value here: a number, or a string in quotes"},
      {"levels.dat", "[[level]]\nnumber = 1\ndescription = [\"a\"\n",
       "3:20: missing closing ']'? the text ends inside a list"},
      {"protocol.dat", ProtocolWith("[\"Z\", \"z\",", "[\"Z\" \"z\","),
       "9:21: missing ',' between two values of a list? (saw '\"')"},
      {"levels.dat", "[[level]]\nnumber = 1\nmax dls = 3\n",
       "3:5: missing '='? a line is one key, '=' and a value: max_dls = 10"},
      {"levels.dat", "[[level]]\nnumber = 1\nmax_dls =\n", "3:10: missing value after '='"},
      {"levels.dat", "[[level]]\nnumber = 1\nmax_dls = 1\nmax_dls = 2\n", "4:11: 'max_dls' is given twice in one table"},
      {"levels.dat", "[[level]]\nnumber = 1\nmax_dls = 1 2\n",
       "3:13: more after the value ('2'): a line holds one key = value and perhaps a # comment"},
      {"levels.dat", "[[level]]\nnumber = 1\nmax_dls = 010\n", "3:14: a number does not begin with 0 (10, not 010)"},
      {"levels.dat", "[[level]]\nnumber = 1\n= 5\n",
       "3:1: a line begins with a key (max_dls = 10), a [[table]] header or a # comment, not '='"},
      {"levels.dat", "[[level]]\nnumber = 1\nmax_dls = 1e\n",
       "3:13: Error while parsing floating-point: expected decimal digit, saw '\\n'"},
      // Characters toml++ 3.3 must not test for blanks (it is given them in
      // other places), in the places where it does.
      {"levels.dat", "[[level]]\nnumber = 1\ndescription = é\n", "3:15: a string must be in quotes: \"...\""},
      {"levels.dat", "[[level]]\nnumber = 1\ndescription = \"x\" é\n",
       "3:19: more after the value ('é'): a line holds one key = value and perhaps a # comment"},
      {"levels.dat", "[[level]]\nnumber = 1\ndescription = \"\"\"\\Ω\"\"\"\n",
       "3:19: '\\Ω' is no escape: a backslash in \"...\" is written \\\\ (or use '...', which has no escapes)"},
      {"levels.dat", "[[level]]\nnumber = 1\ndescription = \"\\uE123\"\n",
       "3:17: character U+E123 is not taken"},
      {"levels.dat", "# \uE123\n", "1:3: character U+E123 is not taken"},
      {"protocol.dat", ProtocolWith("[\"Z\", \"z\", \"\", \"\", \"\", \"\"]", "[\"a\", \"b\", \"c\", \"d\", \"e\"]"),
       "9:16: protocol 1 upload_codes holds 5 codes; it takes exactly 6"},
      {"protocol.dat", ProtocolWith("[\"Z\", \"z\",", "[\"12345678901\", \"z\","),
       "9:17: protocol 1 upload_codes code 1 is 11 characters long; it holds at most 10"},
      {"protocol.dat", ProtocolWith("extra = 3\n", ""), "1:1: protocol 1: missing key 'extra'"},
      {"protocol.dat", ProtocolWith("\"good\"", "\"maybe\""), "8:14: protocol 1 codes_mean must be \"good\" or \"bad\""},
      {"protocol.dat", ProtocolWith("key = \"Z\"", "key = \"ZZ\""), "3:7: protocol 1 key must be exactly one character"},
      {"protocol.dat", ProtocolWith("name = \"Z\"", "name = \"Z€\""),
       "2:8: protocol 1 name holds U+20AC, which has no CP437 character"},
      {"protocol.dat", ProtocolWith("extra = 3", "extra = 300"), "4:9: protocol 1 extra = 300 is out of range 0 to 255"},
      {"protocol.dat", "protocol = [1]\n", "1:13: protocol 1 must be a table, not an integer"},
  };
  testing_support::ForEachCase(cases, &Case::text, [&](const Case& c) {
    const std::string dat = std::string("a/") + c.file;
    const Bytes before = ReadFile(dat);
    WriteText("in.toml", c.text);
    for (const char* dry : {"", "--dry-run"}) {
      std::vector<std::string> args = {"import", "in.toml", dat};
      if (*dry) args.push_back(dry);
      Result r = Dat(args);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, std::string("in.toml:") + c.error + "\nvantrel-dat: 1 error in in.toml; " + dat +
                           " was not changed\n");
    }
    EXPECT_EQ(ReadFile(dat), before);
  });
}

TEST(DatImport, CommentsAndEveryKindOfStringMayHoldAnyCharacter) {
  TempBoard board(false);
  WriteFile("levels.dat", SampleLevels());
  // The description uses a multi-line string with a backslash at a line's end, which in TOML drops
  // the newline and the blanks that follow. The first newline is therefore kept and the second is
  // not, giving box characters, a newline, a box character, then é and x as CP437 bytes.
  WriteText("in.toml",
            "# Stufe für Gäste ╔═╗\n[[level]]  # ü\nnumber = 2\ndescription = \"\"\"╔═\n╗\\\n   éx\"\"\"\n"
            "user_note = 'ü'\nstart_menu = '''é'''\n");
  Result r = Dat({"import", "in.toml", "levels.dat"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Bytes now = ReadFile("levels.dat");
  // Level 2 is the second record, so it starts 88 bytes into the file.
  const auto* level2 = reinterpret_cast<const TLevelRec*>(now.data() + 88);
  EXPECT_EQ(level2->Description.Get(), "\xC9\xCD\n\xBB\x82x");
  EXPECT_EQ(level2->UserNote.Get(), "\x81");
  EXPECT_EQ(level2->StartMenu.Get(), "\x82");
}

// The check goes on after a mistake, so one run lists all four, sorted by line across both tables.
// The unknown key gets no suggestion because no known key is close to it. One mistake anywhere
// stops the whole import, including any tables without mistakes.
TEST(DatImport, EveryErrorIsReportedInTheOrderOfTheText) {
  TempBoard board(false);
  WriteFile("levels.dat", SampleLevels());
  WriteText("in.toml",
            "[[level]]\nnumber = 3\nmax_calls = -1\nfile_ratio = 999\n\n"
            "[[level]]\nnumber = 9\nuser_note = 5\nbogus = 1\n");
  Result r = Dat({"import", "in.toml", "levels.dat"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "in.toml:3:13: level 3 max_calls = -1 is out of range 0 to 255\n"
            "in.toml:4:14: level 3 file_ratio = 999 is out of range 0 to 255\n"
            "in.toml:8:13: level 9 user_note must be a string, not an integer\n"
            "in.toml:9:1: level 9: unknown key 'bogus'\n"
            "vantrel-dat: 4 errors in in.toml; levels.dat was not changed\n");
  EXPECT_EQ(ReadFile("levels.dat"), SampleLevels());
}

// ---- one field --------------------------------------------------------------

// The exported text with one value of record `record` changed.
std::string Edited(const std::string& text, const std::string& table, int record, const std::string& from,
                   const std::string& to) {
  // Steps from one table header to the next, counting records from 1. Every search starts one
  // character past the last hit, so a header at the very start of the text would be missed;
  // exported texts begin with a comment line, which rules that out. The replacement is then made
  // at the first match after the chosen header, or throws if there is none.
  size_t at = 0;
  for (int i = 0; i < record; ++i) at = text.find("[[" + table + "]]", at + 1);
  at = text.find(from, at);
  std::string t = text;
  t.replace(at, from.size(), to);
  return t;
}

TEST(DatImport, AChangeInOneFieldChangesOnlyThatFieldsBytes) {
  struct Case {
    const char* file;
    int record;  // from 1
    const char* from;
    const char* to;
    const char* line;  // what --dry-run lists
    void (*edit)(uint8_t* rec);
  };
  const Case cases[] = {
      {"levels.dat", 10, "max_dls = 20", "max_dls = 25", "level 10 max_dls: 20 -> 25",
       [](uint8_t* r) { reinterpret_cast<TLevelRec*>(r)->MaxDLs.Set(25); }},
      {"levels.dat", 10, "daily_time = 90", "daily_time = -5", "level 10 daily_time: 90 -> -5",
       [](uint8_t* r) { reinterpret_cast<TLevelRec*>(r)->DailyTime.Set(-5); }},
      {"levels.dat", 1, "\"New user\"", "\"New\"", "level 1 description: \"New user\" -> \"New\"",
       [](uint8_t* r) { reinterpret_cast<TLevelRec*>(r)->Description.Set("New"); }},
      {"levels.dat", 100, "\"MAIN\"", "\"╔COSYS═\"", "level 100 start_menu: \"MAIN\" -> \"╔COSYS═\"",
       [](uint8_t* r) { reinterpret_cast<TLevelRec*>(r)->StartMenu.Set("\xC9" "COSYS\xCD"); }},
      {"levels.dat", 3, "max_bank = 0", "max_bank = 255", "level 3 max_bank: 0 -> 255",
       [](uint8_t* r) { reinterpret_cast<TLevelRec*>(r)->MaxBank = 255; }},
      {"protocol.dat", 2, "name = \"(CEXYZ) XModem\"", "name = \"X\"", "protocol 2 name: \"(CEXYZ) XModem\" -> \"X\"",
       [](uint8_t* r) { reinterpret_cast<TProtRec*>(r)->Name.Set("X"); }},
      {"protocol.dat", 2, "[\"X\", \"x\", \"\",", "[\"X\", \"x\", \"E\",",
       "protocol 2 upload_codes: [\"X\", \"x\", \"\", \"\", \"\", \"\"] -> [\"X\", \"x\", \"E\", \"\", \"\", \"\"]",
       [](uint8_t* r) { reinterpret_cast<TProtRec*>(r)->UploadCodes[2].Set("E"); }},
      // Each line under its own key: a changed upload changes the upload line.
      {"protocol.dat", 2, "upload = \"CEXYZ.EXE /P%S1 /B%S2 /L%S3 /Rx %S4\"",
       "upload = \"CEXYZ.EXE /P%S1 /B%S2 /L%S3 /Rx /Q %S4\"",
       "protocol 2 upload: \"CEXYZ.EXE /P%S1 /B%S2 /L%S3 /Rx %S4\" -> \"CEXYZ.EXE /P%S1 /B%S2 /L%S3 /Rx /Q %S4\"",
       [](uint8_t* r) { reinterpret_cast<TProtRec*>(r)->UploadLine.Set("CEXYZ.EXE /P%S1 /B%S2 /L%S3 /Rx /Q %S4"); }},
      {"protocol.dat", 1, "\"good\"", "\"bad\"", "protocol 1 codes_mean: \"good\" -> \"bad\"",
       [](uint8_t* r) { reinterpret_cast<TProtRec*>(r)->CodesMean = 0; }},
      {"protocol.dat", 3, "key = \"1\"", "key = \"\\u0000\"", "protocol 3 key: \"1\" -> \"\\u0000\"",
       [](uint8_t* r) { reinterpret_cast<TProtRec*>(r)->Key = 0; }},
      {"protocol.dat", 3, "extra = 3", "extra = 200", "protocol 3 extra: 3 -> 200",
       [](uint8_t* r) { reinterpret_cast<TProtRec*>(r)->Extra = 200; }},
  };
  TempBoard board(false);
  ASSERT_NO_FATAL_FAILURE(testing_support::ForEachCase(cases, &Case::line, [&](const Case& c) {
    const bool level = std::string(c.file) == "levels.dat";
    const Bytes before = level ? StaleLevels() : StaleProtocols();
    WriteFile(c.file, before);
    ASSERT_EQ(Dat({"export", c.file, "-o", "out.toml", "--fresh"}).status, 0);
    WriteText("in.toml", Edited(ReadText("out.toml"), level ? "level" : "protocol", c.record, c.from, c.to));
    Result dry = Dat({"import", "in.toml", c.file, "--dry-run"});
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(dry.out, std::string(c.line) + "\n");
    EXPECT_EQ(dry.err, "vantrel-dat: 1 field changed in 1 record, 0 removed, 0 added (dry run: nothing was written)\n");
    EXPECT_EQ(ReadFile(c.file), before);
    Result r = Dat({"import", "in.toml", c.file});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "vantrel-dat: 1 field changed in 1 record, 0 removed, 0 added\n");
    Bytes want = before;
    c.edit(want.data() + (c.record - 1) * (level ? 88 : 424));
    EXPECT_EQ(ReadFile(c.file), want);
    EXPECT_EQ(Dat({"diff", c.file, c.file}).out, "");
  }));
}

// ---- the protocol list, the levels a text leaves out --------------------

TEST(DatImport, ProtocolsAreTheTextsListAndUnchangedRecordsKeepTheirBytesWhereverTheyMove) {
  TempBoard board(false);
  // Each record's own old characters after its name, so that a record
  // rebuilt from another one's bytes shows.
  Bytes stale = StaleProtocols();
  // Gives the names different leftover characters, A for the first record to E for the fifth,
  // since at / 424 is the record's index. Without this every name would have the same fill, and
  // bytes taken from the wrong record would look right.
  for (size_t at = 0; at < stale.size(); at += 424)
    Stale(reinterpret_cast<TProtRec*>(stale.data() + at)->Name, static_cast<uint8_t>('A' + at / 424));
  const Bytes tail(50, 0xEE);
  // Cuts record n, counted from 1, out of the starting bytes; rec(2) is bytes 424 to 847. The
  // bytes are copied before any import runs on the file, so they serve as the reference for each
  // step below.
  auto rec = [&](int n) { return Bytes(stale.begin() + (n - 1) * 424, stale.begin() + n * 424); };
  WriteFile("protocol.dat", Concat(stale, tail));
  ASSERT_EQ(Dat({"export", "protocol.dat", "-o", "out.toml"}).status, 0);
  std::string text = ReadText("out.toml");
  std::vector<std::string> tables;  // "[[protocol]]..." of records 1 to 5
  // Cuts the text at each header. The comment before the first one is dropped, and the last table
  // runs to the end of the text, where the search returns npos and ends the loop.
  for (size_t at = text.find("[[protocol]]"); at != std::string::npos;) {
    size_t next = text.find("[[protocol]]", at + 1);
    tables.push_back(text.substr(at, next == std::string::npos ? std::string::npos : next - at));
    at = next;
  }
  ASSERT_EQ(tables.size(), 5u);

  // Records 5 and 2, in that order: the file shrinks, the tail stays last.
  WriteText("in.toml", tables[4] + tables[1]);
  Result r = Dat({"import", "in.toml", "protocol.dat", "--allow-remove"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The result follows the order of the text, 5 before 2, and each record has its old bytes in
  // full. This shows that a record is matched by what it holds and not by its position, and that
  // the 50 loose bytes remain at the end.
  EXPECT_EQ(ReadFile("protocol.dat"), Concat(Concat(rec(5), rec(2)), tail));
  EXPECT_NE(r.out.find("protocol 3: removed (name \"(CEXYZ) XModem-1K\")"), std::string::npos);

  // A new record in front of them: the other two move up whole, the old
  // first one (5) with its own bytes after its name too.
  WriteText("in.toml", kProtocol + tables[4] + tables[1]);
  r = Dat({"import", "in.toml", "protocol.dat", "--dry-run"});
  // The change lines compare position by position, unlike the bytes. The new record stands where
  // YModem-G was, so that reads as a change of name, and XModem, pushed to third place, reads as
  // added although its record was in the file before.
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "protocol 1 name: \"(CEXYZ) YModem-G\" -> \"Z\"");
  EXPECT_NE(r.out.find("protocol 3: added (name \"(CEXYZ) XModem\")"), std::string::npos);
  ASSERT_EQ(Dat({"import", "in.toml", "protocol.dat"}).status, 0);
  Bytes now = ReadFile("protocol.dat");
  // Three records and the 50 loose bytes make 1,322. From byte 424 on, the file must equal what it
  // held before this import.
  ASSERT_EQ(now.size(), 3 * 424 + tail.size());
  EXPECT_EQ(Bytes(now.begin() + 424, now.end()), Concat(Concat(rec(5), rec(2)), tail));
  const auto* first = reinterpret_cast<const TProtRec*>(now.data());
  EXPECT_EQ(first->Name.Get(), "Z");
  EXPECT_EQ(first->Extra, 3);
  EXPECT_EQ(first->UploadCodes[1].Get(), "z");

  // Removing all of them but one: the partial record stays last.
  WriteText("in.toml", kProtocol);
  ASSERT_EQ(Dat({"import", "in.toml", "protocol.dat", "--allow-remove"}).status, 0);
  EXPECT_EQ(ReadFile("protocol.dat"), Concat(Bytes(now.begin(), now.begin() + 424), tail));
}

// A text that would remove records, by mistake (an empty or cut text, a
// failed export piped in) or on purpose, and the summary of every import.
TEST(DatImport, RemovingRecordsNeedsAllowRemoveAndAnEmptyTextIsNeverImported) {
  TempBoard board(false);
  const Bytes five = SampleProtocols();
  ASSERT_EQ(five.size(), 5u * 424);
  WriteFile("levels.dat", SampleLevels());
  struct Case {
    const char* what;
    const char* dat;
    Bytes file;
    std::string text;
    std::vector<std::string> flags;
    int status;
    std::string err;  // all of the standard error
    size_t sizeAfter;
  };
  const std::string refusedEmpty =
      "in.toml:1:1: no [[protocol]] table (an empty text is never imported)\n"
      "vantrel-dat: 1 error in in.toml; protocol.dat was not changed\n";
  const Case cases[] = {
      {"an empty text", "protocol.dat", five, "", {}, 1, refusedEmpty, five.size()},
      {"an empty text, --allow-remove", "protocol.dat", five, "", {"--allow-remove"}, 1,
       refusedEmpty, five.size()},
      {"only comments, into an empty protocol.dat", "protocol.dat", {}, "# protocol.dat: 0 protocol records\n", {}, 1,
       refusedEmpty, 0},
      {"no level", "levels.dat", SampleLevels(), "# nothing\n", {}, 1,
       "in.toml:1:1: no [[level]] table (an empty text is never imported)\n"
       "vantrel-dat: 1 error in in.toml; levels.dat was not changed\n",
       22440},
      {"one protocol of five", "protocol.dat", five, kProtocol, {}, 1,
       "vantrel-dat: in.toml would remove 4 records from protocol.dat; nothing changed (give --allow-remove to remove "
       "them)\n",
       five.size()},
      {"one protocol of five, dry run", "protocol.dat", five, kProtocol, {"--dry-run"}, 1,
       "vantrel-dat: in.toml would remove 4 records from protocol.dat; nothing changed (give --allow-remove to remove "
       "them)\n",
       five.size()},
      {"one protocol of five, dry run, --allow-remove", "protocol.dat", five, kProtocol,
       {"--dry-run", "--allow-remove"}, 0,
       "vantrel-dat: 3 fields changed in 1 record, 4 removed, 0 added (dry run: nothing was written)\n", five.size()},
      {"one protocol of five, --allow-remove", "protocol.dat", five, kProtocol, {"--allow-remove"}, 0,
       "vantrel-dat: 3 fields changed in 1 record, 4 removed, 0 added\n", 424},
      {"two new protocols", "protocol.dat", {}, kProtocol + kProtocol, {}, 0,
       "vantrel-dat: 0 fields changed in 0 records, 0 removed, 2 added\n", 848},
  };
  testing_support::ForEachCase(cases, [&](const Case& c) {
    WriteFile(c.dat, c.file);
    WriteText("in.toml", c.text);
    std::vector<std::string> args = {"import", "in.toml", c.dat};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    Result r = Dat(args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(ReadFile(c.dat).size(), c.sizeAfter);
    // Where the size stays the same, no case here may change anything, so the contents are
    // compared too. That covers the refusals and the dry run that is allowed to remove.
    if (c.sizeAfter == c.file.size()) {
      EXPECT_EQ(ReadFile(c.dat), c.file);
    }
    // Change lines tell what was done, so a refused import must not print any, not even those it
    // would have made.
    if (c.status == 1) {
      EXPECT_EQ(r.out, "");
    }
  });
}

TEST(DatImport, LevelsTheTextLeavesOutStayAsTheyAre) {
  TempBoard board(false);
  ASSERT_NO_FATAL_FAILURE(MakeDirs());
  const Bytes sample = StaleLevels();
  struct Case {
    const char* what;
    Bytes file;
    std::string text;
    Bytes want;
  };
  // Builds the expected file: the given bytes, cut or filled with zeros to `size`, with max_dls
  // set in one level. The size must reach the end of that level. For level 12 in a file of ten, 12
  // * 88 = 1,056 bytes leave level 11 all zeros and put level 12 at offset 968.
  auto with = [](Bytes b, size_t size, int level, uint16_t maxDLs) {
    b.resize(size, 0);
    reinterpret_cast<TLevelRec*>(b.data() + (level - 1) * 88)->MaxDLs.Set(maxDLs);
    return b;
  };
  const Bytes ten(sample.begin(), sample.begin() + 880);
  // Half of level 11 is there: 44 of its 88 bytes. Setting a value in it must fill up the record
  // with zeros and keep the first half.
  const Bytes tenAndPart = levelfix::Pattern(880 + 44, 9);
  const Bytes longer = levelfix::Pattern(22590, 11);
  const Case cases[] = {
      {"one level of a full file", sample, "[[level]]\nnumber = 100\nmax_dls = 7\n", with(sample, 22440, 100, 7)},
      {"a level past the end of a short file: the levels between are zeros", ten,
       "[[level]]\nnumber = 12\nmax_dls = 7\n", with(ten, 12 * 88, 12, 7)},
      {"the partly held level keeps its bytes", tenAndPart, "[[level]]\nnumber = 11\nmax_dls = 7\n",
       with(tenAndPart, 11 * 88, 11, 7)},
      {"a level of zeros past the end adds nothing", ten, "[[level]]\nnumber = 200\nmax_dls = 0\n", ten},
      {"the bytes after level 255 stay", longer, "[[level]]\nnumber = 255\nmax_dls = 7\n", with(longer, 22590, 255, 7)},
  };
  ASSERT_NO_FATAL_FAILURE(testing_support::ForEachCase(cases, [&](const Case& c) {
    WriteFile("a/levels.dat", c.file);
    WriteText("in.toml", c.text);
    Result r = Dat({"import", "in.toml", "a/levels.dat"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile("a/levels.dat"), c.want);
  }));
}

// A missing file counts as zeros. A text that asks for a zero therefore changes nothing, and no
// file appears; a dry run may list a change but creates nothing either.
TEST(DatImport, AMissingFileIsCreatedOnlyWhenTheTextChangesSomething) {
  TempBoard board(false);
  WriteText("zero.toml", "[[level]]\nnumber = 3\nmax_dls = 0\n");
  WriteText("one.toml", "[[level]]\nnumber = 3\nmax_dls = 1\n");
  EXPECT_EQ(Dat({"import", "zero.toml", "levels.dat"}).status, 0);
  EXPECT_FALSE(testing_support::Exists("levels.dat"));
  Result dry = Dat({"import", "one.toml", "levels.dat", "--dry-run"});
  EXPECT_EQ(dry.out, "level 3 max_dls: 0 -> 1\n");
  EXPECT_FALSE(testing_support::Exists("levels.dat"));
  EXPECT_EQ(Dat({"import", "one.toml", "levels.dat"}).status, 0);
  // The new file ends with the highest level that was needed: 3 * 88 = 264 bytes, with levels 1
  // and 2 as zeros, and not the full 22,440.
  EXPECT_EQ(ReadFile("levels.dat").size(), 3u * 88);
}

TEST(DatImport, TextFromStandardInput) {
  TempBoard board(false);
  WriteFile("levels.dat", SampleLevels());
  WriteText("in.toml", "[[level]]\nnumber = 2\nmax_calls = 9\n");
  // This replaces standard input for the whole test process, not just for this run. A later test
  // that depends on its standard input has to set it itself, as the edit test does.
  ASSERT_NE(std::freopen("in.toml", "r", stdin), nullptr);
  Result r = Dat({"import", "-", "levels.dat"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "level 2 max_calls: 0 -> 9\n");
}

// ---- check -------------------------------------------------------------------

TEST(DatCheck, ATextIsCheckedAloneWithoutAnyDataFile) {
  TempBoard board(false);
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> flags;
    int status;
    std::string out, err;
  };
  const Case cases[] = {
      {"levels", "[[level]]\nnumber = 3\nmax_dls = 1\n\n[[level]]\nnumber = 4\n", {}, 0,
       "in.toml: 2 level records, no errors\n", ""},
      {"protocols", kProtocol + kProtocol + kProtocol, {}, 0, "in.toml: 3 protocol records, no errors\n", ""},
      {"protocols given as levels", kProtocol, {"--kind", "level"}, 1, "",
       "in.toml:1:3: unknown key 'protocol': this text is for levels.dat, which holds only [[level]] tables\n"
       "vantrel-dat: 1 error in in.toml\n"},
      {"every error", "[[level]]\nnumber = 300\n\n[[level]]\nnumber = 2\nmax_dl = 3\n", {}, 1, "",
       "in.toml:2:10: level number = 300 is out of range 1 to 255\n"
       "in.toml:6:1: level 2: unknown key 'max_dl' (did you mean 'max_dls'?)\n"
       "vantrel-dat: 2 errors in in.toml\n"},
      {"no TOML", "[[level]\n", {}, 1, "",
       "in.toml:1:9: missing ']'? a table's header ends with ]]\nvantrel-dat: 1 error in in.toml\n"},
      {"empty", "", {"--kind", "protocol"}, 1, "",
       "in.toml:1:1: no [[protocol]] table (an empty text is never imported)\nvantrel-dat: 1 error in in.toml\n"},
      {"no kind", "# only a comment\n", {}, 1, "",
       "vantrel-dat: in.toml holds neither [[protocol]] nor [[level]] tables alone; give --kind\n"},
  };
  testing_support::ForEachCase(cases, [&](const Case& c) {
    WriteText("in.toml", c.text);
    std::vector<std::string> args = {"check", "in.toml"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    Result r = Dat(args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  });
  EXPECT_EQ(Listing("."), "in.toml\n");  // nothing else read or made
}

// ---- edit ----------------------------------------------------------------------

// The operator's editor in a test: a shell command (run as git runs
// $EDITOR) on a board whose temporary texts go to "tmp dir" (a blank in
// the name: the file name must reach the editor as one argument).
struct EditRun {
  const char* what;
  const char* visual;  // "" for none
  const char* editor;
  std::vector<std::string> flags;
  int status;
  bool changes;        // the data file changed as the edit of level 10 says
  // Compared as a prefix, so a case may give just the start of a long message. The path of the
  // kept text, which differs from run to run, is replaced by the word TEMP before the comparison.
  const char* err;     // how the standard error begins
  bool kept;           // the text is kept in tmp/
};

// Sets VISUAL and EDITOR for one run; puts them back.
struct EditorEnv {
  std::string visual, editor, tmpdir;
  // An unset variable and one set to nothing are different states of the environment, so the flags
  // record which it was and the destructor can restore exactly that.
  bool hadVisual, hadEditor, hadTmpdir;
  EditorEnv(const char* v, const char* e, const std::string& tmp) {
    // Each value is copied into a string at once. The pointer from getenv may no longer be valid
    // after the setenv calls that follow, and the destructor needs the old value later still.
    const char* old = std::getenv("VISUAL");
    hadVisual = old, visual = old ? old : "";
    old = std::getenv("EDITOR");
    hadEditor = old, editor = old ? old : "";
    old = std::getenv("TMPDIR");
    hadTmpdir = old, tmpdir = old ? old : "";
    *v ? setenv("VISUAL", v, 1) : unsetenv("VISUAL");
    setenv("EDITOR", e, 1);
    setenv("TMPDIR", tmp.c_str(), 1);
  }
  ~EditorEnv() {
    hadVisual ? setenv("VISUAL", visual.c_str(), 1) : unsetenv("VISUAL");
    hadEditor ? setenv("EDITOR", editor.c_str(), 1) : unsetenv("EDITOR");
    hadTmpdir ? setenv("TMPDIR", tmpdir.c_str(), 1) : unsetenv("TMPDIR");
  }
};

TEST(DatEdit, TheEditedTextIsImportedOrKeptWithTheReason) {
  TempBoard board(false);
  ASSERT_EQ(mkdir("tmp dir", 0755), 0);
  ASSERT_NE(std::freopen("/dev/null", "r", stdin), nullptr);  // no terminal to ask on
  const char* kTo25 = "sed -i '/^number = 10$/,/^max_dls/s/^max_dls = .*/max_dls = 25/'";
  const char* kTo99999 = "sed -i '/^number = 10$/,/^max_dls/s/^max_dls = .*/max_dls = 99999/'";
  const EditRun runs[] = {
      {"one field changed", "", kTo25, {}, 0, true, "vantrel-dat: 1 field changed in 1 record, 0 removed, 0 added\n", false},
      {"VISUAL before EDITOR", kTo25, "false", {}, 0, true, "vantrel-dat: 1 field changed", false},
      {"nothing changed", "", "sh -c 'sleep 1.1' sh", {}, 0, false, "vantrel-dat: no change; levels.dat was not written\n", false},
      // An editor that returns before the operator could type (one that
      // goes to the background) is told apart from one that saved nothing.
      {"the editor returns at once", "", "true", {}, 0, false,
       "vantrel-dat: the editor returned at once without a change; if it runs in the background, give it its wait "
       "option (gvim -f, code --wait); levels.dat was not written\n",
       false},
      {"the text's directory is private", "",
       "sh -c 'stat -c %a \"${1%/*}\" > \"$0\"; sed -i \"/^number = 10$/,/^max_dls/s/^max_dls = .*/max_dls = 25/\" "
       "\"$1\"' \"$PWD/dir-mode\"",
       {}, 0, true, "vantrel-dat: 1 field changed", false},
      // A text the editor removed is never named as kept.
      {"the editor removes the text and fails", "", "sh -c 'rm \"$1\"; exit 3' sh", {}, 1, false,
       "vantrel-dat: the editor (sh -c 'rm \"$1\"; exit 3' sh) ended with status 3; levels.dat was not changed; the "
       "editor left no text\n",
       false},
      {"the editor removes the text", "", "sh -c 'rm \"$1\"' sh", {}, 1, false, "vantrel-dat: ", false},
      {"only a comment added", "", "sed -i '1a # a note'", {}, 0, false, "vantrel-dat: no change", false},
      {"an error left", "", kTo99999, {}, 1, false, "TEMP:", true},
      {"the editor fails", "", "false", {}, 1, false,
       "vantrel-dat: the editor (false) ended with status 1; levels.dat was not changed; the text is kept in TEMP\n",
       true},
      {"the editor is missing", "", "no-such-editor-here", {}, 1, false, "vantrel-dat: the editor (no-such-editor-here) ended with status 127", true},
      {"the file emptied", "", "sh -c ': > \"$1\"' sh", {}, 1, false, "TEMP:3:1: no [[level]] table", true},
      {"another program writes levels.dat meanwhile", "",
       "sh -c 'printf x | dd of=levels.dat bs=1 seek=5 conv=notrunc 2>/dev/null; sed -i s/^max_dls\\ =\\ 20$/max_dls\\ =\\ 21/ \"$1\"' sh",
       {}, 1, false,
       "vantrel-dat: levels.dat: it was changed by another program while the text was being edited; nothing changed; "
       "the text is kept in TEMP\n",
       true},
  };
  ASSERT_NO_FATAL_FAILURE(testing_support::ForEachCase(runs, [&](const EditRun& c) {
    Bytes before = SampleLevels();
    WriteFile("levels.dat", before);
    const std::string exported = Dat({"export", "levels.dat"}).out;
    Result r;
    {
      EditorEnv env(c.visual, c.editor, board.Dir() + "tmp dir");
      r = Dat({"edit", "levels.dat"});
    }
    EXPECT_EQ(r.status, c.status);
    // The kept text's name, as the message gives it: alone in a directory
    // of its own; nothing left when it is not kept.
    const std::string names = Listing("tmp dir");
    std::string temp;
    if (!names.empty()) {
      const std::string dir = board.Dir() + "tmp dir/" + names.substr(0, names.size() - 1);
      const std::string inside = Listing(dir);
      EXPECT_EQ(std::count(inside.begin(), inside.end(), '\n'), 1) << inside;
      temp = dir + "/" + inside.substr(0, inside.find('\n'));
      struct stat st {};
      EXPECT_EQ(stat(dir.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0700u);
    }
    EXPECT_EQ(!temp.empty(), c.kept) << names;
    std::string err = r.err;
    for (size_t at; !temp.empty() && (at = err.find(temp)) != std::string::npos;) err.replace(at, temp.size(), "TEMP");
    EXPECT_EQ(err.substr(0, std::strlen(c.err)), c.err) << r.err;
    Bytes want = before;
    if (c.changes) reinterpret_cast<TLevelRec*>(want.data() + 9 * 88)->MaxDLs.Set(25);
    if (std::string(c.what).rfind("another", 0) != 0) {
      EXPECT_EQ(ReadFile("levels.dat"), want);
    }
    if (c.kept) {
      EXPECT_NE(err.find("the text is kept in TEMP\n"), std::string::npos);
      std::string kept = ReadText(temp);
      if (c.status == 1 && std::string(c.editor) == kTo99999) {
        // The errors on top, each naming its line in the kept text.
        const std::string line = "max_dls = 99999";
        const size_t at = kept.find("\n" + line);
        ASSERT_NE(at, std::string::npos);
        const int lineNo = static_cast<int>(std::count(kept.begin(), kept.begin() + at + 1, '\n')) + 1;
        const std::string where = std::to_string(lineNo) + ":11: level 10 max_dls = 99999 is out of range 0 to 65535";
        EXPECT_EQ(err, "TEMP:" + where + "\nvantrel-dat: 1 error in the text; levels.dat was not changed; the text is "
                                         "kept in TEMP\n");
        EXPECT_EQ(kept.substr(0, kept.find('\n', kept.find('\n') + 1) + 1),
                  "#| vantrel-dat: 1 error (lines as in this file); the #| lines are removed when it is read\n"
                  "#| line " + std::to_string(lineNo) + ", column 11: level 10 max_dls = 99999 is out of range 0 to 65535\n");
      } else if (std::string(c.editor) == "false") {
        EXPECT_EQ(kept, exported);  // the text as the editor left it
      }
      EXPECT_EQ(std::system("rm -r 'tmp dir'/vantrel-dat-*"), 0);
    }
    if (std::string(c.what) == "the text's directory is private") {
      EXPECT_EQ(ReadText("dir-mode"), "700\n");
    }
    if (std::string(c.what) == "the editor removes the text") {
      EXPECT_NE(r.err.find("No such file or directory; levels.dat was not changed; the editor left no text\n"),
                std::string::npos);
    }
  }));

  // Protocols the text leaves out: refused without --allow-remove (no
  // terminal to ask on), removed with it.
  WriteFile("protocol.dat", SampleProtocols());
  WriteText("first-only.sh", "sed -i '0,/^\\[\\[protocol\\]\\]/b; /^\\[\\[protocol\\]\\]/,$d' \"$1\"\n");
  testing_support::ForEachCase({false, true}, [&](bool allow) {
    EditorEnv env("", ("sh " + board.Dir() + "first-only.sh").c_str(), board.Dir() + "tmp dir");
    std::vector<std::string> args = {"edit", "protocol.dat"};
    if (allow) args.push_back("--allow-remove");
    Result r = Dat(args);
    EXPECT_EQ(r.status, allow ? 0 : 1) << r.err;
    EXPECT_EQ(ReadFile("protocol.dat").size(), allow ? 424u : 5u * 424);
    if (!allow) {
      EXPECT_NE(r.err.find("vantrel-dat: the text removes 4 records (give --allow-remove to remove them); protocol.dat "
                           "was not changed; the text is kept in "),
                std::string::npos);
    }
    EXPECT_EQ(std::system("rm -rf 'tmp dir'/*"), 0);
  });
}

// SIGINT, SIGTERM or SIGHUP sent to vantrel-dat while the editor runs: it
// ends with the signal, the text gone, or named when it holds changes.
TEST(DatEdit, ASignalWhileTheEditorRunsEndsWithItAndLeavesNoText) {
  TempBoard board(false);
  WriteFile("levels.dat", SampleLevels());
  ASSERT_EQ(mkdir("tmp", 0755), 0);
  WriteText("ed.sh",
            "[ -n \"$CHANGE\" ] && sed -i 's/^max_dls = 20$/max_dls = 21/' \"$1\"\n"
            "echo $$ > editing.new && mv editing.new editing\n"
            "exec sleep 30\n");
  struct Case {
    int sig;
    bool change;
  };
  const Case cases[] = {{SIGINT, false}, {SIGTERM, false}, {SIGHUP, false}, {SIGTERM, true}};
  ASSERT_NO_FATAL_FAILURE(testing_support::ForEachCase(cases, &Case::sig, [&](const Case& c) {
    unlink("editing");
    // Its own file for each case: the shell of an editor killed below may
    // still write its "Killed" there later.
    const std::string errFile = "err-" + std::to_string(c.sig) + (c.change ? "-changed" : "");
    const pid_t pid = fork();
    if (pid == 0) {
      setenv("EDITOR", "sh ed.sh", 1);
      setenv("TMPDIR", (board.Dir() + "tmp").c_str(), 1);
      c.change ? setenv("CHANGE", "1", 1) : unsetenv("CHANGE");
      unsetenv("VISUAL");
      signal(SIGINT, SIG_DFL);
      const int fd = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 2);
      const std::string bin = std::string(VANTREL_BIN_DIR) + "/vantrel-dat";
      execl(bin.c_str(), "vantrel-dat", "edit", "levels.dat", static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_GT(pid, 0);
    for (int i = 0; i < 1000 && access("editing", F_OK) != 0; ++i) usleep(10000);
    const std::string editor = ReadText("editing");
    ASSERT_NE(editor, "");
    ASSERT_EQ(kill(pid, c.sig), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    const std::string err = ReadText(errFile);
    kill(std::stoi(editor), SIGKILL);  // should the signal not have reached it
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig) << status;
    EXPECT_EQ(ReadFile("levels.dat"), SampleLevels());
    if (!c.change) {
      EXPECT_EQ(Listing("tmp"), "");
      EXPECT_EQ(err, "");
    } else {
      const std::string dir = Listing("tmp");
      ASSERT_NE(dir, "");
      const std::string text = "tmp/" + dir.substr(0, dir.size() - 1) + "/levels.dat.toml";
      EXPECT_EQ(err, "vantrel-dat: ended by SIGTERM; levels.dat was not changed; the text is kept in " + board.Dir() +
                         text + "\n");
      EXPECT_NE(ReadText(text).find("\nmax_dls = 21\n"), std::string::npos);
      EXPECT_EQ(std::system("rm -r tmp/*"), 0);
    }
  }));
}

// ---- diff ---------------------------------------------------------------------

TEST(DatDiff, ListsTheChangedFieldsOfTwoFilesOfOneKind) {
  TempBoard board(false);
  ASSERT_NO_FATAL_FAILURE(MakeDirs());
  Bytes p = SampleProtocols();
  WriteFile("a/protocol.dat", p);
  reinterpret_cast<TProtRec*>(p.data() + 424)->Name.Set("Renamed");
  // A sixth record, zero except for its name. Since it is the last one, it reads as added in one
  // direction and as removed in the other.
  Bytes extra(424, 0);
  reinterpret_cast<TProtRec*>(extra.data())->Name.Set("New");
  WriteFile("b/protocol.dat", Concat(p, extra));
  Result r = Dat({"diff", "a/protocol.dat", "b/protocol.dat"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "protocol 2 name: \"(CEXYZ) XModem\" -> \"Renamed\"\nprotocol 6: added (name \"New\")\n");
  EXPECT_EQ(Dat({"diff", "b/protocol.dat", "a/protocol.dat"}).out,
            "protocol 2 name: \"Renamed\" -> \"(CEXYZ) XModem\"\nprotocol 6: removed (name \"New\")\n");

  // Levels a short file does not hold count as zeros; --kind for other names.
  Bytes l = SampleLevels();
  WriteFile("a/levels.dat", l);
  // The first file ends after level 100. The output names level 255 and no other, so the sample's
  // levels 101 to 254 are all zeros and count as equal to levels the file does not hold at all.
  WriteFile("b/old.bin", Bytes(l.begin(), l.begin() + 88 * 100));
  EXPECT_EQ(Dat({"diff", "b/old.bin", "a/levels.dat", "--kind", "level"}).out,
            "level 255 description: \"\" -> \"Sysop\"\n"
            "level 255 user_note: \"\" -> \"The system operator\"\n"
            "level 255 daily_time: 0 -> 1440\nlevel 255 call_time: 0 -> 1440\nlevel 255 max_calls: 0 -> 255\n"
            "level 255 max_bank_daily: 0 -> 255\nlevel 255 max_bank: 0 -> 255\n"
            "level 255 start_menu: \"\" -> \"SYSOP\"\nlevel 255 file_points: 0 -> 65535\n"
            "level 255 max_dls: 0 -> 65535\nlevel 255 max_dl_kb: 0 -> 65535\n");
}

// As diff and cmp: 0 the same, 1 different, 2 trouble.
TEST(DatDiff, StatusIsZeroForTheSameOneForDifferentTwoForTrouble) {
  TempBoard board(false);
  ASSERT_NO_FATAL_FAILURE(MakeDirs());
  WriteFile("a/levels.dat", SampleLevels());
  // The stale copy differs in nearly every record's bytes but in none of its values. Status 0
  // shows that a diff compares fields, not bytes.
  WriteFile("b/levels.dat", StaleLevels());  // other bytes, the same values
  Bytes other = SampleLevels();
  reinterpret_cast<TLevelRec*>(other.data())->MaxDLs.Set(9);
  WriteFile("c/levels.dat", other);
  // Opening a FIFO for reading normally blocks until a writer comes. The case expects a quick
  // error in place of a hang, with status 2, as for a missing file or a wrong command line.
  ASSERT_EQ(mkfifo("a/fifo.dat", 0644), 0);
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* err;
  };
  const Case cases[] = {
      {{"diff", "a/levels.dat", "b/levels.dat"}, 0, ""},
      {{"diff", "a/levels.dat", "c/levels.dat"}, 1, ""},
      {{"diff", "a/levels.dat", "missing/levels.dat"}, 2, "vantrel-dat: missing/levels.dat: No such file or directory\n"},
      {{"diff", "a/fifo.dat", "a/levels.dat", "--kind", "level"}, 2, "vantrel-dat: a/fifo.dat: not a regular file\n"},
      {{"diff", "a/levels.dat"}, 2, "vantrel-dat: diff takes two files\nTry 'vantrel-dat --help'.\n"},
  };
  testing_support::ForEachCase(cases, &Case::args, [&](const Case& c) {
    Result r = Dat(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
  });
}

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
  // --version is honoured even though import lacks both of its files, which would otherwise be a
  // usage error with status 2.
  Result v = Dat({"import", "--version"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, std::string("vantrel-dat (vantrel-console-tools) ") + VANTREL_VERSION + "\n");
  // ls -A also lists hidden files, so this fails on any file at all. It works because the test
  // itself puts nothing on the board.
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
  for (const char* name : {"b/levels.dat", "b/levels.dat.~1~", "b/levels.dat.~2~"}) WriteFile(name, SampleLevels());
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
  // The directory and the case of the letters do not matter, but the last name must match in full:
  // levels.dat.bak has no kind. The end of the test reads such a file by naming the kind, in the
  // --kind=level spelling.
  EXPECT_EQ(vdat::KindOfName("/srv/Board/DATA/LEVELS.DAT"), vdat::Kind::Level);
  EXPECT_EQ(vdat::KindOfName("protocol.dat"), vdat::Kind::Protocol);
  EXPECT_EQ(vdat::KindOfName("levels.dat.bak"), std::nullopt);
  TempBoard board(false);
  WriteFile("levels.bak", SampleLevels());
  EXPECT_EQ(Dat({"export", "levels.bak", "--kind=level"}).status, 0);
}

// ---- files ------------------------------------------------------------------

TEST(DatFiles, FilesThatCannotBeReadOrWrittenAreErrorsWithTheReason) {
  TempBoard board(false);
  ASSERT_EQ(mkfifo("levels.dat", 0644), 0);  // must not hang
  Result r = Dat({"export", "levels.dat"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vantrel-dat: levels.dat: not a regular file\n");
  WriteText("in.toml", "[[level]]\nnumber = 1\nmax_dls = 1\n");
  r = Dat({"import", "in.toml", "levels.dat"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vantrel-dat: levels.dat: not a regular file; nothing changed\n");
  r = Dat({"export", "protocol.dat"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vantrel-dat: protocol.dat: No such file or directory\n");
  r = Dat({"import", "nothing.toml", "protocol.dat"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vantrel-dat: nothing.toml: No such file or directory\n");
  r = Dat({"import", "/dev/zero", "protocol.dat"});  // never ends: stopped at the limit
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vantrel-dat: /dev/zero: larger than 64 MiB, the most a text may hold\n");
  // The limit itself, in sparse files: one byte over it is refused for its
  // size, a text of exactly 64 MiB is read (and refused for what it holds).
  testing_support::ForEachCase({(off_t{64} << 20) + 1, off_t{64} << 20}, [&](off_t size) {
    const int fd = open("big.toml", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, size), 0);
    close(fd);
    Result big = Dat({"check", "big.toml", "--kind", "level"});
    EXPECT_EQ(big.status, 1);
    EXPECT_EQ(big.err.find("larger than 64 MiB") != std::string::npos, size > (off_t{64} << 20)) << big.err;
    unlink("big.toml");
  });
  WriteFile("protocol.dat", SampleProtocols());
  r = Dat({"export", "protocol.dat", "-o", "/dev/full"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vantrel-dat: /dev/full: No space left on device\n");
}

TEST(DatFiles, AnImportWaitsForTheEditorsLockAndThenGivesUp) {
  TempBoard board(false);
  WriteFile("levels.dat", SampleLevels());
  WriteText("in.toml", "[[level]]\nnumber = 1\nmax_dls = 1\n");
  // Cuts the time each refused import spends waiting. Several cases here run into the limit, and
  // one of them twice because of the extra export.
  shfile::LockWaitMs = 200;
  // Another program's open holds a write lock (an editor saving) or a read
  // lock (the protocol list reading): an import needs the write lock, so it
  // waits for either; a dry run only reads, so only a write lock stops it.
  struct Case {
    shfile::LockKind held;
    bool dryRun;
    int status;
  };
  const Case cases[] = {{shfile::LockKind::Write, false, 1},
                        {shfile::LockKind::Write, true, 1},
                        {shfile::LockKind::Read, false, 1},
                        {shfile::LockKind::Read, true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.held == shfile::LockKind::Write ? "write" : "read") + (c.dryRun ? ", dry run" : ""));
    // A second open in this same process stands for the other program. The test needs locks that
    // belong to the open file: with locks that belong to the process, the import would not be held
    // up by its own process's lock.
    int other = open("levels.dat", O_RDWR);
    ASSERT_GE(other, 0);
    ASSERT_EQ(shfile::LockFile(other, c.held), shfile::kOk);
    std::vector<std::string> args = {"import", "in.toml", "levels.dat"};
    if (c.dryRun) args.push_back("--dry-run");
    Result r = Dat(args);
    EXPECT_EQ(r.status, c.status);
    if (c.status == 1) {
      EXPECT_EQ(r.err, "vantrel-dat: levels.dat: locked by another program; try again; nothing changed\n");
    }
    if (c.held == shfile::LockKind::Write) {
      EXPECT_EQ(Dat({"export", "levels.dat"}).status, 1);
    }
    EXPECT_EQ(ReadFile("levels.dat"), SampleLevels());
    // Closing the descriptor also drops its lock, which the next case needs, as does the last
    // import, the one that must succeed.
    close(other);
  }
  EXPECT_EQ(Dat({"import", "in.toml", "levels.dat"}).status, 0);
}

// Another program (one that takes no lock) writes the file, or renames
// another file over it, while the import reads it. With a coarse clock the
// write may leave the file's state (size, modification time) as it was:
// then fstat keeps reporting the state it saw first.
enum class Other { Writes, WritesInTheSameTick, Replaces };
// The replacements below are put in place of read and fstat and have the same parameters, so there
// is no argument to carry test data. They share it through these globals, which each case sets
// afresh.
std::string gPath;
Other gOther = Other::Writes;
int gReads = 0;
struct stat gFirst;
bool gHaveFirst = false;

// Makes the real read first and interferes afterwards, so the caller holds bytes from before the
// change. The counter limits this to the first read; otherwise a second read would try to rename
// other.dat again, when it is already gone.
ssize_t ReadWhileAnotherWrites(int fd, void* buf, size_t n) {
  ssize_t got = ::read(fd, buf, n);
  if (gReads++ == 0) {
    if (gOther == Other::Replaces) {
      EXPECT_EQ(rename("other.dat", gPath.c_str()), 0);
    } else {
      int o = open(gPath.c_str(), O_WRONLY);
      EXPECT_EQ(pwrite(o, "\x05", 1, 0), 1);  // level 1's description, one character shorter
      close(o);
    }
  }
  return got;
}

// Remembers the first successful answer and repeats it for every later call, whatever the
// descriptor. Size and times then never seem to change, and the import can notice the other
// program's write only by looking at the contents.
int StatOfTheSameTick(int fd, struct stat* st) {
  if (gHaveFirst) {
    *st = gFirst;
    return 0;
  }
  int r = ::fstat(fd, st);
  gFirst = *st, gHaveFirst = r == 0;
  return r;
}

TEST(DatFiles, AFileChangedOrReplacedDuringTheImportIsNotOverwritten) {
  TempBoard board(false);
  WriteText("in.toml", "[[level]]\nnumber = 10\nmax_dls = 1\n");
  for (Other other : {Other::Writes, Other::WritesInTheSameTick, Other::Replaces}) {
    SCOPED_TRACE(static_cast<int>(other));
    gPath = "levels.dat", gOther = other, gReads = 0, gHaveFirst = false;
    WriteFile("levels.dat", SampleLevels());
    Bytes replacement = SampleLevels();
    // Changes a byte other than the one the writing cases change, so the final comparison tells
    // the replacing file from the overwritten one and from the sample.
    replacement[10] = 'X';
    WriteFile("other.dat", replacement);
    Bytes theirs = SampleLevels();
    theirs[0] = 5;
    Result r;
    {
      // The inner block ends before the checks, so that the real calls are back when the test
      // reads the file itself.
      shfile::SysRestore restore;
      shfile::Sys.read = ReadWhileAnotherWrites;
      if (other == Other::WritesInTheSameTick) shfile::Sys.fstat = StatOfTheSameTick;
      r = Dat({"import", "in.toml", "levels.dat"});
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");  // no change lines: nothing was changed
    EXPECT_EQ(r.err, std::string("vantrel-dat: levels.dat: it was ") +
                         (other == Other::Replaces ? "replaced or removed" : "changed") +
                         " by another program during the import; nothing changed\n");
    // Whatever the other program left must still be there, and level 10 must not carry the value
    // from the text.
    EXPECT_EQ(ReadFile("levels.dat"), other == Other::Replaces ? replacement : theirs);
  }
}

struct NobodyRun {
  const char* in;
  const char* dat;
};

// The work done in the child: it runs the import and hands its status on as the exit status, which
// the test then compares. The paths are relative, so the child depends on the current directory it
// was started in.
void ImportAsNobody(void* arg) {
  const auto* run = static_cast<const NobodyRun*>(arg);
  _exit(Dat({"import", run->in, run->dat}).status);
}

TEST(DatFiles, AsANormalUserAnImportChangesOnlyAFileItMayWrite) {
  TempBoard board(false);
  // Another user must be able to enter the board and read the text. Directory b is opened for
  // writing as well, while a stays closed and its file is writable by its owner alone.
  ASSERT_EQ(chmod(board.Dir().c_str(), 0777), 0);
  ASSERT_NO_FATAL_FAILURE(MakeDirs());
  WriteFile("a/levels.dat", SampleLevels());
  WriteFile("b/levels.dat", SampleLevels());
  ASSERT_EQ(chmod("a/levels.dat", 0644), 0);
  ASSERT_EQ(chmod("b/levels.dat", 0666), 0);
  ASSERT_EQ(chmod("b", 0777), 0);  // the import's backup goes beside the file
  WriteText("in.toml", "[[level]]\nnumber = 1\nmax_dls = 4\n");
  shfile::Tries = 2;
  NobodyRun refused{"in.toml", "a/levels.dat"}, allowed{"in.toml", "b/levels.dat"};
  // Becoming another user takes root. Run by a normal user, the import would still own
  // a/levels.dat and could write it, so the refusal is checked as root only.
  if (geteuid() == 0) {
    EXPECT_EQ(testing_support::RunAsNobody(ImportAsNobody, &refused), 1);
  }
  EXPECT_EQ(ReadFile("a/levels.dat"), SampleLevels());
  EXPECT_EQ(testing_support::RunAsNobody(ImportAsNobody, &allowed), 0);
  Bytes want = SampleLevels();
  reinterpret_cast<TLevelRec*>(want.data())->MaxDLs.Set(4);
  EXPECT_EQ(ReadFile("b/levels.dat"), want);
}

// ---- backups: restore and the list ---------------------------------------------

// The file as it is, and the change lines vantrel-dat's diff gives between
// the file before and after.
std::string DiffOut(const Bytes& before, const Bytes& after, const char* kind) {
  // These names do not tell what the files hold, hence --kind. Both files are written to the
  // current directory and stay there.
  WriteFile("diff-a", before);
  WriteFile("diff-b", after);
  return Dat({"diff", "diff-a", "diff-b", "--kind", kind}).out;
}

// Builds n records named Proto 1, Proto 2 and so on, with every other byte zero, so equal calls
// give equal bytes. The index `at` counts from 0: Records(4, "Old", 2) renames the third record.
Bytes Records(int n, const char* renamed = nullptr, int at = 0) {
  Bytes b;
  for (int i = 0; i < n; ++i) {
    TProtRec r{};
    r.Name.Set("Proto " + std::to_string(i + 1));
    if (renamed && i == at) r.Name.Set(renamed);
    const auto* p = reinterpret_cast<const uint8_t*>(&r);
    b.insert(b.end(), p, p + sizeof r);
  }
  return b;
}

// Every case restores twice. The first restore puts backup 1 in place and saves the replaced file
// as backup 2; the second puts that one back and saves the restored state as backup 3. No state is
// lost on the way, so a restore can itself be undone.
TEST(DatRestore, PutsTheBackupInPlaceAfterBackingUpTheFile) {
  struct Case {
    const char* what;
    const char* file;
    Bytes now, backup;
  };
  TempBoard samples(false);  // where the sample files are made
  const Bytes levels = SampleLevels(), shortLevels(levels.begin(), levels.begin() + 880);
  // 200 * 424 is 84,800 bytes, more than the 65,536 of 64 KiB, and every name differs from the one
  // in the file. A restore that wrote just the first 64 KiB would leave old names at the end.
  Bytes allRenamed = Records(200);  // 84,800 bytes that all differ
  for (int i = 0; i < 200; ++i) reinterpret_cast<TProtRec*>(allRenamed.data() + i * 424)->Name.Set("R" + std::to_string(i));
  const Bytes tail = Concat(Records(3), Bytes(100, 0x5A));
  const std::vector<Case> cases = {
      {"more records", "protocol.dat", Records(2), Records(5)},
      {"fewer records", "protocol.dat", Records(5), Records(2)},
      {"one record renamed", "protocol.dat", Records(4), Records(4, "Old", 2)},
      {"a partial record after them", "protocol.dat", Records(4), tail},
      {"writes of more than 64 KiB", "protocol.dat", Records(200), allRenamed},
      {"an empty file", "protocol.dat", Records(2), {}},
      {"a short levels.dat", "levels.dat", levels, shortLevels},
      {"a changed level", "levels.dat", StaleLevels(), levels},
  };
  testing_support::ScopedEnv env("VANTREL_BACKUPS", nullptr);
  testing_support::ForEachCase(cases, [](const Case& c) {
    TempBoard board(false);
    const std::string kind = std::string(c.file) == "levels.dat" ? "level" : "protocol";
    WriteFile(c.file, c.now);
    WriteFile(backup::NameOf(c.file, 1), c.backup);
    Result r = Dat({"restore", c.file});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadFile(c.file), c.backup);
    // The change lines of a restore must be the ones diff gives for the file before and after.
    // They run from the present state to the backup, so more records in the backup read as added.
    EXPECT_EQ(r.out, DiffOut(c.now, c.backup, kind.c_str()));
    EXPECT_EQ(backup::Numbers(c.file), (std::vector<int>{1, 2}));
    EXPECT_EQ(ReadFile(backup::NameOf(c.file, 2)), c.now);
    // And undone: backup 2 back in place, the restored state backed up.
    r = Dat({"restore", c.file, "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(c.file), c.now);
    EXPECT_EQ(ReadFile(backup::NameOf(c.file, 3)), c.backup);
  });
}

TEST(DatRestore, ABackupLikeTheFileChangesNothing) {
  TempBoard board(false);
  testing_support::ScopedEnv env("VANTREL_BACKUPS", nullptr);
  WriteFile("protocol.dat", Records(3));
  WriteFile("protocol.dat.~4~", Records(3));
  struct stat before {}, after {};
  // The modification time is compared to the nanosecond: had the file been rewritten with the same
  // bytes, the contents alone would not show it. The list of backups must not grow either.
  ASSERT_EQ(stat("protocol.dat", &before), 0);
  Result r = Dat({"restore", "protocol.dat", "4"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  ASSERT_EQ(stat("protocol.dat", &after), 0);
  EXPECT_TRUE(after.st_mtim.tv_sec == before.st_mtim.tv_sec && after.st_mtim.tv_nsec == before.st_mtim.tv_nsec)
      << "written";
  EXPECT_EQ(backup::Numbers("protocol.dat"), std::vector<int>{4});
}

TEST(DatRestore, AMissingFileIsCreatedFromTheBackup) {
  TempBoard board(false);
  testing_support::ScopedEnv env("VANTREL_BACKUPS", nullptr);
  WriteFile("protocol.dat.~3~", Records(2));
  Result r = Dat({"restore", "protocol.dat"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile("protocol.dat"), Records(2));
  // With no file in place, the comparison starts from an empty one, so every record of the backup
  // is reported as added.
  EXPECT_EQ(r.out, "protocol 1: added (name \"Proto 1\")\nprotocol 2: added (name \"Proto 2\")\n");
}

TEST(DatRestore, RefusalsChangeNothing) {
  TempBoard board(false);
  testing_support::ScopedEnv env("VANTREL_BACKUPS", nullptr);
  shfile::LockWaitMs = 100;
  WriteFile("levels.dat", SampleLevels());
  WriteFile("protocol.dat", Records(3));
  WriteFile("protocol.dat.~2~", Records(1));
  // A directory that is named like a backup. Its number counts among the backups, but a restore
  // from it has to be refused.
  ASSERT_EQ(mkdir("protocol.dat.~5~", 0755), 0);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  // Two kinds of refusal differ in status. A bad or missing backup number gives 1, while a wrong
  // command line gives 2 with a hint at the help; -2 belongs to the second kind because the
  // leading dash makes it an option.
  const std::vector<Case> cases = {
      {{"restore", "levels.dat"}, 1, "vantrel-dat: levels.dat has no backups\n"},
      {{"restore", "protocol.dat", "3"}, 1, "vantrel-dat: there is no backup protocol.dat.~3~\n"},
      {{"restore", "protocol.dat", "x"}, 1, "vantrel-dat: 'x' is no backup number\n"},
      {{"restore", "protocol.dat", "0"}, 1, "vantrel-dat: '0' is no backup number\n"},
      {{"restore", "protocol.dat", "-2"}, 2, "vantrel-dat: unknown option '-2'\nTry 'vantrel-dat --help'.\n"},
      {{"restore", "protocol.dat", "5"}, 1, "vantrel-dat: protocol.dat.~5~: not a regular file; nothing changed\n"},
      {{"restore"}, 2, "vantrel-dat: restore takes one file and an optional backup number\nTry 'vantrel-dat --help'.\n"},
      {{"restore", "protocol.dat", "2", "3"}, 2,
       "vantrel-dat: restore takes one file and an optional backup number\nTry 'vantrel-dat --help'.\n"},
      {{"backups"}, 2, "vantrel-dat: backups takes one file\nTry 'vantrel-dat --help'.\n"},
      {{"restore", "protocol.dat", "--dry-run"}, 2,
       "vantrel-dat: --dry-run does not go with restore\nTry 'vantrel-dat --help'.\n"},
  };
  testing_support::ForEachCase(cases, [](const Case& c) {
    Result r = Dat(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  });
  // Another program's lock, and a backup of the file that cannot be made.
  int other = open("protocol.dat", O_RDWR);
  ASSERT_GE(other, 0);
  ASSERT_EQ(shfile::LockFile(other, shfile::LockKind::Write), shfile::kOk);
  Result r = Dat({"restore", "protocol.dat", "2"});
  EXPECT_EQ(r.err, "vantrel-dat: protocol.dat: locked by another program; try again; nothing changed\n");
  shfile::UnlockFile(other);
  close(other);
  // Makes a write fail as on a full disk. The message shows that the failure hit the backup, which
  // has to exist before the file is touched, so protocol.dat still holds its three records. The
  // numbers at the end show that no half-made backup was left.
  faults::Arm({faults::Call::Write, faults::Kind::Fail, ENOSPC}, 1);
  r = Dat({"restore", "protocol.dat", "2"});
  faults::Clear();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vantrel-dat: protocol.dat: cannot back up protocol.dat: No space left on device; nothing changed\n");
  EXPECT_EQ(ReadFile("protocol.dat"), Records(3));
  EXPECT_EQ(backup::Numbers("protocol.dat"), (std::vector<int>{2, 5}));
}

// Sets both the access and the modification time to a whole second, so that the times printed by
// the list can be given as fixed text.
void SetTime(const std::string& path, time_t t) {
  const struct timespec times[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(DatBackups, ListsEachWithItsTimeAndWhatARestoreWouldChange) {
  TempBoard board(false);
  testing_support::ScopedEnv tz("TZ", "UTC");
  // A change of TZ reaches the C library's time functions for certain after tzset. Without it, the
  // times could be printed in the zone that was in effect before.
  tzset();
  Bytes stale = Records(3);
  reinterpret_cast<TProtRec*>(stale.data())->pad43 = 0x43;
  WriteFile("protocol.dat", Records(3));
  // Backup 4 has the same fields and one other padding byte, which the list must tell apart from
  // an exact copy. Backup 12 checks that numbers are sorted as numbers, since as text it would
  // follow 1, and that an escape character in a name is printed in readable form.
  const std::vector<std::pair<int, Bytes>> backups = {
      {1, Records(3)}, {2, Records(3, "Old", 1)}, {3, Records(2)}, {4, stale}, {12, Records(3, "A\x1b[2J", 0)}};
  time_t t = 1767322800;  // 2026-01-02 03:00:00 UTC
  for (const auto& [n, bytes] : backups) {
    WriteFile(backup::NameOf("protocol.dat", n), bytes);
    // The distance of 61 seconds per number makes each time recognisable: backup 1 is at 03:01:01
    // and backup 12, 732 seconds on, at 03:12:12.
    ASSERT_NO_FATAL_FAILURE(SetTime(backup::NameOf("protocol.dat", n), t + n * 61));
  }
  ASSERT_EQ(mkdir("protocol.dat.~13~", 0755), 0);
  Result r = Dat({"backups", "protocol.dat"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "1  2026-01-02 03:01:01  1272 bytes  the same as the file\n"
            "2  2026-01-02 03:02:02  1272 bytes  1 change: protocol 2 name: \"Proto 2\" -> \"Old\"\n"
            "3  2026-01-02 03:03:03  848 bytes  1 change: protocol 3: removed (name \"Proto 3\")\n"
            "4  2026-01-02 03:04:04  1272 bytes  the same fields as the file, other bytes\n"
            "12  2026-01-02 03:12:12  1272 bytes  1 change: protocol 1 name: \"Proto 1\" -> \"A\\u001B[2J\"\n"
            "13  cannot read it: not a regular file\n");
  // Without backups: nothing; without the file: compared with an empty one.
  r = Dat({"backups", "levels.dat"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  // The file is moved away and its backups stay. The list then shows what a restore would bring
  // back, and with more than one change it gives the count and just the first line.
  ASSERT_EQ(rename("protocol.dat", "gone"), 0);
  r = Dat({"backups", "protocol.dat"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("1  2026-01-02 03:01:01  1272 bytes  3 changes, the first: protocol 1: added (name \"Proto 1\")\n"),
            std::string::npos)
      << r.out;
}

}  // namespace

// ---- the built program ----------------------------------------------------------

namespace {

// Runs a shell script in the current directory with the built vantrel-dat
// first on PATH; its exit status, and what it wrote to both outputs.
Result Shell(const std::string& script) {
  // Writes the script to a file, which avoids a further level of quoting. Both outputs go to one
  // file in the order they were written and come back in `out`; `err` stays empty, and a script
  // killed by a signal gives the status -1.
  WriteText("script.sh", "PATH='" + std::string(VANTREL_BIN_DIR) + "':\"$PATH\"\n" + script);
  int status = std::system("sh script.sh > script.out 2>&1");
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText("script.out"), ""};
}

TEST(DatProgram, TheReadmesExamplesWork) {
  TempBoard board(true);
  WriteFile("data/levels.dat", SampleLevels());
  WriteFile("data/protocol.dat", SampleProtocols());
  ASSERT_EQ(mkdir("board2", 0755), 0);
  ASSERT_EQ(mkdir("board2/data", 0755), 0);
  // Exit status 9 marks an import that failed; otherwise the status is that of the last diff, 0
  // for equal files. wc prints its count when its input ends, which is why the dry run's summary
  // stands before the 41, the number of levels from 10 to 50.
  Result r = Shell(
      "for k in $(seq 10 50); do\n"
      "  printf '[[level]]\\nnumber = %d\\nmax_dls = 25\\n\\n' \"$k\"\n"
      "done > raise.toml\n"
      "vantrel-dat import raise.toml data/levels.dat --dry-run | wc -l\n"
      "vantrel-dat import raise.toml data/levels.dat > /dev/null || exit 9\n"
      "vantrel-dat export data/protocol.dat | vantrel-dat import - board2/data/protocol.dat > /dev/null || exit 9\n"
      "vantrel-dat diff data/protocol.dat board2/data/protocol.dat\n");
  EXPECT_EQ(r.status, 0) << r.out;
  // levels 10 to 50: 41 lines, nothing else; the summaries on the standard error
  EXPECT_EQ(r.out,
            "vantrel-dat: 41 fields changed in 41 records, 0 removed, 0 added (dry run: nothing was written)\n41\n"
            "vantrel-dat: 41 fields changed in 41 records, 0 removed, 0 added\n"
            "vantrel-dat: 0 fields changed in 0 records, 0 removed, 5 added\n");
  Bytes want = SampleLevels();
  for (int k = 10; k <= 50; ++k) reinterpret_cast<TLevelRec*>(want.data() + (k - 1) * 88)->MaxDLs.Set(25);
  EXPECT_EQ(ReadFile("data/levels.dat"), want);
  EXPECT_EQ(ReadFile("board2/data/protocol.dat"), SampleProtocols());
}

// The README's git set-up: hunk headers name the level or the protocol.
TEST(DatProgram, GitHunkHeadersNameTheRecord) {
  if (std::system("git --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "git is not installed";
  TempBoard board(true);
  WriteFile("data/levels.dat", SampleLevels());
  WriteFile("data/protocol.dat", SampleProtocols());
  // The two GIT_CONFIG variables keep the settings of the machine and its user out. The imports
  // drop their summaries and print their change lines, which make up the first half of the
  // expected output. The last command strips the positions from the hunk headers and leaves the
  // record's name.
  Result r = Shell(
      "export GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1\n"
      "mkdir conf && git -C conf init -q || exit 9\n"
      "printf '*.toml diff=vantrel-dat\\n' > conf/.gitattributes\n"
      "git -C conf config diff.vantrel-dat.xfuncname '^(number = [0-9]+|name = .*)$'\n"
      "vantrel-dat export data/levels.dat -o conf/levels.toml\n"
      "vantrel-dat export data/protocol.dat -o conf/protocol.toml\n"
      "git -C conf add . && git -C conf -c user.name=op -c user.email=op@board commit -qm first || exit 9\n"
      "sed -i '/^number = 100$/,/^max_dls/s/^max_dls = .*/max_dls = 7/' conf/levels.toml\n"
      "sed -i 's/^download_codes = \\[\"X\", /download_codes = [\"W\", /' conf/protocol.toml\n"
      "vantrel-dat import conf/levels.toml data/levels.dat 2> /dev/null\n"
      "vantrel-dat import conf/protocol.toml data/protocol.dat 2> /dev/null\n"
      "git -C conf diff | grep '^@@' | sed 's/^@@ [^@]* @@ //'\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out,
            "level 100 max_dls: 200 -> 7\n"
            "protocol 2 download_codes: [\"X\", \"x\", \"\", \"\", \"\", \"\"] -> [\"W\", \"x\", \"\", \"\", \"\", \"\"]\n"
            "number = 100\n"
            "name = \"(CEXYZ) XModem\"\n");
}

// The built program: an import, its backup listed, the import taken back by
// a restore, and the restore taken back in turn.
TEST(DatProgram, ARestoreUndoesAnImportAndIsUndoneItself) {
  TempBoard board(false);
  testing_support::ScopedEnv env("VANTREL_BACKUPS", nullptr);
  WriteFile("levels.dat", SampleLevels());
  WriteText("in.toml", "[[level]]\nnumber = 7\nmax_dls = 3\n");
  // cut drops the backup's number, date and time, as the time depends on when the test runs; a
  // leading blank remains. Backup 1 is the file before the import, 2 the imported state saved by
  // the first restore, and 3 the restored state saved by the second, so the file must differ from
  // 3 at the end.
  Result r = Shell(
      "vantrel-dat import in.toml levels.dat > /dev/null 2>&1 || exit 9\n"
      "vantrel-dat backups levels.dat | cut -d' ' -f5-\n"
      "vantrel-dat restore levels.dat; echo \"status $?\"\n"
      "cmp -s levels.dat levels.dat.~1~ && echo restored\n"
      "vantrel-dat restore levels.dat 2 > /dev/null; cmp -s levels.dat levels.dat.~3~ || echo undone\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out,
            " 22440 bytes  1 change: level 7 max_dls: 3 -> 0\n"
            "level 7 max_dls: 3 -> 0\nstatus 0\nrestored\nundone\n");
  // After both restores the import's value is back: level 7 starts at 6 * 88 = 528 and holds 3 in
  // place of 0.
  Bytes want = SampleLevels();
  reinterpret_cast<TLevelRec*>(want.data() + 6 * 88)->MaxDLs.Set(3);
  EXPECT_EQ(ReadFile("levels.dat"), want);
}

TEST(DatProgram, ExitStatusesOfTheBuiltProgram) {
  TempBoard board(false);
  WriteFile("levels.dat", SampleLevels());
  WriteText("bad.toml", "[[level]]\nnumber = 300\n");
  // Each status is printed by an echo, so the script itself ends with 0 and its own status says
  // nothing. The three runs give 0 for success, 1 for a text with errors and 2 for a wrong command
  // line.
  Result r = Shell(
      "vantrel-dat --version; echo \"status $?\"\n"
      "vantrel-dat import bad.toml levels.dat; echo \"status $?\"\n"
      "vantrel-dat import bad.toml; echo \"status $?\"\n");
  EXPECT_EQ(r.out, std::string("vantrel-dat (vantrel-console-tools) ") + VANTREL_VERSION +
                       "\nstatus 0\n"
                       "bad.toml:2:10: level number = 300 is out of range 1 to 255\n"
                       "vantrel-dat: 1 error in bad.toml; levels.dat was not changed\nstatus 1\n"
                       "vantrel-dat: import takes two files\nTry 'vantrel-dat --help'.\nstatus 2\n");
}

}  // namespace
