// SPDX-License-Identifier: MIT
// vantrel-dat on real files in a temporary directory: export and import of
// 100,000 protocol records and of a full levels.dat. An import of the file's
// own export changes nothing (read, check, compare); the "every record"
// imports alternate between two texts, so each run rewrites every record
// (and flushes the file to the disk). An export writes a new text (--fresh)
// or updates the file's own export in place; check reads a text alone. The
// import of a text whose names are 'literal strings', which the reader of
// the plain form leaves to toml++, shows the cost of toml++'s way.
// Each also runs once as the program itself (vantrel-dat, beside the
// benchmarks' directory), whose peak memory is the counter peak_MiB; the
// text's size is text_MiB.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "level-editor/program.h"
#include "protocol-editor/program.h"
#include "vantrel-dat/cli.h"

namespace {

struct Files {
  std::string dir;
  std::string protocols, levels;              // the data files
  std::string protocolText[2], levelText[2];  // their exports, and the same with every record changed
  std::FILE* null = std::fopen("/dev/null", "w");

  Files() {
    char tmpl[] = "/tmp/vantrel-dat-bench-XXXXXX";
    dir = mkdtemp(tmpl);
    protocols = dir + "/protocol.dat";
    levels = dir + "/levels.dat";
    // 100,000 records: the sample protocols over and over, each named apart.
    protedit::WriteSampleFile(protocols);
    std::string sample = Slurp(protocols), all;
    const size_t per = sample.size() / 424;
    all.reserve(100000 * 424);
    for (int i = 0; i < 100000; ++i) {
      std::string rec = sample.substr((i % per) * 424, 424);
      auto* r = reinterpret_cast<protedit::TProtRec*>(rec.data());
      r->Name.Set(r->Name.Get().substr(0, 30) + " " + std::to_string(i));
      all += rec;
    }
    Write(protocols, all);
    leveledit::WriteSampleFile(levels);
    protocolText[0] = Export(protocols);
    levelText[0] = Export(levels);
    protocolText[1] = Changed(protocolText[0], "extra = 3\n", "extra = 4\n");
    levelText[1] = Changed(levelText[0], "file_ratio = 0\n", "file_ratio = 1\n");
    Write(dir + "/p0.toml", protocolText[0]);
    Write(dir + "/p1.toml", protocolText[1]);
    Write(dir + "/q0.toml", Changed(Changed(protocolText[0], "\nname = \"", "\nname = '"), "\"\nkey = ", "'\nkey = "));
    Write(dir + "/l0.toml", levelText[0]);
    Write(dir + "/l1.toml", levelText[1]);
  }
  ~Files() { std::system(("rm -rf '" + dir + "'").c_str()); }

  static std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  std::string Export(const std::string& path) {
    const std::string out = dir + "/export.toml";
    if (vdat::Run({"export", path, "-o", out, "--fresh"}, null, null) != 0) std::abort();
    return Slurp(out);
  }
  static std::string Changed(const std::string& text, const std::string& from, const std::string& to) {
    std::string out;
    size_t pos = 0;
    for (size_t at = text.find(from); at != std::string::npos; pos = at + from.size(), at = text.find(from, pos))
      out.append(text, pos, at - pos).append(to);
    return out.append(text, pos);
  }
  void Run(const std::vector<std::string>& args) {
    if (vdat::Run(args, null, null) != 0) std::abort();
  }
};

Files& F() {
  static Files f;
  return f;
}

// The program vantrel-dat run once with args: its peak memory (MiB), as
// GNU time reports it (a process started from this one would count this
// one's memory too), or 0 without /usr/bin/time.
double PeakMiB(const std::vector<std::string>& args) {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0 || access("/usr/bin/time", X_OK) != 0) return 0;
  std::string program(self, static_cast<size_t>(n));
  program = program.substr(0, program.rfind('/'));
  program = program.substr(0, program.rfind('/')) + "/vantrel-dat";
  const std::string report = F().dir + "/peak";
  std::string command = "/usr/bin/time -f %M -o '" + report + "' '" + program + "'";
  for (const std::string& a : args) command += " '" + a + "'";
  if (std::system((command + " > /dev/null 2>&1").c_str()) != 0) std::abort();
  return std::atof(Files::Slurp(report).c_str()) / 1024.0;
}

void Counters(benchmark::State& state, const std::vector<std::string>& args, const std::string& text) {
  state.counters["peak_MiB"] = PeakMiB(args);
  if (!text.empty()) state.counters["text_MiB"] = static_cast<double>(Files::Slurp(text).size()) / (1 << 20);
}

void Export(benchmark::State& state, std::string Files::*file, bool json) {
  Files& f = F();
  std::vector<std::string> args = {"export", f.*file, "-o", f.dir + "/out", json ? "--json" : "--fresh"};
  for (auto _ : state) f.Run(args);
  Counters(state, args, f.dir + "/out");
}

// An export over its text with a comment line above each table (as after an
// import of an operator's text): every value and comment stays.
void ExportOver(benchmark::State& state, std::string Files::*file, const std::string& table) {
  Files& f = F();
  const std::vector<std::string> args = {"export", f.*file, "-o", f.dir + "/over.toml"};
  const std::string header = "[[" + table + "]]\n";
  Files::Write(f.dir + "/over.toml", Files::Changed(f.Export(f.*file), header, "# a note\n" + header));
  for (auto _ : state) f.Run(args);
  Counters(state, args, f.dir + "/over.toml");
}

// An import of the file's own export: nothing to change.
void ImportUnchanged(benchmark::State& state, std::string Files::*file, const std::string& text) {
  Files& f = F();
  const std::vector<std::string> args = {"import", f.dir + "/" + text + "0.toml", f.*file};
  f.Run(args);
  for (auto _ : state) f.Run(args);
  Counters(state, args, args[1]);
}

void Check(benchmark::State& state, const std::string& text) {
  Files& f = F();
  const std::vector<std::string> args = {"check", f.dir + "/" + text + "0.toml"};
  for (auto _ : state) f.Run(args);
  Counters(state, args, args[1]);
}

// Two texts in turn: each import changes every record.
void ImportEveryRecord(benchmark::State& state, std::string Files::*file, const std::string& text) {
  Files& f = F();
  int i = 0;
  for (auto _ : state) f.Run({"import", f.dir + "/" + text + std::to_string(++i % 2) + ".toml", f.*file});
  f.Run({"import", f.dir + "/" + text + "0.toml", f.*file});
}

}  // namespace

BENCHMARK_CAPTURE(Export, Protocols100k, &Files::protocols, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Export, Protocols100kJson, &Files::protocols, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ExportOver, Protocols100k, &Files::protocols, "protocol")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ImportUnchanged, Protocols100k, &Files::protocols, "p")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ImportUnchanged, Protocols100kLiteral, &Files::protocols, "q")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Check, Protocols100k, "p")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ImportEveryRecord, Protocols100k, &Files::protocols, "p")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Export, Levels, &Files::levels, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ExportOver, Levels, &Files::levels, "level")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ImportUnchanged, Levels, &Files::levels, "l")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Check, Levels, "l")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ImportEveryRecord, Levels, &Files::levels, "l")->Unit(benchmark::kMillisecond);
