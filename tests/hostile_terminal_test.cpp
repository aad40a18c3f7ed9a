// SPDX-License-Identifier: MIT
// Hostile data through a real terminal (a tmux pane), both ways:
// - typed: every byte 0-255, every CP437 character as UTF-8, the key
//   sequences of the terminals we know, terminal replies, mouse and paste
//   sequences, window-title and other escape sequences, broken UTF-8 and a
//   flood, at every screen and prompt. The program takes what makes sense
//   there, drops the rest, stays responsive, leaves the terminal as it was
//   and the files whole.
// - stored: a protocol's texts and a level's texts holding a clear-screen
//   sequence, window-title sequences and bytes 1-31 show as glyphs, exactly
//   as the screen model holds them, and neither clear nor retitle the pane.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console/glyph.h"
#include "console/keydecode.h"
#include "support/cases.h"
#include "support/hostile_texts.h"
#include "support/terminal_screens.h"

namespace {

using namespace termscreens;

// The PC keys the program reads for these terminal bytes.
std::string KeysOf(const std::string& bytes) {
  std::string pending = bytes, keys;
  console::DecodeAvailable(pending, 1000, keys);  // late enough for every timeout
  return keys;
}

bool Acts(const std::string& bytes, const std::string& commands) {
  return KeysOf(bytes).find_first_of(commands) != std::string::npos;
}

// Key sequences of the Linux console, xterm, tmux, rxvt and PuTTY, with and
// without modifiers.
std::vector<std::string> KeySequences() {
  std::vector<std::string> seqs;
  for (char f : std::string("ABCDEFGHPQRSZabcd")) {
    seqs.push_back(std::string("\x1b[") + f);
    seqs.push_back(std::string("\x1b[1;5") + f);
    seqs.push_back(std::string("\x1bO") + f);
  }
  for (char f : std::string("jklmnopqrstuvwxyM")) seqs.push_back(std::string("\x1bO") + f);
  for (int n : {1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24, 25, 26, 28, 29, 31, 32, 33,
                34}) {
    for (const char* end : {"~", ";2~", ";5~", "$", "^", "@"}) seqs.push_back("\x1b[" + std::to_string(n) + end);
  }
  for (char f : std::string("ABCDE")) seqs.push_back(std::string("\x1b[[") + f);
  seqs.push_back("\x1b\x1b[A");
  seqs.push_back("\x1b\x1bOP");
  return seqs;
}

// What no keyboard sends as a key: terminal replies, mouse reports, paste
// brackets, control sequences a program would write, strings, C1 controls,
// broken and overlong UTF-8.
std::vector<std::string> OtherSequences() {
  std::string manyParams = "\x1b[";
  for (int i = 0; i < 40; ++i) manyParams += "1;";
  return {
      "\x1b[2J", "\x1b[H", "\x1b[6n", "\x1b[12;40R", "\x1b[?1;2c", "\x1b[>0;95;0c", "\x1b[?1049h", "\x1b[?25l",
      "\x1b[38;5;196m", "\x1b[99999999999999999999~", manyParams + "A", "\x1b[[Z", "\x1b[M !!",
      "\x1b[<0;10;5M", "\x1b[<0;10;5m", "\x1b[200~pasted\x1b[201~", "\x1b[I", "\x1b[O", "\x1b[3;5;7t", "\x1b[1 q",
      "\x1b]0;owned\x07", "\x1b]2;owned\x1b\\", "\x1b]52;c;b3duZWQ=\x07", "\x1bP1$r0m\x1b\\", "\x1b_apc\x1b\\",
      "\x1b^pm\x1b\\", "\x1b" "c", "\x1b" "7", "\x1b" "8", "\x1b(0", "\x1b#8", "\x9b" "2J", "\x9d" "0;owned\x07",
      "\xc2\x9b" "2J", "\xc0\xaf", "\xc1\x91", "\xe0\x80\x80", "\xed\xa0\x80", "\xf4\x90\x80\x80",
      "\xf8\x88\x80\x80\x80", "\xfe\xff", "\xef\xbb\xbf", std::string(1000, 'x'),
  };
}

// The junk for a screen, in the pieces it is sent in: each byte 0-255 (in
// four runs), each CP437 character 128-255 as UTF-8, then the sequences;
// whatever would be a command of the screen is left out. Unfinished
// sequences come last, in one piece, so that they time out in the program.
std::vector<std::string> Junk(const std::string& commands, int* inputs) {
  std::vector<std::string> pieces;
  *inputs = 0;
  for (int start = 0; start < 256; start += 64) {
    std::string run;
    for (int b = start; b < start + 64; ++b) {
      const std::string one(1, static_cast<char>(b));
      if (!Acts(one, commands)) run += one;
    }
    *inputs += static_cast<int>(run.size());
    pieces.push_back(run);
  }
  for (int start = 128; start < 256; start += 32) {
    std::string run;
    for (int b = start; b < start + 32; ++b) run += console::GlyphUtf8(static_cast<uint8_t>(b));
    *inputs += 32;
    pieces.push_back(run);
  }
  std::vector<std::string> seqs = KeySequences();
  for (const std::string& s : OtherSequences()) seqs.push_back(s);
  seqs.push_back("\x1b[1;\x1bO\xe2\x94\x1b[");
  for (const std::string& s : seqs) {
    if (Acts(s, commands)) continue;
    ++*inputs;
    pieces.push_back(s);
  }
  for (const std::string& p : pieces) EXPECT_FALSE(Acts(p, commands)) << testing::PrintToString(p);
  return pieces;
}

std::string Hex(const std::string& bytes) {
  std::string hex;
  char buf[4];
  for (char c : bytes) {
    std::snprintf(buf, sizeof buf, "%02x ", static_cast<uint8_t>(c));
    hex += buf;
  }
  return hex;
}

class JunkAtScreen : public testing::TestWithParam<int> {};

TEST_P(JunkAtScreen, IsDroppedOrTakenAndTheProgramGoesOn) {
  const Screen& screen = Screens()[static_cast<size_t>(GetParam())];
  TermBoard b(screen.program);
  Tmux t(b.board.Dir(), {BinaryOf(screen.program)});
  ASSERT_TRUE(Walk(t, screen.reach));
  const std::string title = t.Format("#{pane_title}");

  int inputs = 0;
  for (const std::string& piece : Junk(screen.commands, &inputs)) t.SendHex(Hex(piece));
  std::this_thread::sleep_for(std::chrono::milliseconds(600));  // the unfinished sequence times out
  RecordProperty("inputs", inputs);
  std::cout << screen.name << ": " << inputs << " hostile inputs\n";

  ASSERT_TRUE(Walk(t, screen.leave));
  EXPECT_EQ(t.WaitForExit(), 0) << t.Capture();
  EXPECT_EQ(t.SttyBefore(), t.SttyAfter());
  EXPECT_EQ(t.Format("#{pane_title}"), title);
  b.ExpectUntouched();
}

INSTANTIATE_TEST_SUITE_P(EveryScreen, JunkAtScreen, testing::Range(0, static_cast<int>(Screens().size())),
                         [](const testing::TestParamInfo<int>& info) { return ScreenName(info.param); });

// ---- stored texts ------------------------------------------------------------

// The screen model as the terminal must show it: each row's cells as their
// glyphs, trailing blanks cut (as tmux captures a pane).
std::vector<std::string> ModelRows() {
  std::vector<std::string> rows;
  for (int y = 1; y <= console::Rows(); ++y) {
    std::string row;
    for (int x = 1; x <= console::Cols(); ++x) row += console::GlyphUtf8(console::CellAt(x, y).ch);
    row.erase(row.find_last_not_of(' ') + 1);
    rows.push_back(row);
  }
  return rows;
}

std::vector<std::string> PaneRows(Tmux& t) {
  std::vector<std::string> rows;
  std::istringstream in(t.Capture());
  for (std::string row; std::getline(in, row);) rows.push_back(row);
  return rows;
}

// Polls until the pane shows exactly the rows; false after 5 s.
bool WaitForRows(Tmux& t, const std::vector<std::string>& rows) {
  for (int i = 0; i < 250; ++i) {
    if (PaneRows(t) == rows) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::string Joined(const std::vector<std::string>& rows) {
  std::string all;
  for (const std::string& r : rows) all += r + "\n";
  return all;
}

// A stored text as the pane must show it: one glyph per byte.
std::string Glyphs(const std::string& text) {
  std::string shown;
  for (char c : text) shown += console::GlyphUtf8(static_cast<uint8_t>(c));
  return shown;
}

struct View {
  const char* what;
  std::string keys;  // from the program's start, typed as text
  int row = 0;       // and a row it must show (0: none), spelt out
  std::string text = {};
};

// For each view: the program runs headless with the keys up to that view,
// giving the model; the pane, fed the same keys, must show exactly it.
template <typename Headless>
void ExpectPaneShowsModel(Tmux& t, const std::vector<View>& views, Headless runHeadless) {
  const std::string title = t.Format("#{pane_title}");
  std::string typed;
  ASSERT_NO_FATAL_FAILURE(testing_support::ForEachCase(views, [&](const View& v) {
    runHeadless(v.keys);
    const std::vector<std::string> want = ModelRows();
    if (v.row > 0) {
      EXPECT_EQ(want[static_cast<size_t>(v.row - 1)], v.text);
    }
    ASSERT_EQ(v.keys.compare(0, typed.size(), typed), 0);
    t.SendText(v.keys.substr(typed.size()));
    typed = v.keys;
    EXPECT_TRUE(WaitForRows(t, want)) << "want:\n" << Joined(want) << "pane:\n" << t.Capture();
    EXPECT_EQ(t.Format("#{pane_title}"), title);
  }));
}

TEST(StoredHostileText, ProtocolTextsShowAsGlyphs) {
  protofix::Board b(hostile::HostileProtocolFile(false));
  const Bytes before = b.File();
  Tmux t(b.board.Dir(), {BinaryOf(Program::Protocol)});
  ASSERT_TRUE(t.WaitForText("3:Proto 3"));
  const protofix::TProtRec r = hostile::HostileProtocol(false);
  ASSERT_NO_FATAL_FAILURE(ExpectPaneShowsModel(t,
                       {{"list", "", 4, "2:" + Glyphs(r.Name.Get())},
                        {"list, the name of bytes 1-31", "", 6, "4:" + Glyphs(hostile::Bytes0To(31).substr(1) + "!")},
                        {"edit screen", "e2\r", 2, "B. Key            : " + Glyphs("\r")},
                        {"name field", "e2\rA", 1, "A. Name           : " + Glyphs(r.Name.Get())},
                        {"edit screen again", "e2\rA\r", 3, "C. Upload line    : " + Glyphs(r.UploadLine.Get())},
                        {"upload line field", "e2\rA\rC"},
                        {"download line field", "e2\rA\rC\rD"},
                        {"log file field", "e2\rA\rC\rD\rE"}},
                       [](const std::string& keys) { protofix::RunKeys(keys); }));
  t.SendText("\rq");
  ASSERT_TRUE(t.WaitForText("3:Proto 3"));
  t.SendText("q");
  EXPECT_EQ(t.WaitForExit(), 0) << t.Capture();
  EXPECT_EQ(t.SttyBefore(), t.SttyAfter());
  EXPECT_EQ(b.File(), before);  // every field left with Enter unchanged: the same bytes written back
}

TEST(StoredHostileText, LevelTextsShowAsGlyphs) {
  levelfix::Board b(hostile::HostileLevels(false));
  const Bytes before = b.File();
  const std::string desc = levelfix::FromImage(before).Description.Get();
  Tmux t(b.board.Dir(), {BinaryOf(Program::Level)});
  ASSERT_TRUE(t.WaitForText("quit"));
  ASSERT_NO_FATAL_FAILURE(ExpectPaneShowsModel(t,
                       {{"edit screen", "\r", 2, " 1] Description       :" + Glyphs(desc)},
                        {"description field", "\r1", 3, " 2] User Note         :" + Glyphs(hostile::Bytes0To(29))},
                        {"edit screen again", "\r1\r"},
                        {"note field", "\r1\r2"},
                        {"starting menu field", "\r1\r2\r6"},
                        {"edit screen after the fields", "\r1\r2\r6\r"},
                        {"level 2", "\r1\r2\r6\r]", 2,
                         " 1] Description       :" + Glyphs(hostile::Bytes0To(30).substr(1))},
                        {"level 2's description field", "\r1\r2\r6\r]1"},
                        {"level 3", "\r1\r2\r6\r]1\r]"}},
                       [](const std::string& keys) { levelfix::RunKeys(keys); }));
  t.SendText("q");
  ASSERT_TRUE(t.WaitForText("edit levels"));
  t.SendKeys({"Up", "Enter"});
  EXPECT_EQ(t.WaitForExit(), 0) << t.Capture();
  EXPECT_EQ(t.SttyBefore(), t.SttyAfter());
  EXPECT_EQ(b.File(), before);
}

}  // namespace
