// SPDX-License-Identifier: MIT
// vantrel-dat import on real files in a temporary directory: errors with
// their positions, one-field changes, the protocol list and the levels a
// text leaves out, removals, a missing file, standard input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "level-editor/level_record.h"
#include "protocol-editor/program.h"
#include "support/cases.h"
#include "support/faults.h"
#include "support/level_fixture.h"
#include "support/vantrel_dat_samples.h"
#include "vantrel-dat/export.h"
#include "vantrel-dat/layout.h"
#include "vantrel-dat/toml.h"

namespace {

using namespace datrun;

// ---- import errors ------------------------------------------------------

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

// What a reading gave: the errors, the entries and the places, as text.
std::string Shown(const std::vector<vdat::Error>& errors, const std::vector<vdat::Entry>& entries,
                  const std::vector<vdat::Place>& places) {
  std::string out;
  for (const vdat::Error& e : errors)
    out += std::to_string(e.line) + ":" + std::to_string(e.column) + ": " + e.message + "\n";
  for (const vdat::Entry& e : entries)
    out += std::to_string(e.number) + " " + std::to_string(e.given) + " " +
           std::string(e.record.begin(), e.record.end()) + "\n";
  auto at = [](const vdat::Position& p) { return " " + std::to_string(p.line) + ":" + std::to_string(p.column); };
  for (const vdat::Place& p : places) {
    out += "at" + at(p.header);
    if (p.number) out += " number" + at(p.number->begin) + "-" + at(p.number->end);
    for (const auto& v : p.values) out += v ? at(v->begin) + "-" + at(v->end) : " -";
    out += "\n";
  }
  return out;
}

// A text is read table by table, each [[header]] line starting a piece of
// its own; a piece cut at a header line inside a string or an array does not
// read alone, and then the whole text is read at once. Each text, cut at such
// places, reads as it does whole: the same entries, or the same errors at
// the same line and column.
TEST(DatImport, ATextReadTableByTableReadsAsTheWholeText) {
  struct Case {
    const char* what;
    vdat::Kind kind;
    std::string text;
    std::string expect;  // the level numbers read, or the first error
  };
  using vdat::Kind;
  const std::string two = "[[level]]\nnumber = 1\n\n[[level]]\nnumber = 2\n";
  const std::string second = two.substr(22);
  const std::vector<Case> cases = {
      {"[[ inside a string", Kind::Level, "[[level]]\nnumber = 1\ndescription = \"a [[level]] b\"\n" + second, "1 2"},
      {"a multi-line string holding a header line", Kind::Level,
       "[[level]]\nnumber = 1\ndescription = \"\"\"\n[[level]]\nnumber = 3\"\"\"\n[[level]]\nnumber = 2\n", "1 2"},
      {"a literal one, then an error after it", Kind::Level,
       "[[level]]\nnumber = 1\ndescription = '''\n[[level]]\n'''\n\n[[level]]\nnumber = 300\n",
       "8:10: level number = 300 is out of range 1 to 255"},
      {"an array holding a header line", Kind::Level, "[[level]]\nnumber = 1\nx = [\n[[1]]\n]\n" + second,
       "3:1: level 1: unknown key 'x'"},
      {"comments and blank lines between tables", Kind::Level,
       "# top\n\n[[level]] # one\nnumber = 1\n# between\n\n  [[level]]\n\tnumber = 2 # two\n# end", "1 2"},
      {"line ends CR LF", Kind::Level, "[[level]]\r\nnumber = 1\r\n\r\n[[level]]\r\nnumber = 2\r\n", "1 2"},
      {"a number given twice, tables apart", Kind::Level, "[[level]]\nnumber = 4\n\n[[level]]\nnumber = 4\n",
       "5:10: level 4 is given twice (first at line 2)"},
      {"a sub-table of a level", Kind::Level, "[[level]]\nnumber = 1\n[level.extra]\nx = 1\n",
       "3:8: level 1: unknown key 'extra'"},
      {"a key before the first table", Kind::Level, "max_dls = 1\n" + two,
       "1:1: unknown key 'max_dls': this text is for levels.dat, which holds only [[level]] tables"},
      {"tables of the other kind", Kind::Level, two + "[[protocol]]\nname = \"x\"\n",
       "6:3: unknown key 'protocol': this text is for levels.dat, which holds only [[level]] tables"},
      {"a syntax error in the second table", Kind::Level, "[[level]]\nnumber = 1\n[[level]]\nnumber = = 2\n", "4:10"},
      {"an unterminated string at the end", Kind::Level, two + "[[level]]\nnumber = 3\ndescription = \"\"\"\nx\n",
       "9:3"},
      {"a character that is not taken, in the second table", Kind::Level, two + "description = \"\xEE\x80\x80\"\n",
       "6:16: character U+E000 is not taken"},
      {"two headers on one line", Kind::Level, "[[level]] [[level]]\nnumber = 1\n", "1:11"},
      {"a header broken after [[", Kind::Level, "[[level]]\nnumber = 1\n[[\nlevel]]\n",
       "3:3: Error while parsing key: expected bare key starting character"},
      {"a protocol table without a key", Kind::Protocol, "[[protocol]]\nname = \"a\"\n",
       "1:1: protocol 1: missing key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<vdat::Entry> pieces, whole;
    std::vector<vdat::Place> piecesAt, wholeAt;
    const auto errors = vdat::ParseText(c.kind, c.text, "t", pieces, &piecesAt);
    const auto wholeErrors = vdat::ParseWholeText(c.kind, c.text, "t", whole, &wholeAt);
    EXPECT_EQ(Shown(errors, pieces, piecesAt), Shown(wholeErrors, whole, wholeAt));
    std::string got;
    if (!errors.empty())
      got = std::to_string(errors[0].line) + ":" + std::to_string(errors[0].column) + ": " + errors[0].message;
    for (const vdat::Entry& e : pieces) got += (got.empty() ? "" : " ") + std::to_string(e.number);
    EXPECT_EQ(got.substr(0, c.expect.size()), c.expect) << got;
  }
}

// Most tables are read by a reader of the plain form that export writes,
// without toml++; a piece that holds anything else is left to toml++. At
// the border between the two, each text reads as toml++ reads it whole
// (the same errors, entries and places), and is read the way given: every
// table plain, some piece by toml++, or the whole text at once.
TEST(DatImport, TextsAtTheBorderOfThePlainFormReadAsTomlReadsThemWhole) {
  struct Case {
    const char* what;
    vdat::Kind kind;
    std::string text;
    const char* way;  // "plain", "toml" (a piece read by toml++) or "whole"
  };
  using vdat::Kind;
  const std::string level = "[[level]]\nnumber = 1\n";
  const std::string fields = "key = \"Z\"\nextra = 3\nupload = \"u\"\ndownload = \"d\"\nlog = \"\"\ncodes_mean = \"good\"\n";
  auto protocol = [&](const std::string& codes) {
    return "[[protocol]]\nname = \"P\"\n" + fields + "upload_codes = " + codes +
           "\ndownload_codes = [\"\", \"\", \"\", \"\", \"\", \"\"]\n";
  };
  std::string manyKeys = level;
  for (int i = 0; i < 70; ++i) manyKeys += "k" + std::to_string(i) + " = " + std::to_string(i) + "\n";
  const std::vector<Case> cases = {
      {"an export's first line and blank lines", Kind::Level, "# levels.dat: 2 level records\n\n" + level + "\n", "plain"},
      {"[[ inside a string", Kind::Level, level + "description = \"a\n[[level]] b\"\n", "whole"},
      {"[[ inside a string, not at a line's start", Kind::Level, level + "description = \"a [[level]] b\"\n", "plain"},
      {"a multi-line string holding a header", Kind::Protocol,
       "[[protocol]]\nname = \"\"\"\n[[protocol]]\"\"\"\n" + fields + "\n", "whole"},
      {"comments between and inside tables", Kind::Level,
       "# top\n\n[[level]] # one\n# in\nnumber = 1 # n\n\n# between\n  [[level]]\n\tnumber = 2\t# two\n# end", "plain"},
      {"CR LF line ends", Kind::Level, "[[level]]\r\nnumber = 1\r\nmax_dls = 300\r\n", "toml"},
      {"a key given twice", Kind::Level, level + "max_dls = 1\nmax_dls = 2\n", "whole"},
      {"integers at and past 18 digits", Kind::Level,
       level + "max_dls = 999999999999999999\n[[level]]\nnumber = 2\nmax_dls = 1000000000000000000\n", "toml"},
      {"an integer past 64 bits", Kind::Level, level + "max_dls = 99999999999999999999\n", "whole"},
      {"negative numbers, -0 and a leading zero", Kind::Level,
       level + "daily_time = -5\ncall_time = -300\n[[level]]\nnumber = 2\ndaily_time = -0\n", "toml"},
      {"a leading zero", Kind::Level, level + "max_dls = 010\n", "whole"},
      {"the escapes", Kind::Level,
       level + "description = \"\\\"\\\\\\b\\t\\n\\f\\r\\u0001\\u00A0\\u2554\"\nuser_note = \"\\U0001F600\"\n", "plain"},
      {"an escape TOML has not", Kind::Level, level + "description = \"\\x41\"\n", "whole"},
      {"an escaped surrogate", Kind::Level, level + "description = \"\\uD800\"\n", "whole"},
      {"blanks and tabs around '='", Kind::Level, level + "max_dls\t=\t3\n  max_calls   =  4  \n", "plain"},
      {"a tab in a string", Kind::Level, level + "description = \"a\tb\"\n", "plain"},
      {"DEL in a string", Kind::Level, level + "description = \"a\x7f\"\n", "whole"},
      {"characters of the PC set, then an error on the line", Kind::Protocol,
       protocol("[\"╔═\", \"é\", 3, \"\", \"\", \"\"] # ✓ ünïcode"), "plain"},
      {"a character with no PC glyph", Kind::Level, level + "description = \"€\"\n", "plain"},
      {"a sheltered character in a string", Kind::Level, level + "description = \"\xEE\x80\x80\"\n", "whole"},
      {"a sheltered character as an escape", Kind::Level, level + "description = \"\\uE000\"\n", "whole"},
      {"a sheltered character in a comment", Kind::Level, level + "# \xEE\x80\x81\n", "whole"},
      {"a backslash in a comment", Kind::Level, level + "# C:\\DOORS \\u0041\n", "toml"},
      {"a byte-order mark", Kind::Level, "\xEF\xBB\xBF" + level, "whole"},
      {"broken UTF-8 in a string", Kind::Level, level + "description = \"\xC3(\"\n", "whole"},
      {"a literal string", Kind::Level, level + "description = 'a \\ b'\n", "toml"},
      {"a dotted key", Kind::Level, level + "a.b = 1\n", "toml"},
      {"a quoted key", Kind::Level, level + "\"max_dls\" = 1\n", "toml"},
      {"an inline table", Kind::Level, level + "description = { x = 1 }\n", "toml"},
      {"a comma after an array's last value", Kind::Protocol, protocol("[\"\", \"\", \"\", \"\", \"\", \"\",]"), "toml"},
      {"an array over lines", Kind::Protocol, protocol("[\"\", \"\", \"\",\n \"\", \"\", \"\"]"), "toml"},
      {"an empty array and arrays of other types", Kind::Protocol,
       protocol("[]") + protocol("[1, true, false, \"\", [\"x\"], 2]"), "toml"},
      {"booleans and a float", Kind::Level,
       level + "max_dls = true\nmax_calls = false\n[[level]]\nnumber = 2\nmax_dls = 1.5\n", "toml"},
      {"more after a value", Kind::Level, level + "max_dls = 3x\n", "whole"},
      {"a string in no quotes", Kind::Level, level + "description = hello\n", "whole"},
      {"no value", Kind::Level, level + "max_dls =\n", "whole"},
      {"the last line without its line end", Kind::Level, level + "max_dls = 3", "plain"},
      {"a level without a number, a level given twice, unknown keys", Kind::Level,
       level + "[[level]]\nmax_dls = 1\n" + level + "max_dl = 2\nprotocol = 1\n", "plain"},
      {"a protocol table missing keys", Kind::Protocol, "[[protocol]]\nname = \"a\"\nextra = 999\n", "plain"},
      {"a header of the other kind", Kind::Level, level + "[[protocol]]\nname = \"x\"\n", "whole"},
      {"a header with blanks inside", Kind::Level, "[[ level ]]\nnumber = 1\n", "toml"},
      {"more keys than a record has fields", Kind::Level, manyKeys, "toml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<vdat::Entry> pieces, whole;
    std::vector<vdat::Place> piecesAt, wholeAt;
    vdat::Reading how;
    const auto errors = vdat::ParseText(c.kind, c.text, "t", pieces, &piecesAt, &how);
    const auto wholeErrors = vdat::ParseWholeText(c.kind, c.text, "t", whole, &wholeAt);
    EXPECT_EQ(Shown(errors, pieces, piecesAt), Shown(wholeErrors, whole, wholeAt));
    EXPECT_EQ(how.whole ? "whole" : how.pieces > 0 ? "toml" : "plain", std::string(c.way))
        << how.plain << " plain, " << how.pieces << " by toml++";
  }
}

// Every text export writes is read by the plain reader alone, as toml++
// reads it whole: records holding every byte in their texts, and numbers
// at both ends of their ranges.
TEST(DatImport, EveryExportIsReadByThePlainReaderAsTomlReadsItWhole) {
  TempBoard board(false);
  for (vdat::Kind kind : {vdat::Kind::Protocol, vdat::Kind::Level}) {
    SCOPED_TRACE(kind == vdat::Kind::Protocol ? "protocols" : "levels");
    const vdat::Layout& l = vdat::LayoutOf(kind);
    Bytes file = kind == vdat::Kind::Protocol ? StaleProtocols() : StaleLevels();
    const size_t records = file.size() / static_cast<size_t>(l.recSize);
    int next = 0;  // the byte the next character of a text takes
    auto text = [&next](int n) {
      std::string t;
      for (int i = 0; i < n; ++i, next = (next + 1) % 256) t += static_cast<char>(next);
      return t;
    };
    for (size_t r = 0; r < records; ++r) {
      uint8_t* rec = file.data() + r * static_cast<size_t>(l.recSize);
      for (const vdat::Field& f : l.fields) {
        vdat::Value v = f.get(rec);
        if (f.kind == FieldKind::Text) v.text = text(f.capacity);
        else if (f.kind == FieldKind::Codes)
          for (std::string& c : v.codes) c = text(f.capacity);
        else if (f.kind == FieldKind::Char) v.num = static_cast<uint8_t>(text(1)[0]);
        else if (f.kind == FieldKind::Mean) v.num = static_cast<int64_t>(r % 2);
        else v.num = r % 2 ? RangeOf(f.kind).hi : RangeOf(f.kind).lo;
        f.set(rec, v);
      }
    }
    const std::string exported = vdat::ExportToml(kind, file, "x.dat");
    std::vector<vdat::Entry> entries, whole;
    std::vector<vdat::Place> places, wholePlaces;
    vdat::Reading how;
    const auto errors = vdat::ParseText(kind, exported, "t", entries, &places, &how);
    ASSERT_TRUE(errors.empty()) << errors[0].line << ": " << errors[0].message;
    EXPECT_EQ(how.plain, static_cast<int64_t>(records));
    EXPECT_EQ(how.pieces, 0);
    EXPECT_FALSE(how.whole);
    const auto wholeErrors = vdat::ParseWholeText(kind, exported, "t", whole, &wholePlaces);
    EXPECT_EQ(Shown(errors, entries, places), Shown(wholeErrors, whole, wholePlaces));
    ASSERT_EQ(entries.size(), records);
    for (size_t r = 0; r < records; ++r)
      for (size_t i = 0; i < l.fields.size(); ++i)
        EXPECT_EQ(vdat::ValueOf(l, entries[r], i), l.fields[i].get(file.data() + r * static_cast<size_t>(l.recSize)))
            << "record " << r + 1 << " " << l.fields[i].name;
  }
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
  for (size_t at = 0; at < stale.size(); at += 424)
    Stale(reinterpret_cast<TProtRec*>(stale.data() + at)->Name, static_cast<uint8_t>('A' + at / 424));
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
  Result r = Dat({"import", "in.toml", "protocol.dat", "--allow-remove"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile("protocol.dat"), Concat(Concat(rec(5), rec(2)), tail));
  EXPECT_NE(r.out.find("protocol 3: removed (name \"(CEXYZ) XModem-1K\")"), std::string::npos);

  // A new record in front of them: the other two move up whole, the old
  // first one (5) with its own bytes after its name too.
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
    if (c.sizeAfter == c.file.size()) {
      EXPECT_EQ(ReadFile(c.dat), c.file);
    }
    if (c.status == 1) {
      EXPECT_EQ(r.out, "");
    }
  });
}

// The cut of a shorter protocol.dat that the system refuses: the reason is
// the truncation's own, never a reason left from an earlier call.
TEST(DatImport, ACutThatFailsSaysWhy) {
  TempBoard board(false);
  WriteFile("protocol.dat", SampleProtocols());
  WriteText("in.toml", kProtocol);
  shfile::SysRestore restore;
  faults::Arm({faults::Call::Ftruncate, faults::Kind::Fail, EIO}, 1);
  Result r = Dat({"import", "in.toml", "protocol.dat", "--allow-remove"});
  faults::Clear();
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot cut the file at byte 424: Input/output error"), std::string::npos) << r.err;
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
  ASSERT_NO_FATAL_FAILURE(testing_support::ForEachCase(cases, [&](const Case& c) {
    WriteFile("a/levels.dat", c.file);
    WriteText("in.toml", c.text);
    Result r = Dat({"import", "in.toml", "a/levels.dat"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile("a/levels.dat"), c.want);
  }));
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

}  // namespace
