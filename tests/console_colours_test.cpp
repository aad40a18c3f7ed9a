// SPDX-License-Identifier: MIT
// Whether the screens are shown without colours, and how an attribute goes
// out then: the "colors" number of compiled terminfo entries (made here, and
// the system's own), the NO_COLOR rule, and the monochrome SGR.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "console/sgr.h"
#include "console/terminfo.h"
#include "support/board.h"
#include "support/cases.h"

namespace {

using console::ColorsOfEntry;

// A compiled entry: the header, names, booleans, the numbers (2 or 4 bytes
// each) and no strings.
std::string Entry(int magic, const std::string& names, int booleans, const std::vector<int>& numbers, int width) {
  std::string b;
  auto put = [&](long v, int size) {
    for (int i = 0; i < size; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  put(magic, 2);
  put(static_cast<long>(names.size() + 1), 2);
  put(booleans, 2);
  put(static_cast<long>(numbers.size()), 2);
  put(0, 2);
  put(0, 2);
  b += names;
  b.push_back('\0');
  b.append(static_cast<size_t>(booleans), '\1');
  if (b.size() % 2) b.push_back('\0');
  for (int n : numbers) put(n, width);
  return b;
}

std::vector<int> WithColors(int colors) {
  std::vector<int> numbers(14, -1);
  numbers[0] = 80;
  numbers[13] = colors;
  return numbers;
}

TEST(ConsoleColours, ColorsOfACompiledEntry) {
  struct Case {
    const char* what;
    std::string entry;
    std::optional<int> colors;
  };
  const Case cases[] = {
      {"legacy, 8", Entry(0432, "t|test", 3, WithColors(8), 2), 8},
      {"legacy, odd names and booleans", Entry(0432, "tt|test", 2, WithColors(2), 2), 2},
      {"extended, 256", Entry(01036, "t|test", 2, WithColors(256), 4), 256},
      {"extended, 16 million", Entry(01036, "t", 0, WithColors(0x1000000), 4), 0x1000000},
      {"absent", Entry(0432, "t", 0, WithColors(-1), 2), -1},
      {"cancelled", Entry(0432, "t", 0, WithColors(-2), 2), -1},
      {"fewer numbers than colors'", Entry(0432, "t", 0, {80, 0, 24}, 2), -1},
      {"no numbers", Entry(0432, "t", 0, {}, 2), -1},
      {"cut short", Entry(0432, "t", 0, WithColors(8), 2).substr(0, 30), std::nullopt},
      {"another magic", Entry(0x1234, "t", 0, WithColors(8), 2), std::nullopt},
      {"no header", "\x1a\x01", std::nullopt},
  };
  testing_support::ForEachCase(cases, [](const Case& c) { EXPECT_EQ(ColorsOfEntry(c.entry), c.colors); });
}

// Sets an environment variable for the test's time (unset with null).
class Env {
 public:
  Env(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~Env() { had_ ? setenv(name_, old_.c_str(), 1) : unsetenv(name_); }

 private:
  const char* name_;
  bool had_;
  std::string old_;
};

TEST(ConsoleColours, EntriesFoundAsTheTerminfoLibraryFindsThem) {
  testing_support::TempBoard dir(false);
  std::filesystem::create_directories(dir.Path("own/m"));
  std::filesystem::create_directories(dir.Path("hex/6d"));
  testing_support::WriteText(dir.Path("own/m/mine"), Entry(0432, "mine", 0, WithColors(4), 2));
  testing_support::WriteText(dir.Path("hex/6d/mine"), Entry(0432, "mine", 0, WithColors(64), 2));
  Env home("HOME", dir.Path("nohome").c_str());
  {
    Env terminfo("TERMINFO", dir.Path("own").c_str());
    EXPECT_EQ(console::TerminfoColors("mine"), 4);
  }
  {
    Env terminfo("TERMINFO", nullptr);
    Env dirs("TERMINFO_DIRS", (dir.Path("none") + "::" + dir.Path("hex")).c_str());
    EXPECT_EQ(console::TerminfoColors("mine"), 64);  // after the defaults, which have no "mine"
    EXPECT_EQ(console::TerminfoColors("vt100"), -1);  // the defaults, from the empty element
  }
  Env terminfo("TERMINFO", nullptr);
  Env dirs("TERMINFO_DIRS", nullptr);
  // The system's entries (ncurses-base).
  EXPECT_EQ(console::TerminfoColors("vt100"), -1);
  EXPECT_EQ(console::TerminfoColors("linux"), 8);
  EXPECT_EQ(console::TerminfoColors("xterm-256color"), 256);
  EXPECT_EQ(console::TerminfoColors("xterm-mono"), -1);
  for (const char* none : {"", "mine", "no-such-terminal", "../v/vt100", "v/vt100", ".."})
    EXPECT_EQ(console::TerminfoColors(none), std::nullopt) << none;
}

TEST(ConsoleColours, WithoutColourWhenNoColorIsSetOrFewerThanEight) {
  struct Case {
    const char* noColor;
    std::optional<int> colors;
    bool without;
  };
  const Case cases[] = {
      {nullptr, 8, false},  {nullptr, 256, false},   {nullptr, std::nullopt, false}, {"", 8, false},
      {"", -1, true},       {nullptr, 2, true},      {nullptr, -1, true},            {"1", 256, true},
      {"0", std::nullopt, true}, {"no", 8, true},
  };
  testing_support::ForEachCase(cases, [](const Case& c) {
    EXPECT_EQ(console::WithoutColour(c.noColor, c.colors), c.without);
  });
}

TEST(ConsoleColours, MonochromeSgrReversesAnyBackground) {
  struct Case {
    uint8_t attr;
    const char* colour;
    const char* mono;
  };
  const Case cases[] = {
      {0x07, "\x1b[0;37;40m", "\x1b[0m"},        {0x0F, "\x1b[0;97;40m", "\x1b[0m"},
      {0x17, "\x1b[0;37;44m", "\x1b[0;7m"},      {0x70, "\x1b[0;30;47m", "\x1b[0;7m"},
      {0x8F, "\x1b[0;97;40;5m", "\x1b[0;5m"},    {0xFF, "\x1b[0;97;47;5m", "\x1b[0;7;5m"},
  };
  testing_support::ForEachCase(cases, [](const Case& c) {
    std::string colour, mono;
    console::AppendSgr(colour, c.attr);
    console::SetMonochrome(true);
    console::AppendSgr(mono, c.attr);
    console::SetMonochrome(false);
    EXPECT_EQ(colour, c.colour);
    EXPECT_EQ(mono, c.mono);
  });
}

}  // namespace
