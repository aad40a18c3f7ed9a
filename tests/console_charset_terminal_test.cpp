// SPDX-License-Identifier: MIT
// The built programs on a real pseudo-terminal under each character set
// (from the locale or VANTREL_CHARSET), showing a protocol name and a level
// description that hold the box glyphs ═ and ╛ and bytes 1-31: every byte
// they send is either one of their own control sequences or text that obeys
// the set's rules, and the glyphs arrive as that set's bytes. A typed
// Latin-1 é is stored as CP437 0x82; bytes 0x80-0x9F typed where they are
// letters (CP850, windows-1252) as the CP437 letters they are.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/board.h"
#include "support/cases.h"
#include "support/codepoint.h"
#include "support/level_fixture.h"
#include "support/protocol_fixture.h"
#include "support/pty.h"
#include "support/tmux.h"

namespace {

using testing_support::Pty;
using testing_support::TempBoard;

// EightBit: a set with C1 controls at 0x80-0x9F; Letters: one with letters
// there (each byte sent must be a character of the set).
enum class Rule { Utf8, Cp437, EightBit, Letters, Ascii };

// Splits what the program sent into its control sequences (ESC, then a CSI
// up to its final byte, or one more byte) and the rest, the text; checks
// every text byte against the set's rules. Returns the text.
std::string TextOf(const std::string& wire, Rule rule, const char* set = "") {
  std::string text;
  for (size_t i = 0; i < wire.size(); ++i) {
    const auto b = static_cast<uint8_t>(wire[i]);
    if (b == 0x1b) {
      if (i + 1 < wire.size() && wire[i + 1] == '[') {
        i += 2;
        while (i < wire.size() && !(wire[i] >= 0x40 && wire[i] <= 0x7e)) ++i;
      } else {
        ++i;
      }
      continue;
    }
    if (b == '\r' || b == '\n' || b == '\a') continue;
    EXPECT_FALSE(b < 0x20 || b == 0x7f) << "control byte " << int(b) << " at " << i;
    if (rule == Rule::Ascii) {
      EXPECT_LT(b, 0x80) << "at " << i;
    }
    if (rule == Rule::EightBit) {
      EXPECT_FALSE(b >= 0x80 && b < 0xa0) << "C1 byte " << int(b) << " at " << i;
    }
    if (rule == Rule::Letters && b >= 0x80) {
      EXPECT_GE(testing_support::CodePoint(set, b), 0xa0) << "byte " << int(b) << " at " << i << ": not in " << set;
    }
    text.push_back(static_cast<char>(b));
  }
  if (rule != Rule::Utf8) return text;
  // UTF-8: whole characters only, none of them a C1 control.
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<uint8_t>(text[i]);
    size_t len = lead < 0x80 ? 1 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc2 ? 2 : 0;
    EXPECT_NE(len, 0u) << "not UTF-8 at " << i;
    if (len == 0 || i + len > text.size()) break;
    for (size_t k = 1; k < len; ++k) EXPECT_EQ(static_cast<uint8_t>(text[i + k]) & 0xc0, 0x80) << i;
    if (len == 2) {
      EXPECT_FALSE(lead == 0xc2 && static_cast<uint8_t>(text[i + 1]) < 0xa0) << "C1 at " << i;
    }
    i += len;
  }
  return text;
}

// A directory of compiled locales for the 8-bit sets (glibc's localedef);
// empty when the machine lacks the locale sources (Debian package locales).
std::string Locales(const TempBoard& board) {
  const std::string dir = board.Path("locales/");
  bool all = std::system(("mkdir -p " + dir).c_str()) == 0;
  auto build = [&](const std::string& set, const std::string& name) {
    // localedef warns (status 1) about characters a set lacks; the result is usable.
    (void)!std::system(("localedef -i en_US -f " + set + " " + dir + name + " >/dev/null 2>&1").c_str());
    all = all && testing_support::Exists(dir + name + "/LC_CTYPE");
  };
  for (const char* set : {"ISO-8859-1", "IBM437", "IBM850", "CP1252"}) build(set, std::string("en_US.") + set);
  build("ISO-8859-1", "en_US.UTF-8");  // Latin-1 data under a name that says UTF-8
  return all ? dir : "";
}

TEST(CharsetTerminal, ProtocolListUnderEachSet) {
  TempBoard board;
  const std::string locales = Locales(board);
  ASSERT_FALSE(locales.empty()) << "localedef could not build the 8-bit locales (package locales)";
  // A name with ═ (its UTF-8 form holds 0x90, DCS) and ╛ (0x9B, CSI), then
  // bytes 1-31.
  std::string name = "\xCD\xBE";
  for (int b = 1; b < 32; ++b) name.push_back(static_cast<char>(b));
  name += "!";
  protedit::TProtRec rec = protofix::Sample(1);
  rec.Name.Set(name);
  const std::string dat = board.DataDir() + "protocol.dat";

  struct Case {
    const char* what;
    std::vector<std::string> env;
    Rule rule;
    std::string boxes;  // how ═╛ arrive
    const char* set = "";  // Rule::Letters: the set
  } cases[] = {
      {"C.UTF-8", {"LANG=C.UTF-8"}, Rule::Utf8, "\xe2\x95\x90\xe2\x95\x9b"},
      {"C locale", {"LC_ALL=C"}, Rule::Utf8, "\xe2\x95\x90\xe2\x95\x9b"},
      {"ISO-8859-1", {"LOCPATH=" + locales, "LC_ALL=en_US.ISO-8859-1"}, Rule::EightBit, "=+"},
      {"IBM437", {"LOCPATH=" + locales, "LANG=en_US.IBM437"}, Rule::Cp437, "\xCD\xBE"},
      {"IBM850", {"LOCPATH=" + locales, "LANG=en_US.IBM850"}, Rule::Letters, "\xCD+", "IBM850"},  // CP850 lacks ╛
      {"CP1252", {"LOCPATH=" + locales, "LC_ALL=en_US.CP1252"}, Rule::Letters, "=+", "CP1252"},
      {"VANTREL_CHARSET=ascii", {"LANG=C.UTF-8", "VANTREL_CHARSET=ascii"}, Rule::Ascii, "=+"},
      {"VANTREL_CHARSET=cp437", {"LANG=C.UTF-8", "VANTREL_CHARSET=cp437"}, Rule::Cp437, "\xCD\xBE"},
      {"VANTREL_CHARSET=utf8 over Latin-1",
       {"LOCPATH=" + locales, "LC_ALL=en_US.ISO-8859-1", "VANTREL_CHARSET=utf8"}, Rule::Utf8,
       "\xe2\x95\x90\xe2\x95\x9b"},
      // Which variable names the locale: LC_ALL, LC_CTYPE, LANG, the first
      // set and not empty; the one passed over states UTF-8.
      {"LC_ALL over LANG", {"LOCPATH=" + locales, "LC_ALL=en_US.ISO-8859-1", "LANG=C.UTF-8"}, Rule::EightBit, "=+"},
      {"LC_CTYPE over LANG", {"LOCPATH=" + locales, "LC_CTYPE=en_US.IBM437", "LANG=C.utf8"}, Rule::Cp437,
       "\xCD\xBE"},
      {"LC_ALL over LC_CTYPE", {"LOCPATH=" + locales, "LC_ALL=en_US.CP1252", "LC_CTYPE=en_US.UTF-8"},
       Rule::Letters, "=+", "CP1252"},
      {"empty LC_ALL passed over",
       {"LOCPATH=" + locales, "LC_ALL=", "LC_CTYPE=en_US.ISO-8859-1", "LANG=C.UTF-8"}, Rule::EightBit, "=+"},
      // A name stating UTF-8 is UTF-8 whether or not its locale is there:
      // one not installed leaves the C locale, and the C library refuses
      // Latin-1 data under such a name.
      {"UTF-8 locale not installed", {"LANG=xx_YY.UTF-8"}, Rule::Utf8, "\xe2\x95\x90\xe2\x95\x9b"},
      {"lowercase utf8, a modifier", {"LC_CTYPE=xx_YY.utf8@euro"}, Rule::Utf8, "\xe2\x95\x90\xe2\x95\x9b"},
      {"Latin-1 data named UTF-8", {"LOCPATH=" + locales, "LANG=en_US.UTF-8"}, Rule::Utf8,
       "\xe2\x95\x90\xe2\x95\x9b"},
  };
  ASSERT_NO_FATAL_FAILURE(testing_support::ForEachCase(cases, [&](const Case& c) {
    testing_support::WriteFile(dat, protofix::Join({rec}));
    std::vector<std::string> env = c.env;
    env.push_back("TERM=xterm");
    Pty p(board.Dir(), testing_support::BinPath("protocol-editor"), env);
    ASSERT_TRUE(p.ReadUntil(c.boxes)) << testing::PrintToString(p.Out());
    ASSERT_TRUE(p.ReadUntil("1:")) << testing::PrintToString(p.Out());
    p.Send("q");
    EXPECT_EQ(p.Wait(), 0);
    const std::string text = TextOf(p.Out(), c.rule, c.set);
    EXPECT_NE(text.find("1:" + c.boxes), std::string::npos) << testing::PrintToString(text);
    // Bracketed paste and the numeric keypad were switched on, and at the
    // end bracketed paste is off and the keypad numeric.
    EXPECT_NE(p.Out().find("\x1b[?2004h\x1b>"), std::string::npos);
    EXPECT_NE(p.Out().rfind("\x1b[?2004l\x1b>"), std::string::npos);
    EXPECT_GT(p.Out().rfind("\x1b[?2004l"), p.Out().rfind("\x1b[?2004h"));

    // level-editor: level 1's description holds the same bytes (30 of them).
    testing_support::Bytes levels = levelfix::Image(levelfix::Plain(name.substr(0, 29) + "!"));
    for (int k = 2; k <= 255; ++k) {
      const testing_support::Bytes other = levelfix::Image(levelfix::Plain("level"));
      levels.insert(levels.end(), other.begin(), other.end());
    }
    testing_support::WriteFile(board.DataDir() + "levels.dat", levels);
    Pty l(board.Dir(), testing_support::BinPath("level-editor"), env);
    ASSERT_TRUE(l.ReadUntil("quit")) << testing::PrintToString(l.Out());
    l.Send("\r");  // edit levels
    ASSERT_TRUE(l.ReadUntil(c.boxes)) << testing::PrintToString(l.Out());
    l.Send("q");
    ASSERT_TRUE(l.ReadUntil("quit"));
    l.Send("22\r");  // down to quit, choose it
    EXPECT_EQ(l.Wait(), 0);
    const std::string levelText = TextOf(l.Out(), c.rule, c.set);
    EXPECT_NE(levelText.find(c.boxes), std::string::npos) << testing::PrintToString(levelText);
  }));

}

// Typed in a field: é on a Latin-1 terminal (0xE9) is stored as CP437's é,
// 0x82; bytes 0x80-0x9F on terminals whose 0x80-0x9F are letters as the
// CP437 letters they are, a letter CP437 lacks dropped alone (ø and ›, both
// 0x9B, take no key after them). The list then shows the name in the
// terminal's set: é as CP850's 0x82, ƒ as windows-1252's 0x83.
TEST(CharsetTerminal, TypedEightBitLettersAreStored) {
  TempBoard board;
  const std::string locales = Locales(board);
  ASSERT_FALSE(locales.empty()) << "localedef could not build the 8-bit locales (package locales)";
  std::string high;  // 0x80-0x9F
  for (int b = 0x80; b < 0xa0; ++b) high.push_back(static_cast<char>(b));
  std::string cp850Stored;  // CP850 has CP437's letters at 0x80-0x9A, 0x9C, 0x9F
  for (int b = 0x80; b < 0xa0; ++b)
    if (b != 0x9b && b != 0x9d && b != 0x9e) cp850Stored.push_back(static_cast<char>(b));
  struct Case {
    const char* locale;
    std::string typed;
    std::string stored;
    std::string listed;  // the name as the list sends it
  } cases[] = {
      {"en_US.ISO-8859-1", "\xe9", "\x82", "\xe9"},
      {"en_US.ISO-8859-1", "\xeb!", "\x89!", "\xeb!"},  // ë
      {"en_US.IBM850", high + "!", cp850Stored + "!", cp850Stored + "!"},
      {"en_US.IBM850", "\x9b" "a\x82", "a\x82", "a\x82"},
      {"en_US.CP1252", high + "!", "\x9f!", "\x83!"},  // only ƒ is in CP437
      {"en_US.CP1252", "\x9b" "a", "a", "a"},
  };
  const std::string dat = board.DataDir() + "protocol.dat";
  testing_support::ForEachCase(cases, [&](const Case& c) {
    testing_support::WriteFile(dat, protofix::Join({protofix::Sample(1)}));
    Pty p(board.Dir(), testing_support::BinPath("protocol-editor"),
          {"LOCPATH=" + locales, "LC_ALL=" + std::string(c.locale), "TERM=xterm"});
    ASSERT_TRUE(p.ReadUntil("1:"));
    p.Send("e");
    ASSERT_TRUE(p.ReadUntil("edit 1-1 :"));
    p.Send("1\r");
    ASSERT_TRUE(p.ReadUntil("A. Name"));
    p.Send("A\x19" + c.typed + "\r");
    p.Send("q");
    ASSERT_TRUE(p.ReadUntil("1:" + c.listed)) << testing::PrintToString(p.Out());
    p.Send("q");
    EXPECT_EQ(p.Wait(), 0);
    EXPECT_EQ(protofix::FromImage(testing_support::ReadFile(dat)).Name.Get(), c.stored);
  });
}

// TERM=dumb or unknown, or a VANTREL_CHARSET value the programs do not
// know: one line on standard error, status 1, no byte on the terminal and no
// file touched (no INI written).
TEST(CharsetTerminal, DumbTerminalOrUnknownCharsetIsRefused) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"TERM=dumb"}, "TERM=dumb: the terminal cannot show a full screen"},
      {{"TERM=unknown"}, "TERM=unknown: the terminal cannot show a full screen"},
      {{"TERM=xterm", "VANTREL_CHARSET=latin1"},
       "VANTREL_CHARSET=latin1: not a known character set (use utf8, cp437 or ascii)"},
      {{"TERM=xterm", "VANTREL_CHARSET=\x1b[2J"},
       "VANTREL_CHARSET=?[2J: not a known character set (use utf8, cp437 or ascii)"},
  };
  for (const auto& [env, message] : cases) {
    for (const char* program : {"protocol-editor", "level-editor"}) {
      SCOPED_TRACE(message + " " + program);
      TempBoard board(false);
      std::vector<std::string> all = env;
      all.push_back("PATH=/usr/bin:/bin");
      Pty p(board.Dir(), "/bin/sh", all);
      // sh reads its command from the terminal: run the program with its
      // standard error in a file.
      p.Send("exec " + testing_support::BinPath(program) + " 2>err\n");
      EXPECT_EQ(p.Wait(), 1) << testing::PrintToString(p.Out());
      EXPECT_EQ(testing_support::ReadText(board.Path("err")), std::string(program) + ": " + message + "\n");
      EXPECT_EQ(p.Out().find("\x1b["), std::string::npos) << testing::PrintToString(p.Out());
      EXPECT_FALSE(testing_support::Exists(board.Path("vantrel.ini")));
    }
  }
}

// The C library's locale archive may hold a locale under a name that states
// another codeset than its data has; while the archive is in use, the
// locale it loads decides. The archive is the system's, so the program runs
// in a mount namespace of its own where a temporary one stands in for it.
TEST(CharsetTerminal, LocaleArchiveDecidesUnderItsNames) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a locale archive for one program";
  if (std::system("unshare -m true >/dev/null 2>&1") != 0) GTEST_SKIP() << "no mount namespace here (unshare -m)";
  TempBoard board;
  const std::string root = board.Path("root");
  const std::string dir = root + "/usr/lib/locale";
  // localedef warns (status 1) about characters Latin-1 lacks; the result is usable.
  (void)!std::system(("mkdir -p " + dir + " && localedef --prefix=" + root +
                      " -i en_US -f ISO-8859-1 en_US.UTF-8 >/dev/null 2>&1").c_str());
  ASSERT_TRUE(testing_support::Exists(dir + "/locale-archive")) << "localedef could not build the archive";
  protedit::TProtRec rec = protofix::Sample(1);
  rec.Name.Set("\xCD\xBE!");  // ═╛
  testing_support::WriteFile(board.DataDir() + "protocol.dat", protofix::Join({rec}));
  Pty p(board.Dir(), "/usr/bin/unshare", {"LANG=en_US.UTF-8", "TERM=xterm"},
        {"-m", "/bin/sh", "-c",
         "/usr/bin/mount --bind " + dir + " /usr/lib/locale && exec " + testing_support::BinPath("protocol-editor")});
  ASSERT_TRUE(p.ReadUntil("1:")) << testing::PrintToString(p.Out());
  p.Send("q");
  EXPECT_EQ(p.Wait(), 0);
  EXPECT_NE(TextOf(p.Out(), Rule::EightBit).find("1:=+!"), std::string::npos) << testing::PrintToString(p.Out());
}

}  // namespace
