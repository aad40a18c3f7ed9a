// SPDX-License-Identifier: MIT
// Bytes on the wire per operator action, through the real output path (see
// tests/support/wire.h): first paints, the help box on the menu and its
// closing, a field opened and left unchanged, "]", the jump, typing, Backspace,
// leaving a field, Ctrl-L (before and after a field edit, which turns the
// values light grey) and quit, each with its floor. Counters: bytes,
// floor, ratio = bytes / floor (0 when the floor is 0).
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "level-editor/program.h"
#include "protocol-editor/program.h"
#include "shared/dosini.h"
#include "support/wire.h"

namespace {

using wire::Action;
using wire::Die;

// One map shared by MeasureOnce, which fills it, and BM_wire, which looks figures up in it by step
// name.
wire::Figures& Measured() {
  static wire::Figures figures;
  return figures;
}

// Leaves the process inside the new directory, because vantrel.ini is written by a relative name.
// The returned path ends in a slash.
std::string MakeBoard() {
  // An array rather than a pointer to a literal, since mkdtemp writes the chosen name over the
  // X's.
  char templ[] = "/tmp/vantrel-wire-XXXXXX";
  std::string dir = std::string(mkdtemp(templ)) + "/";
  std::string data = dir + "data/";
  if (mkdir(data.c_str(), 0755) != 0 || chdir(dir.c_str()) != 0) Die("board");
  dosini::WriteProfileStr("vantrel.ini", "Paths", "Data", data);
  dosini::WriteProfileStr("vantrel.ini", "Toggles", "directWrites", "1");
  dosini::WriteProfileStr("vantrel.ini", "Toggles", "checkSnow", "0");
  if (!leveledit::WriteSampleFile(data + "levels.dat") || !protedit::WriteSampleFile(data + "protocol.dat"))
    Die("sample files");
  return dir;
}

// Both sessions once, the first time a figure is asked for.
void MeasureOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  std::string dir = MakeBoard();
  const std::string jump50 = "J50", jump99 = "J99", jump255 = "J255";
  Measured() = wire::Session(leveledit::Run, "level menu, first paint",
          {{"level menu, F1 help box", "\x1bOP"},
           {"level menu, closing the help box", " "},
           {"level menu, Enter to the edit screen", "\r"},
           {"", jump50},
           {"level, the jump's Enter (1 to 50)", "\r"},
           {"level, ] from 50 to 51", "]"},
           {"", jump99 + "\r"},
           {"level, ] from 99 to 100", "]"},
           {"", jump255 + "\r"},
           {"level, ] at 255 (nothing changes)", "]"},
           {"level, Ctrl-L", "\x0c", true},
           {"level, open field 1", "1"},
           {"level, typing one character", "x"},
           {"level, Backspace", "\x7f"},
           {"level, leaving a field (Enter)", "\r"},
           {"level, open field 3", "3"},
           {"level, leaving field 3 unchanged (Enter)", "\r"},
           {"level, Ctrl-L after a field edit", "\x0c", true},
           {"", "Q  "},
           {"level, quit (Enter on the third item)", "\r"}});
  Measured().merge(wire::Session(protedit::Run, "protocol list, first paint",
                                 {{"protocol list, Ctrl-L", "\x0c", true}, {"protocol list, quit (Q)", "Q"}}));
  (void)system(("rm -rf " + dir).c_str());
}

// The loop only reads a stored number, so the result is in the counters and the reported time says
// nothing about the editors.
void BM_wire(benchmark::State& state, const std::string& name) {
  MeasureOnce();
  auto it = Measured().find(name);
  if (it == Measured().end()) {
    // Reached when a registered name matches no step; an error shows this where zeros would pass
    // for a figure.
    state.SkipWithError("not measured");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(it->second.bytes);
  state.counters["bytes"] = static_cast<double>(it->second.bytes);
  state.counters["floor"] = static_cast<double>(it->second.floor);
  // The cast keeps the fraction: 30 bytes over a floor of 20 gives 1.5.
  state.counters["ratio"] = it->second.floor ? static_cast<double>(it->second.bytes) / it->second.floor : 0.0;
}

const int kRegistered = [] {
  for (const char* name :
       {"level menu, first paint", "level menu, F1 help box", "level menu, closing the help box",
        "level menu, Enter to the edit screen", "level, open field 3", "level, leaving field 3 unchanged (Enter)","level, the jump's Enter (1 to 50)",
        "level, ] from 50 to 51", "level, ] from 99 to 100", "level, ] at 255 (nothing changes)", "level, Ctrl-L",
        "level, open field 1", "level, typing one character", "level, Backspace", "level, leaving a field (Enter)",
        "level, Ctrl-L after a field edit", "level, quit (Enter on the third item)", "protocol list, first paint", "protocol list, Ctrl-L",
        "protocol list, quit (Q)"}) {
    benchmark::RegisterBenchmark(name, [n = std::string(name)](benchmark::State& s) { BM_wire(s, n); })
        ->Iterations(1);
  }
  return 0;
}();

}  // namespace
