// SPDX-License-Identifier: MIT
// vantrel-dat export over an existing text: after changes made in the
// editors (on the headless console) or in the records, only the lines of
// the changed values differ, the operator's comments, blank lines, key
// order, hex numbers and literal strings stay; records added and removed;
// the round trip byte for byte; texts it refuses to update, and --fresh.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/board.h"
#include "support/cases.h"
#include "support/level_fixture.h"
#include "support/protocol_fixture.h"
#include "support/vantrel_dat_samples.h"

namespace {

using namespace datrun;  // Dat, Result and the file helpers

// text with the first `from` after `after` replaced by `to`.
std::string Replaced(std::string text, const std::string& after, const std::string& from, const std::string& to) {
  const size_t at = text.find(from, text.find(after));
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// How many lines differ between two texts of the same number of lines.
int LinesThatDiffer(const std::string& a, const std::string& b) {
  int n = 0;
  size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    const size_t ei = std::min(a.find('\n', i), a.size()), ej = std::min(b.find('\n', j), b.size());
    n += a.compare(i, ei - i, b, j, ej - j) != 0;
    i = ei + 1, j = ej + 1;
  }
  return n;
}

// The tables of an export, each with the blank line before it.
std::vector<std::string> Tables(const std::string& text, const std::string& header) {
  std::vector<std::string> out;
  for (size_t at = text.find("\n" + header + "\n"); at != std::string::npos;) {
    const size_t next = text.find("\n" + header + "\n", at + 1);
    out.push_back(text.substr(at, next == std::string::npos ? std::string::npos : next - at));
    at = next;
  }
  return out;
}

// The editors' sample files, made in a directory of their own.
Bytes SampleLevels() {
  TempBoard scratch(false);
  leveledit::WriteSampleFile("levels.dat");
  return ReadFile("levels.dat");
}

Bytes SampleProtocols() {
  TempBoard scratch(false);
  protedit::WriteSampleFile("protocol.dat");
  return ReadFile("protocol.dat");
}

// The export of the sample levels as an operator keeps it: a first line of
// their own, comments, blank lines, hex numbers and underscores, literal
// strings, a table's keys in another order.
std::string OperatorsLevels(const std::string& fresh) {
  std::string t = "# Levels of the board, kept in git" + fresh.substr(fresh.find('\n'));
  t = Replaced(t, "", "\n[[level]]\nnumber = 1\n", "\n# New callers: kept short\n[[level]]  # one\nnumber = 0x01\n");
  t = Replaced(t, "number = 0x01", "\"New user\"", "'New user'");
  t = Replaced(t, "number = 0x01", "max_dl_kb = 512", "max_dl_kb = 0x200");
  t = Replaced(t, "number = 10\n", "description = \"Validated user\"\n", "");
  t = Replaced(t, "number = 10\n", "daily_time", "\ndaily_time");
  t = Replaced(t, "number = 10\n", "post_ratio = 10\n",
               "post_ratio = 10\ndescription = 'Validated user'  # the ones we know\n");
  t = Replaced(t, "number = 255\n", "file_points = 65535", "file_points = 65_535");
  t = Replaced(t, "number = 255\n", "max_dls = 65535", "max_dls = 0xFFFF");
  return t + "\n# end of the levels\n";
}

TEST(DatUpdate, AfterChangesInTheEditorsOnlyTheLinesOfTheChangedValuesDiffer) {
  levelfix::Board b(SampleLevels());
  const std::string text = OperatorsLevels(Dat({"export", b.dat}).out);
  WriteText("levels.toml", text);
  // The text gives the file's values: importing it changes nothing, and an
  // export over it keeps every byte.
  Result r = Dat({"import", "levels.toml", b.dat});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  r = Dat({"export", b.dat, "-o", "levels.toml"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadText("levels.toml"), text);

  // Level 1's daily downloads in the level editor; level 10's description
  // (written as a literal string) and level 255's max_dls (written in hex)
  // in the records.
  ASSERT_EQ(levelfix::RunKeys("\r8\x19" "12\rq2\r2\r"), 0);
  Bytes f = b.File();
  reinterpret_cast<TLevelRec*>(f.data() + 9 * 88)->Description.Set("Validated");
  reinterpret_cast<TLevelRec*>(f.data() + 254 * 88)->MaxDLs.Set(7);
  WriteFile(b.dat, f);
  r = Dat({"export", b.dat, "-o", "levels.toml"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string want = Replaced(text, "number = 0x01", "max_dls = 3\n", "max_dls = 12\n");
  want = Replaced(want, "number = 10\n", "'Validated user'", "\"Validated\"");
  want = Replaced(want, "number = 255\n", "max_dls = 0xFFFF", "max_dls = 7");
  const std::string now = ReadText("levels.toml");
  EXPECT_EQ(now, want);
  EXPECT_EQ(LinesThatDiffer(text, now), 3);

  // Round trip: the updated text imported into the file changes nothing,
  // and exported over again stays byte for byte.
  r = Dat({"import", "levels.toml", b.dat});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(b.File(), f);
  ASSERT_EQ(Dat({"export", b.dat, "-o", "levels.toml"}).status, 0);
  EXPECT_EQ(ReadText("levels.toml"), now);
}

// The sample protocols with a comment above each table, a literal string
// and a hex number; the first line is the export's own.
struct Protocols {
  std::string head;
  std::vector<std::string> tables;
  std::string Text() const {
    std::string t = head;
    for (const std::string& s : tables) t += s;
    return t;
  }
};

Protocols OperatorsProtocols(const std::string& fresh) {
  Protocols p{fresh.substr(0, fresh.find('\n') + 1), Tables(fresh, "[[protocol]]")};
  for (size_t i = 0; i < p.tables.size(); ++i)
    p.tables[i] =
        Replaced(p.tables[i], "", "\n[[protocol]]", "\n# protocol number " + std::to_string(i + 1) + "\n[[protocol]]");
  p.tables[0] = Replaced(p.tables[0], "", "extra = 3", "extra = 0x3  # as the board wants it");
  p.tables[1] = Replaced(p.tables[1], "", "log = \"\"", "log = ''");
  return p;
}

TEST(DatUpdate, ProtocolsAddedRemovedOrRenamedKeepTheOtherTablesLines) {
  // The sample protocols, the first renamed: the editor inserts protocols
  // named as the sample's first.
  Bytes sample = SampleProtocols();
  reinterpret_cast<TProtRec*>(sample.data())->Name.Set("ZModem (ours)");
  struct Case {
    const char* what;
    std::string keys;        // for the protocol editor
    std::vector<int> kept;   // the operator's tables, from 0, in the result's order
    std::vector<int> added;  // the positions (from 0) of the export's own tables
  };
  const Case cases[] = {
      {"the second deleted", "d2\rq", {0, 2, 3, 4}, {}},
      {"the first deleted", "d1\rq", {1, 2, 3, 4}, {}},
      {"one inserted at 2", "i2\rq", {0, 1, 2, 3, 4}, {1}},
      {"one appended", "i6\rq", {0, 1, 2, 3, 4}, {5}},
      {"two inserted, one deleted", "i1\ri4\rd6\rq", {0, 1, 2, 4}, {0, 3}},
  };
  ASSERT_NO_FATAL_FAILURE(testing_support::ForEachCase(cases, [&](const Case& c) {
    protofix::Board b(sample);
    const Protocols p = OperatorsProtocols(Dat({"export", b.dat}).out);
    WriteText("protocol.toml", p.Text());
    ASSERT_EQ(protofix::RunKeys(c.keys), 0);
    Result r = Dat({"export", b.dat, "-o", "protocol.toml"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string fresh = Dat({"export", b.dat}).out;
    const std::vector<std::string> freshTables = Tables(fresh, "[[protocol]]");
    std::string want = fresh.substr(0, fresh.find('\n') + 1);  // the new count
    for (size_t at = 0, kept = 0; at < freshTables.size(); ++at) {
      bool isAdded = std::find(c.added.begin(), c.added.end(), static_cast<int>(at)) != c.added.end();
      want += isAdded ? freshTables[at] : p.tables[static_cast<size_t>(c.kept[kept++])];
    }
    EXPECT_EQ(ReadText("protocol.toml"), want);
    r = Dat({"import", "protocol.toml", b.dat});
    EXPECT_EQ(r.out, "");
  }));
  // Protocols that changed place (two swapped, one moved to the end, the
  // last moved to the top, and a rename beside a move) take their tables,
  // with the comments above them, along.
  struct Move {
    const char* what;
    std::vector<int> order;  // the records, from 0, in their new order
    bool rename;             // and the record now third renamed
  };
  const Move moves[] = {
      {"two swapped", {1, 0, 2, 3, 4}, false},
      {"the second moved to the end", {0, 2, 3, 4, 1}, false},
      {"the last moved to the top", {4, 0, 1, 2, 3}, false},
      {"the first and last swapped", {4, 1, 2, 3, 0}, false},
      {"a move and a rename", {1, 0, 2, 3, 4}, true},
  };
  ASSERT_NO_FATAL_FAILURE(testing_support::ForEachCase(moves, [&](const Move& c) {
    protofix::Board b(sample);
    const Protocols p = OperatorsProtocols(Dat({"export", b.dat}).out);
    WriteText("protocol.toml", p.Text());
    const Bytes was = b.File();
    Bytes f;
    for (int k : c.order) f.insert(f.end(), was.begin() + k * 424, was.begin() + (k + 1) * 424);
    if (c.rename) reinterpret_cast<TProtRec*>(f.data() + 2 * 424)->Name.Set("Renamed");
    WriteFile(b.dat, f);
    Result r = Dat({"export", b.dat, "-o", "protocol.toml"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string want = p.head;
    for (int k : c.order) want += p.tables[static_cast<size_t>(k)];
    if (c.rename) want = Replaced(want, "# protocol number 3", "\"(CEXYZ) XModem-1K\"", "\"Renamed\"");
    EXPECT_EQ(ReadText("protocol.toml"), want);
    EXPECT_EQ(Dat({"import", "protocol.toml", b.dat}).out, "");
  }));

  // A renamed protocol keeps its table, and only its name line changes.
  protofix::Board b(sample);
  const std::string text = OperatorsProtocols(Dat({"export", b.dat}).out).Text();
  WriteText("protocol.toml", text);
  Bytes f = b.File();
  reinterpret_cast<TProtRec*>(f.data() + 2 * 424)->Name.Set("Renamed");
  WriteFile(b.dat, f);
  ASSERT_EQ(Dat({"export", b.dat, "-o", "protocol.toml"}).status, 0);
  EXPECT_EQ(ReadText("protocol.toml"), Replaced(text, "# protocol number 3", "\"(CEXYZ) XModem-1K\"", "\"Renamed\""));
}

// The value of key in a table's lines: to the end of its line, a list to its
// closing bracket (over several lines).
std::string ValueIn(const std::string& table, const std::string& key, size_t* at = nullptr) {
  const size_t from = table.find("\n" + key + " = ") + key.size() + 4;
  const size_t to = table[from] == '[' ? table.find(']', from) + 1 : table.find_first_of("\r\n", from);
  if (at) *at = from;
  return table.substr(from, to - from);
}

// Many protocols that changed place, came and went, in a file whose records
// hold old bytes after their texts and in their padding: each table goes
// with its protocol (its comment, a list of codes written over several
// lines, CP437 glyphs in a name), and only the values that differ are
// written anew; with CR LF line breaks too where the count stays.
TEST(DatUpdate, ManyProtocolsMovedTakeTheirTablesAlong) {
  TempBoard board(false);
  const Bytes stale = StaleProtocols();
  auto record = [&](int k, const std::string& name) {
    Bytes r(stale.begin() + (k % 5) * 424, stale.begin() + (k % 5 + 1) * 424);
    reinterpret_cast<TProtRec*>(r.data())->Name.Set(name);  // the bytes after it stay
    return r;
  };
  constexpr int kCount = 24;
  std::vector<Bytes> records;
  for (int i = 0; i < kCount; ++i)
    records.push_back(record(i, i == 3 ? std::string("\x8E\xC4\xDB 3") : "P" + std::to_string(i)));
  Bytes file;
  for (const Bytes& r : records) file = Concat(file, r);
  WriteFile("protocol.dat", file);
  const std::string fresh = Dat({"export", "protocol.dat"}).out;
  const std::string head = fresh.substr(0, fresh.find('\n') + 1);
  std::vector<std::string> tables = Tables(fresh, "[[protocol]]");
  ASSERT_EQ(tables.size(), static_cast<size_t>(kCount));
  for (int i = 0; i < kCount; ++i) {
    std::string& t = tables[static_cast<size_t>(i)];
    t = Replaced(t, "", "\n[[protocol]]", "\n# protocol " + std::to_string(i) + "\n[[protocol]]");
    if (i % 4 == 1) {
      size_t at = 0;
      const std::string codes = ValueIn(t, "upload_codes", &at);
      std::string lines = codes;
      for (size_t c = lines.find(", "); c != std::string::npos; c = lines.find(", ", c))
        lines.replace(c, 2, ",\n    ");
      t.replace(at, codes.size(), lines);
    }
  }
  // An export over the text of the same records keeps every byte.
  std::string text = head;
  for (const std::string& t : tables) text += t;
  WriteText("protocol.toml", text);
  ASSERT_EQ(Dat({"export", "protocol.dat", "-o", "protocol.toml"}).status, 0);
  EXPECT_EQ(ReadText("protocol.toml"), text);

  struct Case {
    const char* what;
    std::vector<int> order;    // the old records in the file's new order; -1 a new one
    std::vector<int> changed;  // old records whose extra and first upload code change
  };
  const Case cases[] = {
      {"reversed", {23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}, {}},
      {"rotated by 7, two changed",
       {7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 0, 1, 2, 3, 4, 5, 6},
       {3, 21}},
      {"shuffled, three changed",
       {5, 17, 0, 22, 9, 3, 14, 11, 20, 1, 8, 23, 16, 6, 13, 2, 19, 10, 21, 4, 15, 7, 18, 12},
       {1, 3, 13}},
      // New ones where no table went (there they would take it over, as a rename).
      {"every third gone, two new, moved",
       {1, -1, 2, 23, 4, 5, 7, -1, 8, 10, 11, 13, 14, 16, 17, 19, 22, 20, 0},
       {5}},
  };
  ASSERT_NO_FATAL_FAILURE(testing_support::ForEachCase(cases, [&](const Case& c) {
    Bytes now;
    for (size_t at = 0; at < c.order.size(); ++at) {
      const int k = c.order[at];
      Bytes r = k < 0 ? record(static_cast<int>(at), "New " + std::to_string(at)) : records[static_cast<size_t>(k)];
      if (std::find(c.changed.begin(), c.changed.end(), k) != c.changed.end()) {
        auto* p = reinterpret_cast<TProtRec*>(r.data());
        p->Extra = 9;
        p->UploadCodes[0].Set("Q");
      }
      now = Concat(now, r);
    }
    WriteFile("protocol.dat", now);
    const std::string out = Dat({"export", "protocol.dat"}).out;
    const std::vector<std::string> outTables = Tables(out, "[[protocol]]");
    for (const bool crlf : {false, true}) {
      if (crlf && c.order.size() != static_cast<size_t>(kCount)) continue;  // a CR LF first line keeps its count
      SCOPED_TRACE(crlf ? "CR LF" : "LF");
      auto lines = [&](std::string t) {
        for (size_t at = t.find('\n'); crlf && at != std::string::npos; at = t.find('\n', at + 2)) t.insert(at, "\r");
        return t;
      };
      std::string old = lines(head);
      for (const std::string& t : tables) old += lines(t);
      WriteText("protocol.toml", old);
      ASSERT_EQ(Dat({"export", "protocol.dat", "-o", "protocol.toml"}).status, 0);
      std::string want = lines(out.substr(0, out.find('\n') + 1));
      for (size_t at = 0; at < c.order.size(); ++at) {
        const int k = c.order[at];
        if (k < 0) {
          want += outTables[at];
          continue;
        }
        std::string t = lines(tables[static_cast<size_t>(k)]);
        if (std::find(c.changed.begin(), c.changed.end(), k) != c.changed.end())
          for (const char* key : {"extra", "upload_codes"}) {
            size_t from = 0;
            const std::string was = ValueIn(t, key, &from);
            t.replace(from, was.size(), ValueIn(outTables[at], key));
          }
        want += t;
      }
      EXPECT_EQ(ReadText("protocol.toml"), want);
      EXPECT_EQ(Dat({"import", "protocol.toml", "protocol.dat"}).out, "");
    }
  }));
}

TEST(DatUpdate, LevelsComeAndGoWithTheFileAndFieldsATableLeavesOutAreAdded) {
  TempBoard board(false);
  const Bytes sample = SampleLevels();
  WriteFile("levels.dat", Bytes(sample.begin(), sample.begin() + 88 * 3));
  const std::vector<std::string> fresh = Tables(Dat({"export", "levels.dat"}).out, "[[level]]");
  ASSERT_EQ(fresh.size(), 3u);
  // Level 3 first, level 1 with two fields, level 7 which the file does
  // not hold (it goes with its comment), no level 2 (it comes last).
  WriteText("levels.toml",
            "# three levels\n\n[[level]]\nnumber = 3\n" + fresh[2].substr(fresh[2].find("description")) +
                "\n# only the time\n[[level]]\nnumber = 1\ndaily_time = 30\ncall_time = 10  # was 20\n"
                "# level 1 ends here\n"
                "\n# a level of a longer file\n[[level]]\nnumber = 7\nmax_dls = 4\n");
  Result r = Dat({"export", "levels.dat", "-o", "levels.toml"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string one = fresh[0].substr(fresh[0].find("description"));
  EXPECT_EQ(ReadText("levels.toml"),
            "# three levels\n\n[[level]]\nnumber = 3\n" + fresh[2].substr(fresh[2].find("description")) +
                "\n# only the time\n[[level]]\nnumber = 1\ndaily_time = 30\ncall_time = 20  # was 20\n" +
                Replaced(Replaced(one, "", "daily_time = 30\n", ""), "", "call_time = 20\n", "") +
                "# level 1 ends here\n" + fresh[1]);
  // The file grows by a level: it is added at the end, as export writes it.
  const std::string before = ReadText("levels.toml");
  WriteFile("levels.dat", Bytes(sample.begin(), sample.begin() + 88 * 4));
  ASSERT_EQ(Dat({"export", "levels.dat", "-o", "levels.toml"}).status, 0);
  EXPECT_EQ(ReadText("levels.toml"), before + Tables(Dat({"export", "levels.dat"}).out, "[[level]]")[3]);
}

// A byte order mark (toml++ counts line 1's columns after it) and a text
// whose last line has no line break: a value changed there, the fields and
// the level added after it.
TEST(DatUpdate, AByteOrderMarkAndNoFinalLineBreak) {
  TempBoard board(false);
  const Bytes sample = SampleLevels();
  WriteFile("levels.dat", Bytes(sample.begin(), sample.begin() + 88 * 2));
  const std::vector<std::string> fresh = Tables(Dat({"export", "levels.dat"}).out, "[[level]]");
  const std::string bom = "\xEF\xBB\xBF";
  WriteText("levels.toml", bom + "[[level]]\nnumber = 1\nmax_dls = 9");
  Result r = Dat({"export", "levels.dat", "-o", "levels.toml"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string one = fresh[0].substr(fresh[0].find("description"));
  EXPECT_EQ(ReadText("levels.toml"),
            bom + "[[level]]\nnumber = 1\nmax_dls = 3\n" + Replaced(one, "", "max_dls = 3\n", "") + fresh[1]);
}

TEST(DatUpdate, ATextThatIsNoTextOfTheKindIsLeftAloneAndFreshWritesOverIt) {
  TempBoard board(false);
  WriteFile("levels.dat", SampleLevels());
  const std::string fresh = Dat({"export", "levels.dat"}).out;
  struct Case {
    const char* what;
    std::string text;
    std::string error;  // what follows "levels.toml:"
  };
  const Case cases[] = {
      {"TOML with an error", "[[level]]\nnumber = 1\nmax_dls = 1e\n",
       "3:13: Error while parsing floating-point: expected decimal digit, saw '\\n'"},
      {"the other kind", "[[protocol]]\nname = \"Z\"\n",
       "1:3: unknown key 'protocol': this text is for levels.dat, which holds only [[level]] tables"},
      {"JSON", "{\"level\": [{\"number\": 1}]}\n",
       "1:1: a line begins with a key (max_dls = 10), a [[table]] header or a # comment, not '{'"},
      {"a value out of range", "[[level]]\nnumber = 1\nmax_dls = 70000\n",
       "3:11: level 1 max_dls = 70000 is out of range 0 to 65535"},
      {"inline tables", "level = [{number = 1, max_dls = 3}]\n",
       "1:10: an update in place takes [[level]] tables, not inline ones"},
  };
  testing_support::ForEachCase(cases, [&](const Case& c) {
    WriteText("levels.toml", c.text);
    Result r = Dat({"export", "levels.dat", "-o", "levels.toml"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), "levels.toml:" + c.error + "\n");
    EXPECT_EQ(r.err.substr(r.err.find('\n') + 1),
              "vantrel-dat: levels.toml was not changed: it is not a levels.dat text that an export can update in "
              "place (--fresh writes a new text over it)\n");
    EXPECT_EQ(ReadText("levels.toml"), c.text);
    r = Dat({"export", "levels.dat", "-o", "levels.toml", "--fresh"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadText("levels.toml"), fresh);
  });
  // A blank text is written as new; so is JSON, which holds no comments.
  WriteText("levels.toml", " \n\n");
  ASSERT_EQ(Dat({"export", "levels.dat", "-o", "levels.toml"}).status, 0);
  EXPECT_EQ(ReadText("levels.toml"), fresh);
  WriteText("levels.json", "{ \"level\": [] }\n");
  ASSERT_EQ(Dat({"export", "levels.dat", "-o", "levels.json", "--json"}).status, 0);
  EXPECT_EQ(ReadText("levels.json"), Dat({"export", "levels.dat", "--json"}).out);
  Result r = Dat({"import", "levels.toml", "levels.dat", "--fresh"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "vantrel-dat: --fresh does not go with import\nTry 'vantrel-dat --help'.\n");
}

}  // namespace
