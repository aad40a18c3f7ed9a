// SPDX-License-Identifier: MIT
// The protocol editor's record moves against what the disk must do anyway,
// on the same file in the same run (the file stays in the page cache):
//   insert_at_1/N, delete_at_1/N  the commands, on N records (the list not
//                                 drawn again); the file is put back untimed;
//                                 their moves write a page of the file at a time
//   record_insert_at_1/N, record_delete_at_1/N  the same moves one record
//                                 per write, through the same file layer
//                                 and with the same length check before
//                                 each write, the new record and the cut,
//                                 under the same lock, then the flush
//   tail_insert/N/F, tail_delete/N/F  one read plus one write of the
//                                 records that move (and the cut, for
//                                 delete); F = 1: then flushed to the disk,
//                                 as the commands flush after a change
//   record_writes/N/S             the floor of a move that writes one record
//                                 per call: one read
//                                 of the file, N writes of 424 bytes from
//                                 the last record down to the first, one
//                                 place up, and the flush; before each
//                                 write, the check that no other program
//                                 has cut the file: S = 0 none, 1 by fstat,
//                                 2 by a seek to the end (the commands')
//   page_insert/N, page_delete/N  the floor of the commands' moves: the
//                                 same page-grouped writes of the records
//                                 read 64 KiB at a time, the new record
//                                 (insert) or the cut (delete), and the
//                                 flush, by bare calls: no lock, no checks
//   refused_insert/N              an insert at 0, refused, and the listing
//                                 that follows it
//   read_file/N                   one read of the whole file
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/console.h"
#include "protocol-editor/program.h"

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

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "records_bench: %s\n", what.c_str());
  std::abort();
}

// Opens the file as the program's start-up does, on a headless console, and
// lists it, as a command expects.
void OpenProgram(const Board& b) {
  console::OpenHeadless();
  protedit::E.DataName = b.path;
  std::string why;
  if (!protedit::OpenProtocolFile(why)) Die("cannot open " + b.path + ": " + why);
  protedit::PEDisplay();
}

// One command on the typed keys; the list drawn again afterwards, untimed.
void Command(benchmark::State& state, void (*command)(), const char* typed, bool timed) {
  if (!timed) state.PauseTiming();
  console::PushKeys(typed);
  command();
  if (!protedit::E.Message.empty()) Die(protedit::E.Message);
  if (timed) state.PauseTiming();
  protedit::PEDisplay();
  state.ResumeTiming();
}

void BM_insert_at_1(benchmark::State& state) {
  Board b(state.range(0));
  OpenProgram(b);
  for (auto _ : state) {
    Command(state, protedit::PEInsert, "1\r", true);
    Command(state, protedit::PEDelete, "1\r", false);
  }
  shfile::ShCloseFile(protedit::E.F);
}

void BM_delete_at_1(benchmark::State& state) {
  Board b(state.range(0));
  OpenProgram(b);
  for (auto _ : state) {
    Command(state, protedit::PEInsert, "1\r", false);
    Command(state, protedit::PEDelete, "1\r", true);
  }
  shfile::ShCloseFile(protedit::E.F);
}

// The moves of an insert (shift 1) or a delete (shift -1) at record 1 of
// the n records of protocol.dat, one record per write, a 64 KiB block read
// at a time, the length checked by a seek to the end before each write.
void RecordMoves(int64_t n, int shift) {
  constexpr int64_t kBlock = 65536 / kRec;
  std::vector<uint8_t> block;
  std::string why;
  int64_t length = n * kRec;
  auto put = [&](int64_t at, const void* buf) {
    if (shfile::SeekEnd(protedit::E.F) < length) Die("protocol.dat was cut short");
    if (!protedit::WriteAt(at, buf, static_cast<int>(kRec), why, length)) Die("cannot write: " + why);
    length = std::max(length, at + kRec);
  };
  const int64_t first = shift > 0 ? 1 : 2;
  for (int64_t done = 0; done < n - first + 1; done += kBlock) {
    const int64_t count = std::min(kBlock, n - first + 1 - done);
    const int64_t lo = shift > 0 ? n - done - count + 1 : first + done;
    block.resize(static_cast<size_t>(count * kRec));
    size_t got = 0;
    if (!protedit::ReadBlock((lo - 1) * kRec, block.data(), block.size(), got, why) || got != block.size())
      Die("cannot read: " + why);
    for (int64_t k = 0; k < count; ++k) {
      const int64_t i = shift > 0 ? lo + count - 1 - k : lo + k;
      put((i - 1 + shift) * kRec, &block[static_cast<size_t>((i - lo) * kRec)]);
    }
  }
  if (shift > 0) {
    protedit::ResetProt(protedit::E.ProtR, 1);
    put(0, &protedit::E.ProtR);
  } else if (!shfile::ShSeekFile(protedit::E.F, static_cast<int32_t>((n - 1) * kRec)) ||
             shfile::TruncateHere(protedit::E.F) != shfile::kOk) {
    Die("cannot cut the file");
  }
}

// RecordMoves as a command: under the write lock, flushed after.
void RecordCommand(int64_t n, int shift) {
  std::string why;
  if (!protedit::Begin(shfile::LockKind::Write, why)) Die(why);
  RecordMoves(n, shift);
  if (!protedit::Sync(why)) Die(why);
  protedit::End();
}

// The list drawn again after a command that is not the program's, untimed.
void Relist(benchmark::State& state) {
  state.PauseTiming();
  protedit::PEDisplay();
  state.ResumeTiming();
}

void BM_record_insert_at_1(benchmark::State& state) {
  const int64_t n = state.range(0);
  Board b(n);
  OpenProgram(b);
  for (auto _ : state) {
    RecordCommand(n, 1);
    Relist(state);
    Command(state, protedit::PEDelete, "1\r", false);
  }
  shfile::ShCloseFile(protedit::E.F);
}

void BM_record_delete_at_1(benchmark::State& state) {
  const int64_t n = state.range(0);
  Board b(n);
  OpenProgram(b);
  for (auto _ : state) {
    Command(state, protedit::PEInsert, "1\r", false);
    RecordCommand(n + 1, -1);
    Relist(state);
  }
  shfile::ShCloseFile(protedit::E.F);
}

// range(1): 1 to flush the file to the disk after the write, as the
// commands do after every change.
void BM_tail_insert(benchmark::State& state) {
  Board b(state.range(0));
  int fd = open(b.path.c_str(), O_RDWR);
  std::vector<uint8_t> buf(static_cast<size_t>(state.range(0) * kRec));
  for (auto _ : state) {
    if (pread(fd, buf.data(), buf.size(), 0) != static_cast<ssize_t>(buf.size())) std::abort();
    if (pwrite(fd, buf.data(), buf.size(), kRec) != static_cast<ssize_t>(buf.size())) std::abort();
    if (state.range(1) && fsync(fd) != 0) std::abort();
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
    if (state.range(1) && fsync(fd) != 0) std::abort();
  }
  close(fd);
}

void BM_record_writes(benchmark::State& state) {
  Board b(state.range(0));
  int fd = open(b.path.c_str(), O_RDWR);
  std::vector<uint8_t> buf(static_cast<size_t>(state.range(0) * kRec));
  for (auto _ : state) {
    if (pread(fd, buf.data(), buf.size(), 0) != static_cast<ssize_t>(buf.size())) std::abort();
    for (int64_t i = state.range(0) - 1; i >= 0; --i) {
      struct stat st;
      if (state.range(1) == 1 && fstat(fd, &st) != 0) std::abort();
      if (state.range(1) == 2 && lseek(fd, 0, SEEK_END) < 0) std::abort();
      if (pwrite(fd, &buf[static_cast<size_t>(i * kRec)], kRec, (i + 1) * kRec) != kRec) std::abort();
    }
    if (fsync(fd) != 0) std::abort();
    state.PauseTiming();
    if (ftruncate(fd, static_cast<off_t>(buf.size())) != 0) std::abort();
    state.ResumeTiming();
  }
  close(fd);
}

// Records 1..n move one place up (shift 1, from the last one down) or
// records 2..n one place down (shift -1, from the first one on), one write
// per page of the destination as the commands group them: the records that
// land wholly inside one page together, one across a boundary or past the
// old end alone.
void PageMoves(int fd, int64_t n, int shift) {
  constexpr int64_t kPage = 4096, kBlock = 65536 / kRec;
  const int64_t first = shift > 0 ? 1 : 2, length = n * kRec;
  auto to = [&](int64_t i) { return (i - 1 + shift) * kRec; };
  auto crosses = [](int64_t pos) { return pos / kPage != (pos + kRec - 1) / kPage; };
  auto pastEnd = [&](int64_t i) { return to(i) + kRec > length; };
  std::vector<uint8_t> block;
  int64_t blockFirst = 1, blockLast = 0;
  for (int64_t i = shift > 0 ? n : first; i >= first && i <= n;) {
    int64_t j = i;
    if (!crosses(to(i)))
      while (j - shift >= first && j - shift <= n && !crosses(to(j - shift)) &&
             to(j - shift) / kPage == to(i) / kPage && pastEnd(j - shift) == pastEnd(i))
        j -= shift;
    const int64_t lo = std::min(i, j), hi = std::max(i, j);
    if (lo < blockFirst || hi > blockLast) {
      blockFirst = shift > 0 ? std::max(first, hi - kBlock + 1) : lo;
      blockLast = shift > 0 ? hi : std::min(n, lo + kBlock - 1);
      block.resize(static_cast<size_t>((blockLast - blockFirst + 1) * kRec));
      if (pread(fd, block.data(), block.size(), (blockFirst - 1) * kRec) != static_cast<ssize_t>(block.size()))
        std::abort();
    }
    const size_t bytes = static_cast<size_t>((hi - lo + 1) * kRec);
    if (pwrite(fd, &block[static_cast<size_t>((lo - blockFirst) * kRec)], bytes, to(lo)) !=
        static_cast<ssize_t>(bytes))
      std::abort();
    i = j - shift;
  }
}

void BM_page_insert(benchmark::State& state) {
  const int64_t n = state.range(0);
  Board b(n);
  int fd = open(b.path.c_str(), O_RDWR);
  std::vector<uint8_t> rec(kRec);
  for (auto _ : state) {
    PageMoves(fd, n, 1);
    if (pwrite(fd, rec.data(), kRec, 0) != kRec) std::abort();
    if (fsync(fd) != 0) std::abort();
    state.PauseTiming();
    if (ftruncate(fd, static_cast<off_t>(n * kRec)) != 0) std::abort();
    state.ResumeTiming();
  }
  close(fd);
}

void BM_page_delete(benchmark::State& state) {
  const int64_t n = state.range(0);
  Board b(n + 1);
  int fd = open(b.path.c_str(), O_RDWR);
  std::vector<uint8_t> rec(kRec);
  for (auto _ : state) {
    PageMoves(fd, n + 1, -1);
    if (ftruncate(fd, static_cast<off_t>(n * kRec)) != 0) std::abort();
    if (fsync(fd) != 0) std::abort();
    state.PauseTiming();
    if (pwrite(fd, rec.data(), kRec, n * kRec) != kRec) std::abort();  // one record more
    state.ResumeTiming();
  }
  close(fd);
}

void BM_refused_insert(benchmark::State& state) {
  Board b(state.range(0));
  OpenProgram(b);
  for (auto _ : state) {
    console::PushKeys("0\r");
    protedit::PEInsert();
    protedit::PEDisplay();
  }
  shfile::ShCloseFile(protedit::E.F);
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
BENCHMARK(BM_record_insert_at_1)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_tail_insert)->ArgsProduct({{10000, 100000}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_record_writes)->ArgsProduct({{10000, 100000}, {0, 1, 2}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_delete_at_1)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_record_delete_at_1)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_tail_delete)->ArgsProduct({{10000, 100000}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_page_insert)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_page_delete)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_refused_insert)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_read_file)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
