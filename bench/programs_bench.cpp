// SPDX-License-Identifier: MIT
// Time of whole commands on the headless console, as the operator waits for
// them (the screen drawn again afterwards included):
//   protocol_insert_delete/N  insert at 1, then delete 1, in a file of N records
//   level_next_level          one "]" on the level edit screen
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "console/console.h"
#include "level-editor/program.h"
#include "protocol-editor/program.h"
#include "shared/dosini.h"
#include "shared/global.h"

namespace {

// A board directory under /tmp holding an INI file and an empty data dir.
std::string MakeBoard() {
  char templ[] = "/tmp/vantrel-bench-XXXXXX";
  std::string dir = std::string(mkdtemp(templ)) + "/";
  std::string data = dir + "data/";
  (void)system(("mkdir -p " + data).c_str());
  if (chdir(dir.c_str()) != 0) std::abort();
  dosini::WriteProfileStr("vantrel.ini", "Paths", "Data", data);
  dosini::WriteProfileStr("vantrel.ini", "Toggles", "directWrites", "1");
  dosini::WriteProfileStr("vantrel.ini", "Toggles", "checkSnow", "0");
  return dir;
}

// Leaves the board first, so that later shells do not start in a removed directory.
void RemoveBoard(const std::string& dir) {
  if (chdir("/tmp") != 0) std::abort();
  (void)system(("rm -rf " + dir).c_str());
}

// Runs one program session on the headless console with a key script.
template <typename Run>
void Session(Run run, const std::string& keys) {
  global::ResetStartState();
  console::OpenHeadless();
  console::PushKeys(keys);
  run();
}

void BM_protocol_insert_delete(benchmark::State& state) {
  std::string dir = MakeBoard();
  std::vector<uint8_t> rec(protedit::kProtRecSize);
  std::string dat = dir + "data/protocol.dat";
  FILE* f = std::fopen(dat.c_str(), "wb");
  for (int64_t i = 0; i < state.range(0); ++i) std::fwrite(rec.data(), 1, rec.size(), f);
  std::fclose(f);
  for (auto _ : state) Session(protedit::Run, "I1\rD1\rQ");
  state.counters["records"] = static_cast<double>(state.range(0));
  RemoveBoard(dir);
}
BENCHMARK(BM_protocol_insert_delete)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_level_next_level(benchmark::State& state) {
  std::string dir = MakeBoard();
  // Enter the edit screen, step through 200 levels, leave, quit.
  const std::string keys = "\r" + std::string(200, ']') + "Q" + "  \r";
  for (auto _ : state) Session(leveledit::Run, keys);
  state.counters["keys"] = benchmark::Counter(200.0 * static_cast<double>(state.iterations()),
                                              benchmark::Counter::kIsRate);
  RemoveBoard(dir);
}
BENCHMARK(BM_level_next_level)->Unit(benchmark::kMillisecond);

}  // namespace
