// SPDX-License-Identifier: MIT
// vantrel-dat on real files in a temporary directory: round trips, import
// errors with their positions, one-field changes, the protocol list and the
// short or long levels.dat, diff, usage errors, and the file safety (locks,
// the change check, odd files, a normal user).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "level-editor/program.h"
#include "level_fixture.h"
#include "protocol-editor/program.h"
#include "shared/shfile.h"
#include "support/board.h"
#include "vantrel-dat/vdat.h"

namespace {

using protedit::TProtRec;
using testing_support::Bytes;
using testing_support::ReadFile;
using testing_support::ReadText;
using testing_support::TempBoard;
using testing_support::WriteFile;
using testing_support::WriteText;

struct Result {
  int status;
  std::string out, err;
};

std::string Slurp(std::FILE* f) {
  std::string s;
  std::rewind(f);
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  std::fclose(f);
  return s;
}

Result Dat(const std::vector<std::string>& args) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  int status = vdat::Run(args, out, err);
  return {status, Slurp(out), Slurp(err)};
}

template <int N>
void Stale(Str<N>& s, uint8_t fill) {
  for (int i = s.Length(); i < N; ++i) s.chars[i] = fill;
}

Bytes SampleProtocols() {
  protedit::WriteSampleFile("sample-protocol.dat");
  return ReadFile("sample-protocol.dat");
}

Bytes SampleLevels() {
  leveledit::WriteSampleFile("sample-levels.dat");
  return ReadFile("sample-levels.dat");
}

// The sample records with old characters after every text and non-zero
// padding and reserved bytes.
Bytes StaleProtocols() {
  Bytes b = SampleProtocols();
  for (size_t at = 0; at + 424 <= b.size(); at += 424) {
    auto* r = reinterpret_cast<TProtRec*>(b.data() + at);
    Stale(r->Name, '~');
    Stale(r->UploadLine, 0xB1);
    Stale(r->DownloadLine, 'd');
    Stale(r->LogFile, 0);
    for (auto& c : r->UploadCodes) Stale(c, 'u');
    for (auto& c : r->DownloadCodes) Stale(c, 0xFE);
    r->pad43 = 0x43, r->pad125 = 0x7D, r->pad207 = 0xCF, r->pad341 = 0x55, r->pad423 = 0xA7;
  }
  return b;
}

Bytes StaleLevels() {
  Bytes b = SampleLevels();
  for (size_t at = 0; at < b.size(); at += 88) {
    auto* r = reinterpret_cast<TLevelRec*>(b.data() + at);
    Stale(r->Description, '#');
    Stale(r->UserNote, 0xDB);
    Stale(r->StartMenu, 'm');
    r->Reserved[0] = 0xA5, r->Reserved[1] = static_cast<uint8_t>(at);
  }
  return b;
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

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
    if (inner.find('\\') == std::string::npos) {
      ASSERT_TRUE(vdat::ToCp437(inner, back, &bad));
      EXPECT_EQ(back, c.bytes);
    }
  }
  // Every byte through a whole export and import.
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  for (size_t at = 0; at < all.size(); at += 30) {
    std::string piece = all.substr(at, 30);
    std::vector<vdat::Entry> entries;
    auto errors = vdat::ParseText(vdat::Kind::Level, "[[level]]\nnumber = 1\ndescription = " + vdat::Quote(piece), "t",
                                  entries);
    ASSERT_TRUE(errors.empty()) << errors[0].message;
    EXPECT_EQ(entries[0].values[0]->text, piece);
  }
}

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
  const char* file;
  Bytes bytes;
};

TEST(DatRoundTrip, ExportThenImportIntoACopyGivesTheSameBytes) {
  TempBoard board(false);
  MakeDirs();
  const Bytes levels = SampleLevels();
  const RoundTrip cases[] = {
      {"sample protocols", "protocol.dat", SampleProtocols()},
      {"sample levels", "levels.dat", SampleLevels()},
      {"stale bytes and padding, protocols", "protocol.dat", StaleProtocols()},
      {"stale bytes and reserved bytes, levels", "levels.dat", StaleLevels()},
      {"300 records and a partial tail", "protocol.dat", levelfix::Pattern(300 * 424 + 123, 7)},
      {"empty protocol.dat", "protocol.dat", {}},
      {"levels.dat of 10 records", "levels.dat", Bytes(levels.begin(), levels.begin() + 880)},
      {"levels.dat of 10 records and part of one", "levels.dat", levelfix::Pattern(880 + 40, 3)},
      {"levels.dat of 22,590 bytes", "levels.dat", levelfix::Pattern(22590, 5)},
  };
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string a = std::string("a/") + c.file, b = std::string("b/") + c.file, z = std::string("c/") + c.file;
    WriteFile(a, c.bytes);
    WriteFile(b, c.bytes);
    Result e = Dat({"export", a, "-o", "a.toml"});
    ASSERT_EQ(e.status, 0) << e.err;
    Result i = Dat({"import", "a.toml", b});
    ASSERT_EQ(i.status, 0) << i.err;
    EXPECT_EQ(i.out, "");  // no field differs
    EXPECT_EQ(ReadFile(b), c.bytes);
    // The values also survive a way through other bytes: into a zero-filled
    // file of the same size, and out again.
    WriteFile(z, Bytes(c.bytes.size(), 0));
    ASSERT_EQ(Dat({"import", "a.toml", z}).status, 0);
    ASSERT_EQ(Dat({"export", z, "-o", "c.toml"}).status, 0);
    EXPECT_EQ(Body(ReadText("c.toml")), Body(ReadText("a.toml")));
  }
}

TEST(DatExport, HeaderNamesTheFileTheCountAndTheVersion) {
  TempBoard board(false);
  WriteFile("levels.dat", SampleLevels());
  Result r = Dat({"export", "levels.dat"});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
            std::string("# levels.dat: 255 level records, written by vantrel-dat ") + VANTREL_VERSION);
  EXPECT_NE(r.out.find("\n[[level]]\nnumber = 255\ndescription = \"Sysop\"\nuser_note = \"The system operator\"\n"
                       "daily_time = 1440\ncall_time = 1440\nmax_calls = 255\nmax_bank_daily = 255\nmax_bank = 255\n"
                       "start_menu = \"SYSOP\"\nfile_points = 65535\nmax_dls = 65535\nmax_dl_kb = 65535\n"
                       "file_ratio = 0\npost_ratio = 0\n"),
            std::string::npos);
  EXPECT_EQ(r.err, "");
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
}

TEST(DatExport, AFileOfTheWrongSizeIsExportedWithAWarning) {
  TempBoard board(false);
  MakeDirs();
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
  MakeDirs();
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
      {"levels.dat", "[[level]]\nnumber = 4\nmax_dl = 3\n", "3:1: level 4: unknown key 'max_dl'"},
      {"levels.dat", "[[level]]\nnumber = 4\nmax_dls = \"25\"\n", "3:11: level 4 max_dls must be an integer, not a string"},
      {"levels.dat", "[[level]]\nnumber = 4\nmax_dls = 2.5\n",
       "3:11: level 4 max_dls must be an integer, not a floating-point number"},
      {"levels.dat", "[[level]]\nnumber = 4\nstart_menu = 7\n", "3:14: level 4 start_menu must be a string, not an integer"},
      {"levels.dat", "[level]\nnumber = 4\n", "1:1: level must be an array of tables ([[level]]), not a table"},
      {"levels.dat", kProtocol,
       "1:3: unknown key 'protocol': this text is for levels.dat, which holds only [[level]] tables"},
      {"levels.dat", "[[level]\nnumber = 1\n", "1:9: Error while parsing table header: expected ']', saw '\\n'"},
      {"levels.dat", "[[level]]\nnumber = 1\ndescription = \"a\n",
       "3:17: Error while parsing string: unescaped control characters other than TAB (U+0009) are explicitly "
       "prohibited"},
      // Characters toml++ 3.3 must not test for blanks (it is given them in
      // other places), in the places where it does.
      {"levels.dat", "[[level]]\nnumber = 1\ndescription = é\n",
       "3:15: Error while parsing value: could not determine value type"},
      {"levels.dat", "[[level]]\nnumber = 1\ndescription = \"x\" é\n",
       "3:19: Error while parsing key-value pair: expected a comment or whitespace, saw 'é'"},
      {"levels.dat", "[[level]]\nnumber = 1\ndescription = \"\"\"\\Ω\"\"\"\n",
       "3:19: Error while parsing string: unknown escape sequence '\\Ω'"},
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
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
  }
}

TEST(DatImport, CommentsAndEveryKindOfStringMayHoldAnyCharacter) {
  TempBoard board(false);
  WriteFile("levels.dat", SampleLevels());
  WriteText("in.toml",
            "# Stufe für Gäste ╔═╗\n[[level]]  # ü\nnumber = 2\ndescription = \"\"\"╔═\n╗\\\n   éx\"\"\"\n"
            "user_note = 'ü'\nstart_menu = '''é'''\n");
  Result r = Dat({"import", "in.toml", "levels.dat"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Bytes now = ReadFile("levels.dat");
  const auto* level2 = reinterpret_cast<const TLevelRec*>(now.data() + 88);
  EXPECT_EQ(level2->Description.Get(), "\xC9\xCD\n\xBB\x82x");
  EXPECT_EQ(level2->UserNote.Get(), "\x81");
  EXPECT_EQ(level2->StartMenu.Get(), "\x82");
}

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
      {"protocol.dat", 1, "\"good\"", "\"bad\"", "protocol 1 codes_mean: \"good\" -> \"bad\"",
       [](uint8_t* r) { reinterpret_cast<TProtRec*>(r)->CodesMean = 0; }},
      {"protocol.dat", 3, "key = \"1\"", "key = \"\\u0000\"", "protocol 3 key: \"1\" -> \"\\u0000\"",
       [](uint8_t* r) { reinterpret_cast<TProtRec*>(r)->Key = 0; }},
      {"protocol.dat", 3, "extra = 3", "extra = 200", "protocol 3 extra: 3 -> 200",
       [](uint8_t* r) { reinterpret_cast<TProtRec*>(r)->Extra = 200; }},
  };
  TempBoard board(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const bool level = std::string(c.file) == "levels.dat";
    const Bytes before = level ? StaleLevels() : StaleProtocols();
    WriteFile(c.file, before);
    ASSERT_EQ(Dat({"export", c.file, "-o", "out.toml"}).status, 0);
    WriteText("in.toml", Edited(ReadText("out.toml"), level ? "level" : "protocol", c.record, c.from, c.to));
    Result dry = Dat({"import", "in.toml", c.file, "--dry-run"});
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(dry.out, std::string(c.line) + "\n");
    EXPECT_EQ(ReadFile(c.file), before);
    Result r = Dat({"import", "in.toml", c.file});
    EXPECT_EQ(r.status, 0) << r.err;
    Bytes want = before;
    c.edit(want.data() + (c.record - 1) * (level ? 88 : 424));
    EXPECT_EQ(ReadFile(c.file), want);
    EXPECT_EQ(Dat({"diff", c.file, c.file}).out, "");
  }
}

// ---- the protocol list, the levels a text leaves out --------------------

TEST(DatImport, ProtocolsAreTheTextsListAndUnchangedRecordsKeepTheirBytesWhereverTheyMove) {
  TempBoard board(false);
  const Bytes stale = StaleProtocols();
  const Bytes tail(50, 0xEE);
  auto rec = [&](int n) { return Bytes(stale.begin() + (n - 1) * 424, stale.begin() + n * 424); };
  WriteFile("protocol.dat", Concat(stale, tail));
  ASSERT_EQ(Dat({"export", "protocol.dat", "-o", "out.toml"}).status, 0);
  std::string text = ReadText("out.toml");
  std::vector<std::string> tables;  // "[[protocol]]..." of records 1 to 5
  for (size_t at = text.find("[[protocol]]"); at != std::string::npos;) {
    size_t next = text.find("[[protocol]]", at + 1);
    tables.push_back(text.substr(at, next == std::string::npos ? std::string::npos : next - at));
    at = next;
  }
  ASSERT_EQ(tables.size(), 5u);

  // Records 5 and 2, in that order: the file shrinks, the tail stays last.
  WriteText("in.toml", tables[4] + tables[1]);
  Result r = Dat({"import", "in.toml", "protocol.dat"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile("protocol.dat"), Concat(Concat(rec(5), rec(2)), tail));
  EXPECT_NE(r.out.find("protocol 3: removed (name \"(CEXYZ) XModem-1K\")"), std::string::npos);

  // A new record in front of them: the other two move up whole.
  WriteText("in.toml", kProtocol + tables[4] + tables[1]);
  r = Dat({"import", "in.toml", "protocol.dat", "--dry-run"});
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "protocol 1 name: \"(CEXYZ) YModem-G\" -> \"Z\"");
  EXPECT_NE(r.out.find("protocol 3: added (name \"(CEXYZ) XModem\")"), std::string::npos);
  ASSERT_EQ(Dat({"import", "in.toml", "protocol.dat"}).status, 0);
  Bytes now = ReadFile("protocol.dat");
  ASSERT_EQ(now.size(), 3 * 424 + tail.size());
  EXPECT_EQ(Bytes(now.begin() + 424, now.end()), Concat(Concat(rec(5), rec(2)), tail));
  const auto* first = reinterpret_cast<const TProtRec*>(now.data());
  EXPECT_EQ(first->Name.Get(), "Z");
  EXPECT_EQ(first->Extra, 3);
  EXPECT_EQ(first->UploadCodes[1].Get(), "z");

  // An empty text empties the list; the partial record is all that is left.
  WriteText("in.toml", "# nothing\n");
  ASSERT_EQ(Dat({"import", "in.toml", "protocol.dat"}).status, 0);
  EXPECT_EQ(ReadFile("protocol.dat"), tail);
}

TEST(DatImport, LevelsTheTextLeavesOutStayAsTheyAre) {
  TempBoard board(false);
  MakeDirs();
  const Bytes sample = StaleLevels();
  struct Case {
    const char* what;
    Bytes file;
    std::string text;
    Bytes want;
  };
  auto with = [](Bytes b, size_t size, int level, uint16_t maxDLs) {
    b.resize(size, 0);
    reinterpret_cast<TLevelRec*>(b.data() + (level - 1) * 88)->MaxDLs.Set(maxDLs);
    return b;
  };
  const Bytes ten(sample.begin(), sample.begin() + 880);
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile("a/levels.dat", c.file);
    WriteText("in.toml", c.text);
    Result r = Dat({"import", "in.toml", "a/levels.dat"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile("a/levels.dat"), c.want);
  }
}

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
  EXPECT_EQ(ReadFile("levels.dat").size(), 3u * 88);
}

TEST(DatImport, TextFromStandardInput) {
  TempBoard board(false);
  WriteFile("levels.dat", SampleLevels());
  WriteText("in.toml", "[[level]]\nnumber = 2\nmax_calls = 9\n");
  ASSERT_NE(std::freopen("in.toml", "r", stdin), nullptr);
  Result r = Dat({"import", "-", "levels.dat"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "level 2 max_calls: 0 -> 9\n");
}

// ---- diff ---------------------------------------------------------------------

TEST(DatDiff, ListsTheChangedFieldsOfTwoFilesOfOneKind) {
  TempBoard board(false);
  MakeDirs();
  Bytes p = SampleProtocols();
  WriteFile("a/protocol.dat", p);
  reinterpret_cast<TProtRec*>(p.data() + 424)->Name.Set("Renamed");
  Bytes extra(424, 0);
  reinterpret_cast<TProtRec*>(extra.data())->Name.Set("New");
  WriteFile("b/protocol.dat", Concat(p, extra));
  Result r = Dat({"diff", "a/protocol.dat", "b/protocol.dat"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "protocol 2 name: \"(CEXYZ) XModem\" -> \"Renamed\"\nprotocol 6: added (name \"New\")\n");
  EXPECT_EQ(Dat({"diff", "b/protocol.dat", "a/protocol.dat"}).out,
            "protocol 2 name: \"Renamed\" -> \"(CEXYZ) XModem\"\nprotocol 6: removed (name \"New\")\n");

  // Levels a short file does not hold count as zeros; --kind for other names.
  Bytes l = SampleLevels();
  WriteFile("a/levels.dat", l);
  WriteFile("b/old.bin", Bytes(l.begin(), l.begin() + 88 * 100));
  EXPECT_EQ(Dat({"diff", "b/old.bin", "a/levels.dat", "--kind", "level"}).out,
            "level 255 description: \"\" -> \"Sysop\"\n"
            "level 255 user_note: \"\" -> \"The system operator\"\n"
            "level 255 daily_time: 0 -> 1440\nlevel 255 call_time: 0 -> 1440\nlevel 255 max_calls: 0 -> 255\n"
            "level 255 max_bank_daily: 0 -> 255\nlevel 255 max_bank: 0 -> 255\n"
            "level 255 start_menu: \"\" -> \"SYSOP\"\nlevel 255 file_points: 0 -> 65535\n"
            "level 255 max_dls: 0 -> 65535\nlevel 255 max_dl_kb: 0 -> 65535\n");
}

// ---- the command line --------------------------------------------------------

TEST(DatUsage, UsageErrorsGiveStatus2AndTouchNothing) {
  TempBoard board(false);
  MakeDirs();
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
}

TEST(DatUsage, HelpAndVersionCreateNothing) {
  TempBoard board(false);
  Result h = Dat({"--help"});
  EXPECT_EQ(h.status, 0);
  EXPECT_EQ(h.out.substr(0, 24), "Usage: vantrel-dat expor");
  Result v = Dat({"import", "--version"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, std::string("vantrel-dat ") + VANTREL_VERSION + "\n");
  EXPECT_EQ(std::system("test -z \"$(ls -A)\""), 0);
}

TEST(DatUsage, TheFileChosenForTheKindIsTakenByNameInAnyCaseOrByKind) {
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
  WriteFile("protocol.dat", SampleProtocols());
  r = Dat({"export", "protocol.dat", "-o", "/dev/full"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vantrel-dat: /dev/full: No space left on device\n");
}

TEST(DatFiles, AnImportWaitsForTheEditorsLockAndThenGivesUp) {
  TempBoard board(false);
  WriteFile("levels.dat", SampleLevels());
  WriteText("in.toml", "[[level]]\nnumber = 1\nmax_dls = 1\n");
  int other = open("levels.dat", O_RDWR);  // another program's open, holding a write lock
  ASSERT_GE(other, 0);
  ASSERT_EQ(shfile::LockFile(other, shfile::LockKind::Write), shfile::kOk);
  shfile::LockWaitMs = 200;
  for (const char* dry : {"", "--dry-run"}) {
    std::vector<std::string> args = {"import", "in.toml", "levels.dat"};
    if (*dry) args.push_back(dry);
    Result r = Dat(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vantrel-dat: levels.dat: locked by another program; try again; nothing changed\n");
  }
  EXPECT_EQ(Dat({"export", "levels.dat"}).status, 1);
  EXPECT_EQ(ReadFile("levels.dat"), SampleLevels());
  shfile::UnlockFile(other);
  EXPECT_EQ(Dat({"import", "in.toml", "levels.dat"}).status, 0);
  close(other);
}

// Another program (one that takes no lock) writes the file, or renames
// another file over it, while the import reads it. With a coarse clock the
// write may leave the file's state (size, modification time) as it was:
// then fstat keeps reporting the state it saw first.
enum class Other { Writes, WritesInTheSameTick, Replaces };
std::string gPath;
Other gOther = Other::Writes;
int gReads = 0;
struct stat gFirst;
bool gHaveFirst = false;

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
    replacement[10] = 'X';
    WriteFile("other.dat", replacement);
    Bytes theirs = SampleLevels();
    theirs[0] = 5;
    const shfile::SysOps real = shfile::Sys;
    shfile::Sys.read = ReadWhileAnotherWrites;
    if (other == Other::WritesInTheSameTick) shfile::Sys.fstat = StatOfTheSameTick;
    Result r = Dat({"import", "in.toml", "levels.dat"});
    shfile::Sys = real;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");  // no change lines: nothing was changed
    EXPECT_EQ(r.err, std::string("vantrel-dat: levels.dat: it was ") +
                         (other == Other::Replaces ? "replaced or removed" : "changed") +
                         " by another program during the import; nothing changed\n");
    EXPECT_EQ(ReadFile("levels.dat"), other == Other::Replaces ? replacement : theirs);
  }
}

struct NobodyRun {
  const char* in;
  const char* dat;
};

void ImportAsNobody(void* arg) {
  const auto* run = static_cast<const NobodyRun*>(arg);
  _exit(Dat({"import", run->in, run->dat}).status);
}

TEST(DatFiles, AsANormalUserAnImportChangesOnlyAFileItMayWrite) {
  TempBoard board(false);
  ASSERT_EQ(chmod(board.Dir().c_str(), 0777), 0);
  MakeDirs();
  WriteFile("a/levels.dat", SampleLevels());
  WriteFile("b/levels.dat", SampleLevels());
  ASSERT_EQ(chmod("a/levels.dat", 0644), 0);
  ASSERT_EQ(chmod("b/levels.dat", 0666), 0);
  WriteText("in.toml", "[[level]]\nnumber = 1\nmax_dls = 4\n");
  shfile::Tries = 2;
  NobodyRun refused{"in.toml", "a/levels.dat"}, allowed{"in.toml", "b/levels.dat"};
  if (geteuid() == 0) {
    EXPECT_EQ(testing_support::RunAsNobody(ImportAsNobody, &refused), 1);
  }
  EXPECT_EQ(ReadFile("a/levels.dat"), SampleLevels());
  EXPECT_EQ(testing_support::RunAsNobody(ImportAsNobody, &allowed), 0);
  Bytes want = SampleLevels();
  reinterpret_cast<TLevelRec*>(want.data())->MaxDLs.Set(4);
  EXPECT_EQ(ReadFile("b/levels.dat"), want);
}

}  // namespace

// ---- the built program ----------------------------------------------------------

namespace {

// Runs a shell script in the current directory with the built vantrel-dat
// first on PATH; its exit status, and what it wrote to both outputs.
Result Shell(const std::string& script) {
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
  Result r = Shell(
      "for k in $(seq 10 50); do\n"
      "  printf '[[level]]\\nnumber = %d\\nmax_dls = 25\\n\\n' \"$k\"\n"
      "done > raise.toml\n"
      "vantrel-dat import raise.toml data/levels.dat --dry-run | wc -l\n"
      "vantrel-dat import raise.toml data/levels.dat > /dev/null || exit 9\n"
      "vantrel-dat export data/protocol.dat | vantrel-dat import - board2/data/protocol.dat > /dev/null || exit 9\n"
      "vantrel-dat diff data/protocol.dat board2/data/protocol.dat\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "41\n");  // levels 10 to 50: 41 lines, nothing else
  Bytes want = SampleLevels();
  for (int k = 10; k <= 50; ++k) reinterpret_cast<TLevelRec*>(want.data() + (k - 1) * 88)->MaxDLs.Set(25);
  EXPECT_EQ(ReadFile("data/levels.dat"), want);
  EXPECT_EQ(ReadFile("board2/data/protocol.dat"), SampleProtocols());
}

TEST(DatProgram, ExitStatusesOfTheBuiltProgram) {
  TempBoard board(false);
  WriteFile("levels.dat", SampleLevels());
  WriteText("bad.toml", "[[level]]\nnumber = 300\n");
  Result r = Shell(
      "vantrel-dat --version; echo \"status $?\"\n"
      "vantrel-dat import bad.toml levels.dat; echo \"status $?\"\n"
      "vantrel-dat import bad.toml; echo \"status $?\"\n");
  EXPECT_EQ(r.out, std::string("vantrel-dat ") + VANTREL_VERSION +
                       "\nstatus 0\n"
                       "bad.toml:2:10: level number = 300 is out of range 1 to 255\n"
                       "vantrel-dat: 1 error in bad.toml; levels.dat was not changed\nstatus 1\n"
                       "vantrel-dat: import takes two files\nTry 'vantrel-dat --help'.\nstatus 2\n");
}

}  // namespace
