// SPDX-License-Identifier: MIT
// Bytes sent to the terminal: the renderer driven against the headless
// console's model into a string, as the terminal back end would send it.
//   redraw_unchanged  a whole screen drawn again with nothing changed
//   type_one_char     one character typed into a 40-cell field (IString)
//   first_paint       the first paint of an 80x25 screen
#include <benchmark/benchmark.h>

#include <string>

#include "console/console.h"
#include "console/model.h"
#include "console/render.h"
#include "shared/fieldedit.h"

namespace {

// A busy screen: a title bar, a list in two colours, a status line, and the
// cursor left at a prompt.
void DrawScreen() {
  console::SetTextAttr(0x07);
  console::ClrScr();
  console::SetTextAttr(0x1F);
  console::Write(" Protocols                                                     record 1 of 22 ");
  for (int row = 3; row <= 22; ++row) {
    console::GotoXY(1, row);
    console::SetTextAttr(row % 2 ? 0x0E : 0x07);
    console::Write(std::to_string(row - 2) + ". Transfer protocol number " + std::to_string(row * 37) +
                   "   key " + static_cast<char>('A' + row) + "   c:\\bbs\\prot\\send.exe %1 %2");
  }
  console::SetTextAttr(0x70);
  console::GotoXY(1, 25);
  console::Write(" I insert  D delete  E edit  Q quit");
  console::ClrEol();
  console::SetTextAttr(0x07);
  console::GotoXY(1, 24);
  console::Write("Command: ");
}

size_t Paint(console::Shown& shown) {
  std::string out;
  console::Render(console::ConsoleModel(), shown, 80, 25, out);
  return out.size();
}

void BM_redraw_unchanged(benchmark::State& state) {
  console::OpenHeadless(80, 25);
  console::Shown shown;
  DrawScreen();
  Paint(shown);
  size_t bytes = 0;
  for (auto _ : state) {
    DrawScreen();
    bytes = Paint(shown);
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_redraw_unchanged);

// Runs the field editor on keys until they are used up.
void EditField(const std::string& value, const std::string& keys) {
  console::PushKeys(keys);
  try {
    fieldedit::IString(fieldedit::Output::Console, value, 20, 10, 40, 80, 7, 1);
  } catch (const console::ScriptEnd&) {
  }
}

void BM_type_one_char(benchmark::State& state) {
  console::OpenHeadless(80, 25);
  DrawScreen();
  size_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    console::Shown shown;
    EditField("hello wor", "");  // the field as shown before the key
    Paint(shown);
    state.ResumeTiming();
    EditField("hello wor", "l");  // the same field, then one key typed
    bytes = Paint(shown);
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_type_one_char);

void BM_first_paint(benchmark::State& state) {
  console::OpenHeadless(80, 25);
  DrawScreen();
  size_t bytes = 0;
  for (auto _ : state) {
    console::Shown shown;
    bytes = Paint(shown);
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_first_paint);

}  // namespace
