// The protocol editor's record moves against what the disk must do anyway,
// on the same file in the same run (the file stays in the page cache):
//   insert_at_1/N, delete_at_1/N  the commands, on N records (the list not
//                                 drawn again); the file is put back untimed
//   tail_insert/N, tail_delete/N  one read plus one write of the records
//                                 that move (and the cut, for delete)
//   refused_insert/N              an insert at 0, refused, and the listing
//                                 that follows it
//   read_file/N                   one read of the whole file
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "console/console.h"
#include "protocol-editor/protedit.h"

namespace {

constexpr int64_t kRec = protedit::kProtRecSize;

struct Board {
  std::string dir, path;
  explicit Board(int64_t records) {
    char templ[] = "/tmp/vantrel-records-XXXXXX";
    dir = mkdtemp(templ);
    path = dir + "/protocol.dat";
    std::vector<uint8_t> all(static_cast<size_t>(records * kRec));
    for (int64_t i = 0; i < records; ++i) all[static_cast<size_t>(i * kRec)] = static_cast<uint8_t>(i);
    int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    if (fd < 0 || write(fd, all.data(), all.size()) != static_cast<ssize_t>(all.size())) std::abort();
    close(fd);
  }
  ~Board() { (void)system(("rm -rf " + dir).c_str()); }
};

// Opens the file as the program's start-up does, on a headless console.
void OpenProgram(const Board& b) {
  console::OpenHeadless();
  if (!shfile::ShOpenOrCreate(protedit::F, b.path)) std::abort();
}

void Command(void (*command)(), const char* typed) {
  console::PushKeys(typed);
  command();
  if (!protedit::Failure.empty()) std::abort();
}

void BM_insert_at_1(benchmark::State& state) {
  Board b(state.range(0));
  OpenProgram(b);
  for (auto _ : state) {
    Command(protedit::PEInsert, "1\r");
    state.PauseTiming();
    Command(protedit::PEDelete, "1\r");
    state.ResumeTiming();
  }
  shfile::ShCloseFile(protedit::F);
}

void BM_delete_at_1(benchmark::State& state) {
  Board b(state.range(0));
  OpenProgram(b);
  for (auto _ : state) {
    state.PauseTiming();
    Command(protedit::PEInsert, "1\r");
    state.ResumeTiming();
    Command(protedit::PEDelete, "1\r");
  }
  shfile::ShCloseFile(protedit::F);
}

void BM_tail_insert(benchmark::State& state) {
  Board b(state.range(0));
  int fd = open(b.path.c_str(), O_RDWR);
  std::vector<uint8_t> buf(static_cast<size_t>(state.range(0) * kRec));
  for (auto _ : state) {
    if (pread(fd, buf.data(), buf.size(), 0) != static_cast<ssize_t>(buf.size())) std::abort();
    if (pwrite(fd, buf.data(), buf.size(), kRec) != static_cast<ssize_t>(buf.size())) std::abort();
    state.PauseTiming();
    if (ftruncate(fd, static_cast<off_t>(buf.size())) != 0) std::abort();
    state.ResumeTiming();
  }
  close(fd);
}

void BM_tail_delete(benchmark::State& state) {
  Board b(state.range(0));
  int fd = open(b.path.c_str(), O_RDWR);
  std::vector<uint8_t> buf(static_cast<size_t>((state.range(0) - 1) * kRec));
  std::vector<uint8_t> rec(kRec);
  for (auto _ : state) {
    state.PauseTiming();
    if (pwrite(fd, rec.data(), rec.size(), state.range(0) * kRec) != kRec) std::abort();  // one record more
    state.ResumeTiming();
    if (pread(fd, buf.data(), buf.size(), kRec) != static_cast<ssize_t>(buf.size())) std::abort();
    if (pwrite(fd, buf.data(), buf.size(), 0) != static_cast<ssize_t>(buf.size())) std::abort();
    if (ftruncate(fd, static_cast<off_t>(state.range(0) * kRec)) != 0) std::abort();
  }
  close(fd);
}

void BM_refused_insert(benchmark::State& state) {
  Board b(state.range(0));
  OpenProgram(b);
  for (auto _ : state) {
    Command(protedit::PEInsert, "0\r");
    protedit::PEDisplay();
  }
  shfile::ShCloseFile(protedit::F);
}

void BM_read_file(benchmark::State& state) {
  Board b(state.range(0));
  int fd = open(b.path.c_str(), O_RDONLY);
  std::vector<uint8_t> buf(static_cast<size_t>(state.range(0) * kRec));
  for (auto _ : state) {
    if (pread(fd, buf.data(), buf.size(), 0) != static_cast<ssize_t>(buf.size())) std::abort();
    benchmark::DoNotOptimize(buf.data());
  }
  close(fd);
}

BENCHMARK(BM_insert_at_1)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_tail_insert)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_delete_at_1)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_tail_delete)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_refused_insert)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_read_file)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
