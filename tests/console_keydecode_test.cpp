// SPDX-License-Identifier: MIT
// The key decoder: real sequences of the terminals the console meets, split
// input, the Esc timeout, junk, and UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "console/keydecode.h"
#include "console/keys.h"
#include "support/cases.h"

namespace {

using console::DecodeAvailable;
using console::DecodeKey;
using console::Match;

// Everything arrived in one read, and then time passed.
std::string DecodeAll(const std::string& bytes) {
  std::string pending = bytes, keys;
  DecodeAvailable(pending, 10000, keys);
  EXPECT_TRUE(pending.empty());
  return keys;
}

std::string Ext(int scan) { return std::string{'\0', static_cast<char>(scan)}; }

// The scan codes as plain ints, the type of the tables below.
constexpr int kHome = keys::kHome, kUp = keys::kUp, kPgUp = keys::kPgUp, kLeft = keys::kLeft,
              kCenter = keys::kCenter, kRight = keys::kRight, kEnd = keys::kEnd, kDown = keys::kDown,
              kPgDn = keys::kPgDn, kIns = keys::kInsert, kDel = keys::kDelete, kF1 = keys::kF1,
              kF11 = keys::kF11, kF12 = keys::kF12;
int F(int n) { return n <= 10 ? kF1 + n - 1 : n == 11 ? kF11 : kF12; }

struct Seq {
  const char* terminal;
  std::string bytes;
  std::string keys;
};

// The sequences each terminal sends (after ESC), with and without modifiers.
std::vector<Seq> Table() {
  std::vector<Seq> t;
  auto add = [&](const char* term, const std::string& s, const std::string& k) {
    t.push_back({term, "\x1b" + s, k});
  };
  // Linux console: arrows, editing keys as [n~, F1-F5 as [[A-[[E, F6-F12
  // and Shift-F3..F10 as [n~, keypad 5 as [G.
  for (auto [s, k] : {std::pair{"[A", kUp}, {"[B", kDown}, {"[C", kRight}, {"[D", kLeft},
                      {"[1~", kHome}, {"[4~", kEnd}, {"[2~", kIns}, {"[3~", kDel},
                      {"[5~", kPgUp}, {"[6~", kPgDn}, {"[G", kCenter}, {"[[A", F(1)},
                      {"[[B", F(2)}, {"[[C", F(3)}, {"[[D", F(4)}, {"[[E", F(5)},
                      {"[17~", F(6)}, {"[18~", F(7)}, {"[19~", F(8)}, {"[20~", F(9)},
                      {"[21~", F(10)}, {"[23~", F(11)}, {"[24~", F(12)}, {"[25~", F(3)},
                      {"[26~", F(4)}, {"[28~", F(5)}, {"[29~", F(6)}, {"[31~", F(7)},
                      {"[32~", F(8)}, {"[33~", F(9)}, {"[34~", F(10)}}) {
    add("linux", s, Ext(k));
  }
  // xterm, normal cursor mode, and the modified forms (Shift 2 ... Ctrl 5,
  // Ctrl-Alt-Shift 8).
  for (auto [s, k] : {std::pair{"[A", kUp}, {"[B", kDown}, {"[C", kRight}, {"[D", kLeft},
                      {"[H", kHome}, {"[F", kEnd}, {"[E", kCenter}, {"[2~", kIns},
                      {"[3~", kDel}, {"[5~", kPgUp}, {"[6~", kPgDn}, {"OP", F(1)},
                      {"OQ", F(2)}, {"OR", F(3)}, {"OS", F(4)}, {"[15~", F(5)},
                      {"[17~", F(6)}, {"[18~", F(7)}, {"[19~", F(8)}, {"[20~", F(9)},
                      {"[21~", F(10)}, {"[23~", F(11)}, {"[24~", F(12)}, {"[1;5A", kUp},
                      {"[1;2B", kDown}, {"[1;3C", kRight}, {"[1;8D", kLeft},
                      {"[1;5H", kHome}, {"[1;2F", kEnd}, {"[2;5~", kIns}, {"[3;2~", kDel},
                      {"[5;5~", kPgUp}, {"[6;3~", kPgDn}, {"[1;2P", F(1)}, {"[1;5Q", F(2)},
                      {"[1;3R", F(3)}, {"[1;6S", F(4)}, {"[15;2~", F(5)}, {"[21;5~", F(10)},
                      {"[24;6~", F(12)}, {"[Z", 15}}) {
    add("xterm", s, Ext(k));
  }
  // xterm in application cursor mode, including old-style modified SS3.
  for (auto [s, k] : {std::pair{"OA", kUp}, {"OB", kDown}, {"OC", kRight}, {"OD", kLeft},
                      {"OH", kHome}, {"OF", kEnd}, {"OE", kCenter}, {"O2P", F(1)},
                      {"O5S", F(4)}, {"O1;5A", kUp}}) {
    add("xterm-app", s, Ext(k));
  }
  // tmux/screen (TERM=screen or tmux): Home/End as [1~ [4~, F1-F4 as SS3.
  for (auto [s, k] : {std::pair{"[1~", kHome}, {"[4~", kEnd}, {"OA", kUp}, {"[D", kLeft},
                      {"OP", F(1)}, {"OS", F(4)}, {"[15~", F(5)}, {"[24~", F(12)},
                      {"[1;5D", kLeft}, {"[5;2~", kPgUp}}) {
    add("tmux", s, Ext(k));
  }
  // rxvt: Home/End as [7~ [8~, F1-F4 as [11~-[14~, Shift-arrows [a-[d,
  // Ctrl-arrows Oa-Od, $ for Shift, ^ for Ctrl, @ for Ctrl-Shift, and Esc as
  // the Alt prefix.
  for (auto [s, k] : {std::pair{"[7~", kHome}, {"[8~", kEnd}, {"[11~", F(1)}, {"[12~", F(2)},
                      {"[13~", F(3)}, {"[14~", F(4)}, {"[a", kUp}, {"[b", kDown},
                      {"[c", kRight}, {"[d", kLeft}, {"Oa", kUp}, {"Od", kLeft},
                      {"[7$", kHome}, {"[8^", kEnd}, {"[2$", kIns}, {"[3^", kDel},
                      {"[5@", kPgUp}, {"[6$", kPgDn}, {"[11^", F(1)}, {"[23$", F(11)},
                      {"[24@", F(12)}, {"\x1b[A", kUp}, {"\x1b[3~", kDel}}) {
    add("rxvt", s, Ext(k));
  }
  // PuTTY (default ESC[n~ mode and its Linux mode, keypad 5, Alt prefix).
  for (auto [s, k] : {std::pair{"[1~", kHome}, {"[4~", kEnd}, {"[11~", F(1)}, {"[14~", F(4)},
                      {"[[A", F(1)}, {"[[E", F(5)}, {"OA", kUp}, {"OD", kLeft},
                      {"[G", kCenter}, {"\x1bOC", kRight}}) {
    add("putty", s, Ext(k));
  }
  // PuTTY's rxvt Home and End (the keypad being numeric, ESC O w is no
  // keypad 7).
  add("putty-rxvt", "[H", Ext(kHome));
  add("putty-rxvt", "Ow", Ext(kEnd));
  // Application keypad bytes.
  add("keypad", "OM", "\r");
  add("keypad", "Oq", "1");
  return t;
}

TEST(KeyDecode, TerminalSequences) {
  for (const Seq& s : Table()) {
    SCOPED_TRACE(std::string(s.terminal) + " " + testing::PrintToString(s.bytes));
    EXPECT_EQ(DecodeAll(s.bytes), s.keys);
    // The whole sequence is one complete answer at once, without waiting.
    auto d = DecodeKey(s.bytes, 0);
    EXPECT_EQ(d.match, Match::Complete);
    EXPECT_EQ(d.used, s.bytes.size());
    // Split anywhere, every part arriving quickly: each prefix asks for
    // more, and the key comes out once.
    for (size_t cut = 1; cut < s.bytes.size(); ++cut) {
      EXPECT_EQ(DecodeKey(s.bytes.substr(0, cut), 20).match, Match::NeedMore) << "cut " << cut;
    }
    EXPECT_EQ(DecodeAll(s.bytes + "x" + s.bytes), s.keys + "x" + s.keys);
  }
}

// The application keypad (a terminal that stays in keypad mode): every key
// is the byte printed on it, Enter is Enter; only 7, ESC O w, is End.
TEST(KeyDecode, ApplicationKeypad) {
  const std::pair<const char*, const char*> keys[] = {
      {"p", "0"}, {"q", "1"}, {"r", "2"}, {"s", "3"}, {"t", "4"}, {"u", "5"},
      {"v", "6"}, {"x", "8"}, {"y", "9"}, {"j", "*"}, {"k", "+"},
      {"l", ","}, {"m", "-"}, {"n", "."}, {"o", "/"}, {"M", "\r"},
  };
  for (auto [final, key] : keys) {
    const std::string seq = std::string("\x1bO") + final;
    SCOPED_TRACE(testing::PrintToString(seq));
    EXPECT_EQ(DecodeAll(seq), key);
    EXPECT_EQ(DecodeKey(seq, 0).used, 3u);
  }
}

TEST(KeyDecode, PlainBytes) {
  const std::pair<std::string, std::string> cases[] = {
      {"aZ9 ~", "aZ9 ~"},
      {"\r", "\r"},
      {"\n", "\r"},       // Enter as LF
      {"\x7f", "\b"},     // Backspace as DEL
      {"\b", "\b"},
      {"\x19\t\x0c", "\x19\t\x0c"},  // Ctrl-Y, Tab, Ctrl-L as they are
      {std::string("a\0b", 3), "ab"},  // a NUL would read as an extended key
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(DecodeAll(in), out) << testing::PrintToString(in);
}

TEST(KeyDecode, EscTiming) {
  // A lone Esc waits for a possible sequence, then counts as Esc.
  auto d = DecodeKey("\x1b", 0);
  EXPECT_EQ(d.match, Match::NeedMore);
  EXPECT_EQ(d.waitMs, console::kEscWaitMs);
  EXPECT_EQ(DecodeKey("\x1b", console::kEscWaitMs - 1).match, Match::NeedMore);
  d = DecodeKey("\x1b", console::kEscWaitMs);
  EXPECT_EQ(d.match, Match::Complete);
  EXPECT_EQ(d.keys, "\x1b");

  // Once ESC [ or ESC O has come, the rest may take longer.
  for (std::string s : {"\x1b[", "\x1bO", "\x1b[1;", "\x1b[[", "\x1b[15"}) {
    d = DecodeKey(s, 100);
    EXPECT_EQ(d.match, Match::NeedMore) << testing::PrintToString(s);
    EXPECT_EQ(d.waitMs, console::kSeqWaitMs);
  }
  // Too late: Esc then '[' (or 'O') typed by hand; a half sequence is dropped.
  EXPECT_EQ(DecodeAll("\x1b["), "\x1b[");
  EXPECT_EQ(DecodeAll("\x1bO"), "\x1bO");
  EXPECT_EQ(DecodeAll("\x1b[1;5"), "");
  EXPECT_EQ(DecodeAll("\x1b[["), "");

  // Esc followed by a byte that starts no sequence: Esc, then the byte.
  EXPECT_EQ(DecodeAll("\x1bq"), "\x1bq");
  EXPECT_EQ(DecodeAll("\x1bQ"), "\x1bQ");
  EXPECT_EQ(DecodeAll("\x1b\r"), "\x1b\r");
  d = DecodeKey("\x1bq", 0);
  EXPECT_EQ(d.used, 1u);
  EXPECT_EQ(d.keys, "\x1b");
  EXPECT_EQ(DecodeAll("\x1b\x1b"), "\x1b\x1b");
  EXPECT_EQ(DecodeKey("\x1b\x1b", 0).match, Match::NeedMore);
}

TEST(KeyDecode, UnknownSequencesAreSwallowedWhole) {
  const std::string cases[] = {
      "\x1b[99~",      // no such key number
      "\x1b[?1;2c",    // a device attributes reply
      "\x1b[>0;95;0c", // secondary reply
      "\x1b[12;40R",   // a cursor position report: like F3, but with a row
      "\x1b[I",        // focus in
      "\x1b[27;5;9~",  // modifyOtherKeys
      "\x1b[9u",       // CSI u
      "\x1bOz",        // unknown SS3
      "\x1b[[Z",       // unknown Linux-console F key
      "\x1b[1 q",      // an intermediate byte
      "\x1b[@",        // Insert or a function key elsewhere; no terminal's Home
      "\x1b[~",        // the numbered keys without a number
      "\x1b[$",
      "\x1b[;5~",
      "\x1b[" + std::string(40, '1') + "~",
  };
  testing_support::ForEachCase(cases, [&](const auto& s) {
    EXPECT_EQ(DecodeAll("a" + s + "b"), "ab");
  });
  // A sequence broken off by a control byte drops its start only.
  EXPECT_EQ(DecodeAll("\x1b[1;\r"), "\r");
  EXPECT_EQ(DecodeAll("\x1b[1\x1b[A"), Ext(kUp));
}

TEST(KeyDecode, Utf8ToCp437) {
  const std::pair<std::string, std::string> cases[] = {
      {"\xc3\xa9", "\x82"},           // é
      {"\xc3\x87\xc3\xbc", "\x80\x81"},  // Çü
      {"\xe2\x95\x94", "\xc9"},       // ╔
      {"\xe2\x96\x88", "\xdb"},       // █
      {"\xc2\xa0", "\xff"},           // no-break space
      {"\xcf\x80", "\xe3"},           // π
      {"\xe2\x82\xac", ""},           // € is not in CP437: dropped
      {"\xf0\x9f\x98\x80", ""},       // emoji: dropped
      {"\xe2\x98\xba", ""},           // ☺ would be control byte 1: dropped
      {"\xc2\x85", ""},               // a C1 control: dropped
      {"\xff\xfe", ""},               // not UTF-8
      {"\xc0\xa9", ""},               // overlong
      {"\xe0\x83\xa9", ""},           // overlong é, three bytes
      {"\xf0\x80\x83\xa9", ""},       // overlong é, four bytes
      {"\xed\xa0\x80", ""},           // surrogate
      {"\xe2\x95x", "x"},             // broken off: the next byte survives
      {"a\xe9z", "az"},               // a Latin-1 byte
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(DecodeAll(in), out) << testing::PrintToString(in);

  // A character split across reads waits for its last byte.
  EXPECT_EQ(DecodeKey("\xe2", 0).match, Match::NeedMore);
  EXPECT_EQ(DecodeKey("\xe2\x95", 10).match, Match::NeedMore);
  EXPECT_EQ(DecodeKey("\xe2\x95\x94", 0).keys, "\xc9");
}

TEST(KeyDecode, SplitAcrossReadsWithDecodeAvailable) {
  // F5 of xterm arriving byte by byte, with a complete key before it.
  std::string pending, keys;
  const std::string bytes = "z\x1b[15~";
  for (size_t i = 0; i < bytes.size(); ++i) {
    pending.push_back(bytes[i]);
    int wait = DecodeAvailable(pending, 0, keys);
    int want = i == 0 || i + 1 == bytes.size() ? -1 : i == 1 ? console::kEscWaitMs : console::kSeqWaitMs;
    EXPECT_EQ(wait, want) << i;
  }
  EXPECT_EQ(keys, "z" + Ext(63));
  EXPECT_TRUE(pending.empty());

  // A lone Esc stays pending until its wait is over.
  pending = "\x1b";
  keys.clear();
  EXPECT_EQ(DecodeAvailable(pending, 10, keys), console::kEscWaitMs);
  EXPECT_EQ(pending, "\x1b");
  EXPECT_EQ(DecodeAvailable(pending, console::kEscWaitMs, keys), -1);
  EXPECT_EQ(keys, "\x1b");
}

}  // namespace
