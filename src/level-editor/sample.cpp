// SPDX-License-Identifier: MIT
// A sample levels.dat: new user, validated user, co-sysop and sysop levels,
// every other level zero-filled.
#include <fcntl.h>
#include <unistd.h>

#include <vector>

#include "level-editor/program.h"
#include "shared/shfile.h"

namespace leveledit {

namespace {

struct SampleLevel {
  int level;
  const char* description;
  const char* note;
  int16_t dailyTime, callTime;
  uint8_t maxCalls, maxBankDaily, maxBank;
  const char* startMenu;
  uint16_t filePoints, maxDLs, maxDLKB;
  uint8_t fileRatio, postRatio;
};

constexpr SampleLevel kSamples[] = {
    {1, "New user", "Awaiting validation", 30, 20, 2, 0, 0, "NEWUSER", 0, 3, 512, 0, 0},
    {10, "Validated user", "Full caller access", 90, 60, 4, 15, 60, "MAIN", 50, 20, 4096, 5, 10},
    {100, "Co-sysop", "Trusted helper", 480, 240, 20, 60, 240, "MAIN", 1000, 200, 40960, 0, 0},
    {255, "Sysop", "The system operator", 1440, 1440, 255, 255, 255, "SYSOP", 65535, 65535, 65535, 0, 0},
};

TLevelRec MakeLevel(const SampleLevel& s) {
  TLevelRec r{};
  r.Description.Set(s.description);
  r.UserNote.Set(s.note);
  r.DailyTime.Set(s.dailyTime);
  r.CallTime.Set(s.callTime);
  r.MaxCalls = s.maxCalls;
  r.MaxBankDaily = s.maxBankDaily;
  r.MaxBank = s.maxBank;
  r.StartMenu.Set(s.startMenu);
  r.FilePoints.Set(s.filePoints);
  r.MaxDLs.Set(s.maxDLs);
  r.MaxDLKB.Set(s.maxDLKB);
  r.FileRatio = s.fileRatio;
  r.PostRatio = s.postRatio;
  return r;
}

}  // namespace

bool WriteSampleFile(const std::string& path) {
  std::vector<TLevelRec> table(kLevels);  // value-initialised: all zero
  for (const SampleLevel& s : kSamples) table[s.level - 1] = MakeLevel(s);
  int fd = shfile::Sys.open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = shfile::WriteAll(fd, table.data(), table.size() * sizeof(TLevelRec)) == shfile::kOk;
  return shfile::Sys.close(fd) == 0 && ok;
}

}  // namespace leveledit
