// SPDX-License-Identifier: MIT
// The protocol edit screen, run whole on the headless console: the record
// prompt, the twelve rows, every command and the write-back on leaving.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "support/cases.h"
#include "support/faults.h"
#include "support/protocol_fixture.h"

namespace {

using namespace protofix;
using namespace std::string_literals;

TEST(ProtEdit, PromptRefusesBadNumbersWithoutDrawingTheListAgain) {
  struct Case {
    int records;
    const char* answer;
    const char* row;  // the prompt row as it stays on the screen
  };
  const Case cases[] = {
      {3, "0", "edit 1-3 : 0"},   {3, "4", "edit 1-3 : 4"}, {3, "abc", "edit 1-3 : abc"},
      {3, "", "edit 1-3 :"},      {3, "-1", "edit 1-3 : -1"}, {0, "1", "edit 1-0 : 1"},
  };
  ASSERT_NO_FATAL_FAILURE(testing_support::ForEachCase(cases, &Case::row, [&](const Case& c) {
    Board b(Join(Samples(c.records)));
    ASSERT_EQ(RunKeys("e" + std::string(c.answer) + "\rq"), 0);
    EXPECT_EQ(console::KeysLeft(), 0u);
    std::vector<std::string> s = ScreenRows();
    EXPECT_EQ(s[0], "protocol editor");
    EXPECT_EQ(s[2 + c.records], c.row);
    EXPECT_EQ(s[3 + c.records], "");
    EXPECT_EQ(b.File(), Join(Samples(c.records)));
  }));
}

TEST(ProtEdit, TwelveRows) {
  Board b(Join(Samples(2)));
  EXPECT_EQ(RunKeys("e 2 \r"), kKeysUsedUp);
  const std::vector<std::string> want = {
      "A. Name           : Proto 2",
      "B. Key            : C",
      "C. Upload line    : rx 2",
      "D. Download line  : sx 2",
      "E. Log file       : log2",
      "F. Codes mean     : Good",
      "H. Download codes : 1: d1          4: d4",
      "                  : 2: d2          5: d5",
      "                  : 3: d3          6: d6",
      "G. Upload codes   : 1: u1          4: u4",
      "                  : 2: u2          5: u5",
      "                  : 3: u3          6: u6",
  };
  std::vector<std::string> s = ScreenRows();
  for (size_t i = 0; i < s.size(); ++i) EXPECT_EQ(s[i], i < want.size() ? want[i] : "") << "row " << i + 1;
  for (int y = 1; y <= 12; ++y)
    for (int x = 1; x <= 80; ++x) ASSERT_EQ(console::CellAt(x, y).attr, 7) << x << "," << y;
  EXPECT_EQ(console::WhereX(), 1);
  EXPECT_EQ(console::WhereY(), 13);
}

// Rows longer than the screen is wide are cut at the last column, so the
// next row stays on its own screen row; the field still edits the whole value.
TEST(ProtEdit, LongRowsAreCutNotWrapped) {
  TProtRec r = Sample(1);
  const std::string digits = "0123456789012345678901234567890123456789012345678901234567890123456789012345678X";
  ASSERT_EQ(digits.size(), 80u);
  r.UploadLine.Set(digits);
  r.DownloadLine.Set(digits);
  r.LogFile.Set(digits);
  Board b(Join({r}));
  EXPECT_EQ(RunKeys("e1\r"), kKeysUsedUp);
  std::vector<std::string> s = ScreenRows();
  EXPECT_EQ(s[2], "C. Upload line    : " + digits.substr(0, 60));
  EXPECT_EQ(s[3], "D. Download line  : " + digits.substr(0, 60));
  EXPECT_EQ(s[4], "E. Log file       : " + digits.substr(0, 60));
  EXPECT_EQ(s[5], "F. Codes mean     : Good");
}

// Leaving at once writes nothing: the file keeps its very bytes, stale bytes
// after string lengths and pad bytes included; the key that leaves does not
// also end the program, and the list is drawn again.
TEST(ProtEdit, LeavingUnchangedWritesNothing) {
  const std::string leave[] = {"q", "Q", "\x1b", "\0Q"s};
  for (const std::string& key : leave) {
    SCOPED_TRACE(int(key.back()));
    Board b(Join(Samples(3)));
    faults::Arm({faults::Call::Write, faults::Kind::Once, EIO}, 1000);  // counts only
    ASSERT_EQ(RunKeys("e2\r" + key + "q"), 0);
    EXPECT_EQ(faults::Counted(), 0);
    faults::Clear();
    EXPECT_EQ(console::KeysLeft(), 0u);
    EXPECT_EQ(b.File(), Join(Samples(3)));
    std::vector<std::string> s = ScreenRows();
    EXPECT_EQ(s[0], "protocol editor");
    EXPECT_EQ(s[3], "2:Proto 2");
    EXPECT_EQ(s[5], "");
  }
}

using Change = void (*)(TProtRec&);

TEST(ProtEdit, CommandsChangeTheirFieldOnly) {
  struct Case {
    const char* what;
    std::string keys;  // on the edit screen of record 2, before leaving
    Change change;     // what must differ from the record as it was
  };
  const Case cases[] = {
      {"A, shorter name keeps the stale bytes", "a\x19Zm\r", [](TProtRec& r) { r.Name.Set("Zm"); }},
      {"A, Esc keeps the name", "A\x19Zm\x1b", [](TProtRec&) {}},
      {"A, 40 characters at most", "a\x19" + std::string(45, 'n') + "\r",
       [](TProtRec& r) { r.Name.Set(std::string(40, 'n')); }},
      {"B, full field takes no character", "bX\r", [](TProtRec&) {}},
      {"B, emptied field keeps the key", "b\b\r", [](TProtRec&) {}},
      {"B, delete then type", "B\bk\r", [](TProtRec& r) { r.Key = 'k'; }},
      {"C", "c\x19new up\r", [](TProtRec& r) { r.UploadLine.Set("new up"); }},
      {"C, 80 characters", "c\x19" + std::string(85, 'u') + "\r",
       [](TProtRec& r) { r.UploadLine.Set(std::string(80, 'u')); }},
      {"D appends", "d more\r", [](TProtRec& r) { r.DownloadLine.Set("sx 2 more"); }},
      {"E", "E\x19zm.log\r", [](TProtRec& r) { r.LogFile.Set("zm.log"); }},
      {"F flips a non-zero byte to 0", "f", [](TProtRec& r) { r.CodesMean = 0; }},
      {"F twice gives 1", "fF", [](TProtRec& r) { r.CodesMean = 1; }},
      {"G in order 1-6, Esc keeps one", "g\x19" "1\r\x1b\x19" "3\r\x19" "4\r\x19" "5\r\x19" "6\r",
       [](TProtRec& r) {
         const char* want[] = {"1", "u2", "3", "4", "5", "6"};
         for (int i = 0; i < 6; ++i) r.UploadCodes[i].Set(want[i]);
       }},
      {"H in order 1-6", "h\bA\r\bB\r\bC\r\bD\r\bE\r\bF\r",
       [](TProtRec& r) {
         for (int i = 0; i < 6; ++i) r.DownloadCodes[i].Set(std::string("d") + char('A' + i));
       }},
      {"I-M, N-P, R-Z, digits and others do nothing",
       "ijklmIJKLMnoprstuvwxyz0159 \r\b\x19\0P"s + "a\x19Zm\r",
       [](TProtRec& r) { r.Name.Set("Zm"); }},
  };
  ASSERT_NO_FATAL_FAILURE(testing_support::ForEachCase(cases, [&](const Case& c) {
    Board b(Join(Samples(3)));
    ASSERT_EQ(RunKeys("e2\r" + c.keys + "qq"), 0);
    EXPECT_EQ(console::KeysLeft(), 0u);
    TProtRec want = Sample(2);
    c.change(want);
    EXPECT_EQ(b.File(), Join({Sample(1), want, Sample(3)}));
  }));
}

// F shows the flipped value on the redrawn screen.
TEST(ProtEdit, CodesMeanShown) {
  struct Case {
    uint8_t before;
    const char* keys;
    const char* row;
  };
  const Case cases[] = {{0, "f", "F. Codes mean     : Good"},
                        {1, "f", "F. Codes mean     : Bad"},
                        {1, "ff", "F. Codes mean     : Good"}};
  testing_support::ForEachCase(cases, &Case::keys, [&](const Case& c) {
    TProtRec r = Sample(1);
    r.CodesMean = c.before;
    Board b(Join({r}));
    EXPECT_EQ(RunKeys(std::string("e1\r") + c.keys), kKeysUsedUp);
    EXPECT_EQ(console::RowText(6), c.row);
  });
}

TProtRec WithoutUploadCodes() {
  TProtRec r = Sample(1);
  for (auto& code : r.UploadCodes) code.Set("");
  return r;
}

// G and H edit the codes one field after the other: each field at its place,
// in the field colours, and each finished code's row written again in 7.
TEST(ProtEdit, CodeFieldsInTurn) {
  struct Case {
    char cmd;
    int firstRow;
  };
  const Case cases[] = {{'g', 10}, {'h', 7}};
  for (const Case& c : cases) {
    for (int done = 0; done < 6; ++done) {
      SCOPED_TRACE(std::string(1, c.cmd) + " after " + std::to_string(done) + " codes");
      TProtRec r = WithoutUploadCodes();
      for (auto& code : r.DownloadCodes) code.Set("");
      Board b(Join({r}));
      EXPECT_EQ(RunKeys("e1\r" + std::string(1, c.cmd) + std::string(done, '\r')), kKeysUsedUp);
      int x = done < 3 ? 24 : 39;
      int y = c.firstRow + done % 3;
      EXPECT_EQ(console::WhereX(), x);
      EXPECT_EQ(console::WhereY(), y);
      EXPECT_EQ(console::CellAt(x, y).attr, 0x17);
      EXPECT_EQ(console::CellAt(x + 9, y).attr, 0x17);
      EXPECT_EQ(console::CellAt(x + 10, y).attr, 7);
      if (done >= 1) {
        EXPECT_EQ(console::CellAt(24, c.firstRow).attr, 7) << "row of code 1 written again";
      }
    }
  }
}

TEST(ProtEdit, UploadCodesFromEmptyStayBelowDownloadCodes) {
  Board b(Join({WithoutUploadCodes()}));
  EXPECT_EQ(RunKeys("e1\rga\rb\rc\rd\re\rf\r"), kKeysUsedUp);
  std::vector<std::string> s = ScreenRows();
  EXPECT_EQ(s[6], "H. Download codes : 1: d1          4: d4");
  EXPECT_EQ(s[7], "                  : 2: d2          5: d5");
  EXPECT_EQ(s[8], "                  : 3: d3          6: d6");
  EXPECT_EQ(s[9], "G. Upload codes   : 1: a           4: d");
  EXPECT_EQ(s[10], "                  : 2: b           5: e");
  EXPECT_EQ(s[11], "                  : 3: c           6: f");
  EXPECT_EQ(s[12], "");
}

ssize_t NoSpace(int fd, const void* buf, size_t n, off_t at) {
  if (fd == protedit::E.F.fd) {
    errno = ENOSPC;
    return -1;
  }
  return ::pwrite(fd, buf, n, at);
}

TEST(ProtEdit, FailedWriteBackIsShownUnderTheList) {
  Board b(Join(Samples(2)));
  std::optional<shfile::SysRestore> restore(std::in_place);
  shfile::Sys.pwrite = NoSpace;
  int rc = RunKeys("e2\rfqq");
  restore.reset();
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(b.File(), Join(Samples(2)));
  std::vector<std::string> s = ScreenRows();
  EXPECT_EQ(s[2], "1:Proto 1");
  EXPECT_EQ(s[3], "2:Proto 2");
  EXPECT_EQ(s[4], "edit failed: cannot write record 2: No space left on device");
  EXPECT_EQ(s[5], "");
}

}  // namespace

// Fails the one read of protocol.dat after the first readsBefore ones.
int readsBefore = 0;
ssize_t FailingRead(int fd, void* buf, size_t n, off_t at) {
  if (fd == protedit::E.F.fd && readsBefore-- == 0) {
    errno = EIO;
    return -1;
  }
  return ::pread(fd, buf, n, at);
}

// A record that cannot be read is not edited, so nothing stale is written
// back over it.
TEST(ProtEdit, UnreadableRecordIsNotEdited) {
  Board b(Join(Samples(3)));
  readsBefore = 1;  // the listing's read of its one block
  std::optional<shfile::SysRestore> restore(std::in_place);
  shfile::Sys.pread = FailingRead;
  int rc = RunKeys("e2\rq");
  restore.reset();
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(console::KeysLeft(), 0u);
  EXPECT_EQ(b.File(), Join(Samples(3)));
  EXPECT_EQ(console::RowText(5), "3:Proto 3");
  EXPECT_EQ(console::RowText(6), "edit failed: cannot read record 2: Input/output error");
}
