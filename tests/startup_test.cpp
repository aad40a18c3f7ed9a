// SPDX-License-Identifier: MIT
// Shared start-up: identification strings, shared records, the configuration
// sequence and the default user record.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "console/console.h"
#include "shared/ansidrv.h"
#include "shared/bbsinit.h"
#include "shared/global.h"
#include "shared/resetuser.h"
#include "shared/strproc.h"
#include "support/board.h"
#include "support/cases.h"

using testing_support::ReadText;
using testing_support::TempBoard;

namespace {

void RunConfiguration() {
  global::ConfigNames();
  global::ConfigRead();
}

}  // namespace

TEST(Startup, IdentificationStrings) {
  // A new process, before its start-up: checked in a fresh run of this
  // binary (the threadsafe death-test child starts it again), since the
  // tests that ran before in this one have been through the start-up.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(global::SoftID.empty() && global::FileConfigI == ".ini" ? 0 : 1),
              testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
  global::ResetStartState();
  global::SoftID.clear();  // and here, as the new process had it
  global::SharedStartup();
  EXPECT_EQ(global::Author.size(), 10u);
  EXPECT_EQ(global::SoftID, "vantrel");
  EXPECT_EQ(global::BBSRelDate.size(), 10u);
  EXPECT_EQ(global::BBSCopyrDate.size(), 7u);
  EXPECT_EQ(global::Proc, &global::NullProc);
  EXPECT_EQ(global::FxStage, -1);
  EXPECT_EQ(ansidrv::AnsiSaveX, 1);
  EXPECT_EQ(ansidrv::AnsiSaveY, 1);
  EXPECT_FALSE(ansidrv::High);
}

TEST(Startup, FirstRunWritesTheEightLinesAndSecondRunKeepsThem) {
  TempBoard tmp(false);
  const std::string& dir = tmp.Dir();
  console::OpenHeadless();
  global::ResetStartState();  // as a new process starts, whichever test ran before
  global::SharedStartup();
  bbsinit::InitPtr();
  RunConfiguration();
  const std::string want = "[Paths]\nData=" + dir + "data/\n\n\n[Toggles]\ndirectWrites=1\ncheckSnow=0\n\n";
  EXPECT_EQ(ReadText("vantrel.ini"), want);
  EXPECT_EQ(global::FileConfigI, "vantrel.ini");
  EXPECT_EQ(global::CurDir, dir);
  EXPECT_EQ(global::Cfg->DataPath.Get(), dir + "data/");
  EXPECT_EQ(global::Cfg->DirectWrites, 1);
  EXPECT_EQ(global::Cfg->CheckSnow, 0);
  // The three reads turned the spinner three times at the cursor.
  EXPECT_EQ(console::CellAt(1, 1).ch, '|');
  EXPECT_EQ(console::WhereX(), 1);

  // Another program's start-up leaves the file byte-identical.
  global::FileConfigI = ".ini";
  RunConfiguration();
  EXPECT_EQ(ReadText("vantrel.ini"), want);
  bbsinit::KillPtr();
}

// A board in /srv/Board must find /srv/Board/data/, not /srv/board/data/.
TEST(Startup, CapitalsInTheWorkingDirectoryAreKept) {
  TempBoard t(false);
  std::string dir = t.Dir() + "Srv/Board/";
  ASSERT_EQ(mkdir((t.Dir() + "Srv").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  console::OpenHeadless();
  global::ResetStartState();  // as a new process starts, whichever test ran before
  global::SharedStartup();
  bbsinit::InitPtr();
  RunConfiguration();
  EXPECT_EQ(global::CurDir, dir);
  EXPECT_EQ(global::Cfg->DataPath.Get(), dir + "data/");
  EXPECT_NE(ReadText("vantrel.ini").find("Data=" + dir + "data/\n"), std::string::npos);
  bbsinit::KillPtr();
  // The first-time form of InitVar sets CurDir the same way.
  global::CurDir.clear();
  bbsinit::InitVar(true);
  EXPECT_EQ(global::CurDir, dir);
  bbsinit::KillPtr();
}

TEST(Startup, DataPathKeepsTheWholeConfiguredPath) {
  TempBoard b(false);
  console::OpenHeadless();
  global::ResetStartState();
  std::string longPath = "/srv/" + std::string(120, 'd') + "/data";  // no trailing slash
  testing_support::WriteText("vantrel.ini", "[Paths]\nData=" + longPath + "\n[Toggles]\ndirectWrites=0\ncheckSnow= 1 \n");
  global::SharedStartup();
  bbsinit::InitPtr();
  RunConfiguration();
  EXPECT_EQ(global::Cfg->DataPath.Get(), longPath);
  EXPECT_EQ(global::Cfg->DirectWrites, 0);
  EXPECT_EQ(global::Cfg->CheckSnow, 1);
  bbsinit::KillPtr();
}

// A data file's name is DataPath and the file name joined; one longer than
// 255 characters is refused whole, never cut to a name beside the real one.
TEST(Startup, DataFileNameIsRefusedWhenTooLong) {
  bbsinit::InitPtr();
  struct Case {
    size_t pathLength;
    bool ok;
  } cases[] = {{10, true}, {243, true}, {244, false}, {250, false}, {255, false}};
  testing_support::ForEachCase(cases, [](const Case& c) {
    std::string path = "/" + std::string(c.pathLength - 2, 'd') + "/";
    global::Cfg->DataPath.Set(path);
    std::string name, why;
    EXPECT_EQ(global::DataFileName("protocol.dat", name, why), c.ok);
    EXPECT_EQ(name, path + "protocol.dat");  // the whole name, for the message
    EXPECT_EQ(why.empty(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(why, "name too long (" + std::to_string(name.size()) + " characters, at most 255)");
    }
  });
  bbsinit::KillPtr();
}

TEST(Startup, InitVarDefaults) {
  console::OpenHeadless();
  global::ResetStartState();  // as a new process starts, whichever test ran before
  global::SharedStartup();
  bbsinit::InitPtr();
  global::IO[5] = 9;
  global::InpBuf = "x";
  global::HungUp = global::UseMci = true;
  bbsinit::InitVar(false);
  const uint8_t io[6] = {1, 1, 1, 1, 0, 9};
  EXPECT_EQ(std::memcmp(global::IO, io, 6), 0);
  EXPECT_TRUE(global::InpBuf.empty());
  EXPECT_TRUE(global::PageBreak && global::UsePMci && global::AllowAbort && global::AllowPause);
  EXPECT_FALSE(global::LoggedOn || global::HangUp || global::HungUp || global::UseMci || global::UseStatBar);
  EXPECT_EQ(global::CurMsgArea, 1);
  EXPECT_EQ(global::CurFileArea, 1);
  EXPECT_EQ(console::RowText(1), "");  // only the first-time form prints
  bbsinit::KillPtr();
  EXPECT_EQ(global::Cfg, nullptr);
  EXPECT_EQ(global::ULevels[255], nullptr);

  bbsinit::InitVar(true);
  EXPECT_EQ(console::RowText(1), "initializing variables");
  EXPECT_EQ(global::NodeNum, 1);
  EXPECT_NE(global::ULevels[1], nullptr);
  EXPECT_EQ(global::CurDir.back(), '/');
  bbsinit::KillPtr();
}

TEST(Startup, InitPtrRecordsAreZeroFilled) {
  bbsinit::InitPtr();
  const uint8_t* blocks[] = {global::User, global::StrBuf, global::TLibs};
  const size_t sizes[] = {555, 14848, 131};
  for (int i = 0; i < 3; ++i)
    for (size_t j = 0; j < sizes[i]; ++j) ASSERT_EQ(blocks[i][j], 0) << i << " " << j;
  const auto* level = reinterpret_cast<const uint8_t*>(global::ULevels[255]);
  for (int j = 0; j < 88; ++j) ASSERT_EQ(level[j], 0);
  bbsinit::KillPtr();
}

namespace {

// Today's packed date worked out from the clock: year - 1980 in bits 25-31,
// month in bits 21-24, day in bits 16-20, no time of day.
uint32_t PackedToday() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return static_cast<uint32_t>(tm.tm_year + 1900 - 1980) << 25 | static_cast<uint32_t>(tm.tm_mon + 1) << 21 |
         static_cast<uint32_t>(tm.tm_mday) << 16;
}

}  // namespace

TEST(ResetUser, EveryByte) {
  bbsinit::InitPtr();
  uint32_t today = 0;
  for (int run = 0; run < 3; ++run) {  // a run across midnight is repeated
    today = PackedToday();
    std::memset(global::User, 0xEE, 555);
    resetuser::ResetUser();
    if (PackedToday() == today) break;
  }
  std::vector<uint8_t> want(555, 0);
  auto put = [&](size_t at, std::initializer_list<uint8_t> bytes) {
    for (uint8_t v : bytes) want[at++] = v;
  };
  auto str = [&](size_t at, const std::string& s) {
    want[at] = static_cast<uint8_t>(s.size());
    for (size_t i = 0; i < s.size(); ++i) want[at + 1 + i] = static_cast<uint8_t>(s[i]);
  };
  put(0, {1, 0});
  str(3, "SysOp");
  str(34, "System Operator");
  str(65, "905-000-0000");
  str(78, "905-000-0000");
  str(91, resetuser::DefaultSysopPassword());
  str(112, "01/01/1980");
  put(123, {'M'});
  str(124, "0 SysOp Lane");
  str(155, "Unknown, SO");
  str(186, "L#L#L#");
  str(197, "Op of this board");
  str(248, "System Operator");
  put(299, {80, 24, 2});
  for (size_t at : {302u, 306u})
    put(at, {static_cast<uint8_t>(today), static_cast<uint8_t>(today >> 8), static_cast<uint8_t>(today >> 16),
             static_cast<uint8_t>(today >> 24)});
  put(342, {255, 0, 0, 30, 0, 23, 0, 1, 0, 1, 0, 0, 1});
  std::vector<uint8_t> got(global::User, global::User + 555);
  EXPECT_EQ(got, want);
  // Without the stamp, the same bytes with both dates 0.
  std::memset(global::User, 0xEE, 555);
  resetuser::ResetUser(false);
  for (size_t at : {302u, 306u}) put(at, {0, 0, 0, 0});
  got.assign(global::User, global::User + 555);
  EXPECT_EQ(got, want);
  bbsinit::KillPtr();
}
