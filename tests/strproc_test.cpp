// SPDX-License-Identifier: MIT
// String, date and path utilities.
#include "shared/strproc.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "shared/shfile.h"
#include "support/board.h"

using namespace strproc;

// Pins the exact results of the helpers on ordinary input and at their edges: empty text, negative
// widths, 32-bit limits and bytes above 0x7F. Two of the tests walk a table and print the failing
// input; the others are single expectations. Only the path test creates files, inside a TempBoard
// that is also the current directory while it runs.
TEST(Str2Long, Cases) {
  struct Case {
    // Leading spaces and tabs are skipped but only spaces may trail: "\t5" gives 5, "5\t" gives 0.
    // After the optional sign, $ means hexadecimal and % binary; their digits may fill all 32
    // bits, so $FFFFFFFF is -1.
    const char* text;
    // 0 also stands for text that is no number or does not fit, so a caller cannot tell "4x" from
    // a real zero.
    int32_t want;
  } cases[] = {
      {" 42 ", 42},       {"+7", 7},           {"-17", -17},          {"", 0},
      {"-", 0},           {"+", 0},            {"4x", 0},             {"12a", 0},
      {"1 2", 0},         {"5\t", 0},          {"\t5", 5},            {"  \t 9", 9},
      {"2147483647", 2147483647},              {"2147483648", 0},     {"-2147483648", INT32_MIN},
      {"-2147483649", 0}, {"99999999999999999999", 0},                {"$1F", 31},
      {"$1f", 31},        {"-$10", -16},       {"$", 0},              {"$G", 0},
      {"$FFFFFFFF", -1},  {"$80000000", INT32_MIN},                   {"$100000000", 0},
      {"%101", 5},        {"%", 0},            {"%102", 0},           {"-%11", -3},
      {"%11111111111111111111111111111111", -1},                      {"007", 7},
      {"--1", 0},         {"+-1", 0},          {"1-", 0},             {"0x10", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Str2Long(c.text), c.want) << '"' << c.text << '"';
}

TEST(Pad, RightLeftResize) {
  EXPECT_EQ(PadRight("abc", '.', 5), "abc..");
  EXPECT_EQ(PadRight("abcdef", ' ', 3), "abc");
  EXPECT_EQ(PadRight("abc", ' ', 0), "");
  EXPECT_EQ(PadRight("abc", ' ', -4), "");
  EXPECT_EQ(PadLeft("7", ' ', 3), "  7");
  // Text that is too long loses its right end here too, so padding on the left still keeps the
  // first characters.
  EXPECT_EQ(PadLeft("abcde", ' ', 3), "abc");
  EXPECT_EQ(PadLeft("abc", ' ', -1), "");
  EXPECT_EQ(PadLeft("abc", '0', 3), "abc");
  EXPECT_EQ(StrResize("ab", 4), "ab  ");
  EXPECT_EQ(StrResize("abcdef", 2), "ab");
  EXPECT_EQ(StrResize("", 0), "");
  EXPECT_EQ(PadRight("", 'x', 255).size(), 255u);
  EXPECT_EQ(PadRight(std::string(300, 'a'), 'x', 255).size(), 255u);
}

TEST(Case, OnlyAsciiLetters) {
  // The characters @ [ ` { sit directly beside the letter ranges in ASCII, so an off-by-one range
  // check would change one of them.
  std::string mixed = "aZ09!\x80\xE9[`{@";
  EXPECT_EQ(Upper(mixed), "AZ09!\x80\xE9[`{@");
  EXPECT_EQ(Lower(mixed), "az09!\x80\xE9[`{@");
  EXPECT_EQ(LoCase('Q'), 'q');
  EXPECT_EQ(LoCase('\xC9'), '\xC9');
}

TEST(Strip, Runs) {
  EXPECT_EQ(StripBoth("xxaxbxx", 'x'), "axb");
  EXPECT_EQ(StripBoth("     ", ' '), "");
  EXPECT_EQ(StripLead("", ' '), "");
  EXPECT_EQ(StripTrail("", ' '), "");
  EXPECT_EQ(StripLead("  a  ", ' '), "a  ");
  EXPECT_EQ(StripTrail("  a  ", ' '), "  a");
}

TEST(Misc, RepeatBooleanLeadZeroLong2Str) {
  EXPECT_EQ(sRepeat('-', 0), "");
  EXPECT_EQ(sRepeat('-', 255), std::string(255, '-'));
  EXPECT_EQ(StrBoolean(true, "Good", "Bad"), "Good");
  EXPECT_EQ(StrBoolean(false, "Good", "Bad"), "Bad");
  EXPECT_EQ(StrLeadZero(0), "00");
  EXPECT_EQ(StrLeadZero(9), "09");
  EXPECT_EQ(StrLeadZero(10), "10");
  // Two digits are a minimum width, not a limit: longer numbers come out whole.
  EXPECT_EQ(StrLeadZero(65535), "65535");
  EXPECT_EQ(Long2Str(INT32_MIN), "-2147483648");
  EXPECT_EQ(Long2Str(0), "0");
}

TEST(BkSlash, BothWays) {
  struct Case {
    // Adding treats only "/" as a separator: a run of them becomes one, while "a\" gains a slash
    // after its backslash. Without add, only trailing backslashes go and "/home/bbs/" keeps its
    // slash.
    bool add;
    const char* in;
    const char* want;
  } cases[] = {
      {true, "", "/"},          {true, "/", "/"},        {true, "//", "/"},
      {true, "/home/bbs", "/home/bbs/"},                 {true, "/home/bbs//", "/home/bbs/"},
      {true, "a/", "a/"},       {true, "a///", "a/"},    {true, "a////", "a/"},
      {true, "a\\", "a\\/"},
      {false, "/home/bbs/", "/home/bbs/"},               {false, "c:\\bbs\\\\", "c:\\bbs"},
      {false, "", ""},          {false, "\\", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(BkSlash(c.add, c.in), c.want) << c.add << " " << c.in;
}

TEST(Date, PackAndText) {
  // Years since 1980 start at bit 25, the month at bit 21 and the day at bit 16: (44 << 25) + (3
  // << 21) + (7 << 16) = 1483145216.
  EXPECT_EQ(DateToPack("03/07/2024"), 1483145216);
  EXPECT_EQ(DateToPack("12/31/1999"), 664731648);
  // Empty text counts as year 0, and 0 - 1980 wraps within the 32 bits to this negative value.
  EXPECT_EQ(DateToPack(""), -2013265920);
  // Out-of-range parts carry into the neighbouring bits.
  EXPECT_EQ(DateToPack("16/01/1980"), static_cast<int32_t>((1u << 16) + (16u << 21)));
  std::string today = StrDate();
  ASSERT_EQ(today.size(), 10u);
  EXPECT_EQ(today[2], '/');
  EXPECT_EQ(today[5], '/');
  int32_t packed = DateToPack(today);
  EXPECT_EQ(packed & 0xFFFF, 0);  // no time of day
  // The unsigned cast keeps the shift from copying the sign bit, which is set from 2044 on (2044 -
  // 1980 = 64).
  EXPECT_EQ((static_cast<uint32_t>(packed) >> 25) + 1980, static_cast<uint32_t>(Str2Long(today.substr(6))));
}

TEST(Paths, FileExistAndCurrentPath) {
  testing_support::TempBoard b(false);
  EXPECT_EQ(shfile::GetCurrentPath(), b.Dir());
  testing_support::WriteText(b.Path("ro.txt"), "x");
  chmod(b.Path("ro.txt").c_str(), 0444);
  testing_support::WriteText(b.Path(".hidden"), "x");
  mkdir(b.Path("sub").c_str(), 0755);
  EXPECT_TRUE(shfile::FileExist(b.Path("ro.txt")));
  // A bare name is found because the TempBoard constructor has made its directory current.
  EXPECT_TRUE(shfile::FileExist("ro.txt"));
  EXPECT_TRUE(shfile::FileExist(b.Path(".hidden")));
  EXPECT_FALSE(shfile::FileExist(b.Path("sub")));
  EXPECT_FALSE(shfile::FileExist(b.Path("sub/")));
  EXPECT_FALSE(shfile::FileExist(""));
  EXPECT_FALSE(shfile::FileExist(b.Path("missing")));
  EXPECT_TRUE(shfile::FileExist(b.Path("r?.t*")));
  EXPECT_FALSE(shfile::FileExist(b.Path("su*")));  // only a directory matches
}
