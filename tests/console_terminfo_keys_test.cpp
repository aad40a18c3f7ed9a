// SPDX-License-Identifier: MIT
// Keys of more terminals, as their terminfo entries (infocmp) say they send
// them: each sequence decodes to its PC key whole and split at every byte,
// with the configuration the console takes from that TERM. Also the bytes
// that mean different keys by TERM, 8-bit CSI, CR LF, ESCDELAY and
// bracketed paste.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "console/glyph.h"
#include "console/keydecode.h"
#include "support/cases.h"

namespace {

using console::Decoded;
using console::DecodeInput;
using console::DecodeKey;
using console::Input;
using console::Key;
using console::KeyConfig;
using console::KeyConfigFor;
using console::KeyState;
using console::Match;

std::string Ext(int scan) { return std::string{'\0', static_cast<char>(scan)}; }

// A terminfo string as bytes: \E, ^X, \nnn and the other escapes.
std::string Unescape(const std::string& v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    char c = v[i];
    if (c == '^' && i + 1 < v.size()) {
      out.push_back(static_cast<char>(v[++i] == '?' ? 127 : v[i] & 0x1f));
    } else if (c == '\\' && i + 1 < v.size()) {
      char e = v[++i];
      if (e == 'E' || e == 'e') out.push_back('\x1b');
      else if (e >= '0' && e <= '7') {
        int n = 0;
        for (int k = 0; k < 3 && i < v.size() && v[i] >= '0' && v[i] <= '7'; ++k) n = n * 8 + (v[i++] - '0');
        --i;
        out.push_back(static_cast<char>(n == 0 ? 0x80 : n));  // \0 is written \200
      } else if (e == 'r') out.push_back('\r');
      else if (e == 'n') out.push_back('\n');
      else if (e == 't') out.push_back('\t');
      else if (e == 's') out.push_back(' ');
      else out.push_back(e);  // \\ \, \^ \:
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// The key_* strings of a terminfo entry (infocmp -1 -L).
std::map<std::string, std::string> TerminfoKeys(const std::string& term) {
  std::map<std::string, std::string> keys;
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(("infocmp -1 -L " + term + " 2>/dev/null").c_str(), "r"), pclose);
  if (!p) return keys;
  char line[4096];
  while (fgets(line, sizeof line, p.get())) {
    std::string l(line);
    size_t start = l.find_first_not_of(" \t");
    if (start == std::string::npos || l.compare(start, 4, "key_") != 0) continue;
    size_t eq = l.find('=', start);
    size_t end = l.rfind(',');
    if (eq == std::string::npos || end == std::string::npos || end < eq) continue;
    keys[l.substr(start, eq - start)] = Unescape(l.substr(eq + 1, end - eq - 1));
  }
  return keys;
}

// PC key bytes of the terminfo capabilities the programs know.
const std::map<std::string, std::string>& PcKeys() {
  static const std::map<std::string, std::string> m = [] {
    std::map<std::string, std::string> k = {
        {"key_home", Ext(71)},  {"key_up", Ext(72)},    {"key_ppage", Ext(73)}, {"key_left", Ext(75)},
        {"key_b2", Ext(76)},    {"key_right", Ext(77)}, {"key_end", Ext(79)},   {"key_down", Ext(80)},
        {"key_npage", Ext(81)}, {"key_ic", Ext(82)},    {"key_dc", Ext(83)},    {"key_btab", Ext(15)},
        {"key_backspace", "\b"}, {"key_f11", Ext(133)}, {"key_f12", Ext(134)},
    };
    for (int n = 1; n <= 10; ++n) k["key_f" + std::to_string(n)] = Ext(58 + n);
    return k;
  }();
  return m;
}

// Decodes bytes arriving in reads split at the given offsets, quickly one
// after the other, then waits long enough for every timeout.
std::string Feed(const std::string& bytes, const KeyConfig& cfg, std::vector<size_t> cuts = {}) {
  KeyState st;
  std::vector<Key> keys;
  std::string pending;
  size_t from = 0;
  cuts.push_back(bytes.size());
  for (size_t cut : cuts) {
    pending += bytes.substr(from, cut - from);
    from = cut;
    DecodeInput(pending, 20, cfg, st, keys);
  }
  DecodeInput(pending, 100000, cfg, st, keys);
  EXPECT_TRUE(pending.empty());
  std::string out;
  for (const Key& k : keys) out.push_back(static_cast<char>(k.byte));
  return out;
}

// Every sequence of the entry that stands for a PC key, whole and split.
void CheckEntry(const std::string& term, const std::vector<std::string>& skip, int atLeast = 14) {
  SCOPED_TRACE("TERM=" + term);
  const auto entry = TerminfoKeys(term);
  ASSERT_FALSE(entry.empty()) << "no terminfo entry for " << term << " (Debian package ncurses-term)";
  const KeyConfig cfg = KeyConfigFor(term.c_str(), nullptr, Input::Utf8);
  int checked = 0;
  for (const auto& [cap, bytes] : entry) {
    auto want = PcKeys().find(cap);
    if (want == PcKeys().end() || std::find(skip.begin(), skip.end(), cap) != skip.end()) continue;
    // Keypad 5 as ESC O u / ESC O r is the application keypad's digit; the
    // console switches the keypad to numeric, so it reads as the digit.
    if (cap == "key_b2" && bytes.size() == 3 && bytes.compare(0, 2, "\x1bO") == 0) continue;
    SCOPED_TRACE(cap + " " + testing::PrintToString(bytes));
    ++checked;
    const Decoded d = DecodeKey(bytes, 0, cfg);
    EXPECT_EQ(d.match, Match::Complete);
    EXPECT_EQ(d.used, bytes.size());
    EXPECT_EQ(Feed(bytes + "x", cfg), want->second + "x");
    for (size_t cut = 1; cut < bytes.size(); ++cut) {
      EXPECT_EQ(DecodeKey(bytes.substr(0, cut), 20, cfg).match, Match::NeedMore) << "cut " << cut;
      EXPECT_EQ(Feed(bytes, cfg, {cut}), want->second) << "cut " << cut;
    }
  }
  EXPECT_GE(checked, atLeast);
  std::cout << term << ": " << checked << " key sequences\n";
}

TEST(TerminfoKeys, ScoFamily) {
  // PuTTY's SCO mode sends 127 for both Backspace and Delete; 127 is taken
  // as Backspace there, the key typed most.
  ASSERT_NO_FATAL_FAILURE(CheckEntry("putty-sco", {"key_dc"}));
  ASSERT_NO_FATAL_FAILURE(CheckEntry("scoansi", {}));
  ASSERT_NO_FATAL_FAILURE(CheckEntry("cons25", {}));
}

TEST(TerminfoKeys, PuttyVt100AndXtermSun) {
  ASSERT_NO_FATAL_FAILURE(CheckEntry("putty-vt100", {}));
  ASSERT_NO_FATAL_FAILURE(CheckEntry("xterm-sun", {}));
}

// The terminals of the first key tables, so a change for the new ones is
// seen to keep them.
TEST(TerminfoKeys, EarlierTerminalsStillDecode) {
  // The Linux console's Shift-Tab, ESC Tab, stays Esc and then Tab: an Esc
  // typed before a Tab must not vanish, and Shift-Tab does nothing here.
  ASSERT_NO_FATAL_FAILURE(CheckEntry("linux", {"key_btab"}));
  for (const char* term : {"xterm", "screen", "tmux", "rxvt", "putty"}) CheckEntry(term, {});
  ASSERT_NO_FATAL_FAILURE(CheckEntry("ansi", {}, 7));  // few keys, but CSI L is Insert
}

// The terminals an operator is likely to meet today, so that a change for
// one is seen to keep the others (ESC O w as End, ESC [ @ as nothing).
TEST(TerminfoKeys, CommonTerminals) {
  for (const char* term : {"xterm-256color", "xterm-new", "putty-256color", "putty-noapp", "rxvt-unicode", "Eterm",
                           "aterm", "mrxvt", "konsole", "gnome-256color", "st-256color", "alacritty", "kitty",
                           "iterm2", "mintty", "cygwin", "ms-terminal", "screen-256color", "tmux-256color", "vt220",
                           "wsvt25"}) {
    ASSERT_NO_FATAL_FAILURE(CheckEntry(term, {}));
  }
  // vt100's F5-F10 are its application keypad's keys, which the numeric
  // keypad the console sets sends as digits; its ESC Tab as linux's.
  ASSERT_NO_FATAL_FAILURE(CheckEntry("vt100", {"key_f5", "key_f6", "key_f7", "key_f8", "key_f9", "key_f10"}, 9));
  ASSERT_NO_FATAL_FAILURE(CheckEntry("linux-16color", {"key_btab"}));
}

// Where terminals disagree on one sequence, TERM decides.
TEST(TerminfoKeys, TermDecidesWhereTerminalsDisagree) {
  struct Case {
    const char* term;
    std::string bytes;
    std::string keys;
  } cases[] = {
      {"linux", "\x1b[G", Ext(76)},     {"scoansi", "\x1b[G", Ext(81)},   // keypad 5 / PgDn
      {"xterm", "\x1b[P", Ext(59)},     {"cons25", "\x1b[P", Ext(62)},    // F1 / F4
      {"xterm", "\x1b[I", ""},          {"putty-sco", "\x1b[I", Ext(73)}, // focus-in / PgUp
      {"xterm", "\x1b[M", ""},          {"scoansi", "\x1b[M", Ext(59)},   // mouse report / F1
      {"xterm", "\x7f", "\b"},          {"scoansi", "\x7f", Ext(83)},     // Backspace / Delete
      {"putty-sco", "\x7f", "\b"},      {"cons25", "\x08", "\b"},
      {nullptr, "\x7f", "\b"},          {"sco-ansi", "\x1b[X", Ext(134)},
  };
  testing_support::ForEachCase(cases, [](const Case& c) {
    EXPECT_EQ(Feed(c.bytes, KeyConfigFor(c.term, nullptr, Input::Utf8)), c.keys);
  });
}

// 0x9B and 0x8F (raw, or C2 9B and C2 8F in UTF-8) start CSI and SS3 where
// the terminal's set has C1 controls there; in sets whose 0x80-0x9F are
// letters they are letters, and one that CP437 lacks is dropped alone.
TEST(TerminfoKeys, EightBitCsiAndSs3) {
  struct Case {
    Input input;
    const char* set;  // the EightBit set
    std::string bytes;
    std::string keys;
  } cases[] = {
      {Input::Utf8, "", "\x9b" "A", Ext(72)},        {Input::Utf8, "", "\xc2\x9b" "A", Ext(72)},
      {Input::Utf8, "", "\x9b" "6~", Ext(81)},       {Input::Utf8, "", "\xc2\x9b" "1;5D", Ext(75)},
      {Input::Utf8, "", "\x8f" "P", Ext(59)},        {Input::Utf8, "", "\xc2\x8f" "S", Ext(62)},
      {Input::Utf8, "", "\x9b" "2J" "x", "x"},       {Input::Utf8, "", "\xc2\x9b" "?25l" "x", "x"},  // not keys: swallowed whole
      {Input::EightBit, "ISO-8859-1", "\x9b" "B", Ext(80)},
      {Input::EightBit, "ISO-8859-1", "\x8f" "Q", Ext(60)},
      {Input::EightBit, "ISO-8859-1", "\xe9", "\x82"},
      {Input::EightBit, "ISO-8859-1", "\xc2\x9b" "A", Ext(72)},  // 0xC2 is Â: CP437 lacks it
      {Input::EightBit, "ISO-8859-1", "\x82x", "x"},              // a C1 control
      // CP850: é ü £ as CP437 has them, ø (0x9B) and × (0x9E) dropped alone.
      {Input::EightBit, "IBM850", "\x82\x81\x9c", "\x82\x81\x9c"},
      {Input::EightBit, "IBM850", "\x9b" "A\x9e" "6~", "A6~"},
      {Input::EightBit, "IBM850", "\x8f" "P", "\x8fP"},              // Å
      // windows-1252: ƒ is CP437's 0x9F; › (0x9B), € and the unused 0x8F dropped alone.
      {Input::EightBit, "CP1252", "\x83\x9b" "A\x80\x8f" "P", "\x9f" "AP"},
      {Input::EightBit, "KOI8-R", "\x9b" "B\x80", "\xf5" "B\xc4"},  // ⌡ and ─
      {Input::Cp437, "", "\x9b" "A", "\x9b" "A"},    // on a CP437 terminal 0x9B is a typed ¢
      {Input::Cp437, "", "\x82\xc9", "\x82\xc9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.set) + " " + testing::PrintToString(c.bytes));
    console::UseCharset(c.input == Input::EightBit ? console::Charset::EightBit : console::Charset::Utf8, c.set);
    const KeyConfig cfg = KeyConfigFor("xterm", nullptr, c.input);
    EXPECT_EQ(Feed(c.bytes, cfg), c.keys);
    for (size_t cut = 1; cut < c.bytes.size(); ++cut) EXPECT_EQ(Feed(c.bytes, cfg, {cut}), c.keys) << cut;
  }
  console::UseCharset(console::Charset::Utf8);
}

TEST(TerminfoKeys, CrLfAndCrNulAreOneEnter) {
  const KeyConfig cfg;
  const std::pair<std::string, std::string> cases[] = {
      {"\r\n", "\r"},     {std::string("\r\0", 2), "\r"}, {"\r\nx\r\n", "\rx\r"},
      {"\n\r", "\r\r"},   {"\r\r\n", "\r\r"},            {"\n\n", "\r\r"},
      {"a\rb", "a\rb"},
  };
  testing_support::ForEachCase(cases, [&](const auto& row) {
    const auto& [bytes, keys] = row;
    EXPECT_EQ(Feed(bytes, cfg), keys);
    for (size_t cut = 1; cut < bytes.size(); ++cut) EXPECT_EQ(Feed(bytes, cfg, {cut}), keys) << cut;
  });
}

// ESCDELAY sets the wait for a lone Esc; a begun sequence waits as before.
TEST(TerminfoKeys, EscDelay) {
  struct Case {
    const char* escDelay;
    int wait;
  } cases[] = {{nullptr, console::kEscWaitMs}, {"200", 200}, {"25", 25}, {"0", 0},
               {"", console::kEscWaitMs},      {"abc", console::kEscWaitMs}, {"-5", console::kEscWaitMs},
               {"99999", 10000}};
  for (const Case& c : cases) EXPECT_EQ(KeyConfigFor("xterm", c.escDelay, Input::Utf8).escWaitMs, c.wait);

  // An arrow split 80 ms apart: with ESCDELAY=200 the arrow; with 50, Esc
  // and two letters (as a slow link gave before).
  for (auto [escDelay, keys] : {std::pair{"200", Ext(72)}, {"50", std::string("\x1b[A")}}) {
    SCOPED_TRACE(escDelay);
    const KeyConfig cfg = KeyConfigFor("xterm", escDelay, Input::Utf8);
    KeyState st;
    std::vector<Key> out;
    std::string pending = "\x1b";
    EXPECT_EQ(DecodeInput(pending, 0, cfg, st, out), cfg.escWaitMs);
    DecodeInput(pending, 80, cfg, st, out);
    pending += "[A";
    DecodeInput(pending, 0, cfg, st, out);
    DecodeInput(pending, 100000, cfg, st, out);
    std::string got;
    for (const Key& k : out) got.push_back(static_cast<char>(k.byte));
    EXPECT_EQ(got, keys);
  }
}

// Pasted text: its printable characters, marked as pasted; control bytes,
// line ends and escape sequences inside it act as nothing.
TEST(TerminfoKeys, BracketedPaste) {
  const KeyConfig cfg;
  struct Case {
    std::string bytes;
    std::string typed, pasted;
  } cases[] = {
      {"a\x1b[200~b\r\nc\x1b[A\td\xc3\xa9\x7f\x1b[201~\r", "a\r", "bc[Ad\x82"},
      {"\x1b[200~x\x1b[200~y\x1b[201~z", "z", "xy"},  // a start marker inside: nothing of it
  };
  KeyState st;
  std::vector<Key> keys;
  std::string pending;
  testing_support::ForEachCase(cases, [&](const Case& c) {
    st = {};
    keys.clear();
    pending = c.bytes;
    EXPECT_EQ(DecodeInput(pending, 0, cfg, st, keys), -1);
    std::string typed, pasted, all;
    for (const Key& k : keys) {
      (k.pasted ? pasted : typed).push_back(static_cast<char>(k.byte));
      all.push_back(static_cast<char>(k.byte));
    }
    EXPECT_EQ(typed, c.typed);
    EXPECT_EQ(pasted, c.pasted);
    EXPECT_FALSE(st.inPaste);
    // The same split at every byte.
    for (size_t cut = 1; cut < c.bytes.size(); ++cut) EXPECT_EQ(Feed(c.bytes, cfg, {cut}), all) << cut;
  });

  // A paste whose end never comes ends after kPasteIdleMs without input.
  st = {};
  keys.clear();
  pending = "\x1b[200~xy";
  EXPECT_EQ(DecodeInput(pending, 0, cfg, st, keys), console::kPasteIdleMs);
  EXPECT_TRUE(st.inPaste);
  EXPECT_EQ(DecodeInput(pending, console::kPasteIdleMs, cfg, st, keys), -1);
  EXPECT_FALSE(st.inPaste);
  pending = "z";
  DecodeInput(pending, 0, cfg, st, keys);
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_TRUE(keys[1].pasted);
  EXPECT_FALSE(keys[2].pasted);
}

}  // namespace
