// SPDX-License-Identifier: MIT
// The fault matrix: every path that writes a file (the level save, the
// protocol insert, delete and edit write-back, the INI rewrite) is run with
// every fault at the 1st, 2nd, ... call of its kind until a run injects
// none. Each run must show (or return, or die of) the failure, keep every
// record and every byte it was not writing, and leave no temporary file;
// short and interrupted calls must not matter; and once the fault is gone,
// repeating the command must give the intended file.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "shared/backup.h"
#include "shared/dosini.h"
#include "support/faults.h"
#include "support/level_fixture.h"
#include "support/protocol_fixture.h"
#include "support/wrapped.h"

namespace {

using faults::Call;
using faults::Kind;
using testing_support::Bytes;

struct FaultCase {
  const char* name;
  faults::Fault fault;
  bool harmless;  // the run must give the intended file and report nothing
};

// The faults of a data file's writes; a write the system refuses is not
// tried again, so even one refusal fails the command.
const std::vector<FaultCase> kDataWriteFaults = {
    {"disk full", {Call::Write, Kind::Fail, ENOSPC}, false},
    {"disk full part way", {Call::Write, Kind::Limit, ENOSPC}, false},
    {"file-size limit", {Call::Write, Kind::Limit, EFBIG}, false},
    {"I/O error", {Call::Write, Kind::Fail, EIO}, false},
    {"short write", {Call::Write, Kind::Short, 0}, true},
    {"interrupted write", {Call::Write, Kind::Interrupt, 0}, true},
    {"read-only file system", {Call::Write, Kind::Fail, EROFS}, false},
    {"bad descriptor", {Call::Write, Kind::Fail, EBADF}, false},
    {"access refused", {Call::Write, Kind::Fail, EACCES}, false},
    {"access refused once", {Call::Write, Kind::Once, EACCES}, false},
    {"access refused part way, once", {Call::Write, Kind::Torn, EACCES}, false},
};

std::string Trace(const char* scenario, const FaultCase& f, int n) {
  return std::string(scenario) + ", " + f.name + " at " + faults::Name(f.fault.call) + " " + std::to_string(n);
}

// Runs and outcomes of one test, printed at its end for the README.
struct Tally {
  const char* path;
  int runs = 0, injected = 0, survived = 0;
  ~Tally() {
    std::printf("[ fault matrix ] %s: %d runs, %d with a fault injected, %d of those survived with nothing lost\n",
                path, runs, injected, survived);
  }
};

// The call to fault after call n: by default the next one.
using NextCall = std::function<int(int n)>;
int Following(int n) { return n + 1; }

// Calls run(n) for n = 1, 2, ... (or as next steps) until a run injects no
// fault; run returns whether that run kept every invariant and sets the
// injected count.
void EveryCall(Tally& tally, const std::function<bool(int n, int& injected)>& run, const NextCall& next = Following) {
  for (int n = 1; n < 5000; n = next(n)) {
    int injected = 0;
    bool ok = run(n, injected);
    ++tally.runs;
    if (injected == 0) return;
    ++tally.injected;
    if (ok) ++tally.survived;
  }
  ADD_FAILURE() << "the fault was still being injected after 5000 calls";
}

// Checks one invariant: false (and a test failure) when it does not hold.
bool Holds(bool cond, const std::string& what) {
  if (!cond) ADD_FAILURE() << what;
  return cond;
}

std::set<std::string> Entries(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.insert(e->d_name);
    closedir(d);
  }
  return names;
}

// The numbered backups in dir of the file called base, by their numbers.
std::map<int, Bytes> BackupsIn(const std::string& dir, const std::string& base) {
  std::map<int, Bytes> found;
  for (int n : backup::Numbers(dir + base)) found[n] = testing_support::ReadFile(backup::NameOf(dir + base, n));
  return found;
}

// The data directory holds the file called base and its backups only, and
// each backup is whole: one of the states the file had before a command
// of the run (a backup that could not be made is removed).
bool OnlyFileAndBackups(const std::string& dir, const std::string& base, const std::vector<Bytes>& states,
                        bool fileMayBeMissing = false) {
  std::set<std::string> names = Entries(dir);
  const std::map<int, Bytes> backups = BackupsIn(dir, base);
  for (const auto& [n, bytes] : backups) names.erase(backup::NameOf(base, n));
  bool ok = Holds(names == std::set<std::string>{base} || (fileMayBeMissing && names.empty()), "a file was left behind");
  for (const auto& [n, bytes] : backups)
    ok &= Holds(std::find(states.begin(), states.end(), bytes) != states.end(),
                "backup " + std::to_string(n) + " holds no state the file had");
  return ok;
}

Bytes Slice(const Bytes& b, size_t from, size_t to) {
  to = std::min(to, b.size());
  from = std::min(from, to);
  return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(to));
}

// The message whose first row begins with prefix, its rows joined (a long
// one wraps); empty when none.
std::string RowStarting(const std::string& prefix) {
  for (int y = 1; y <= console::Rows(); ++y) {
    if (console::RowText(y).rfind(prefix, 0) != 0) continue;
    std::vector<std::string> rows;
    for (int r = y; r <= console::Rows(); ++r) rows.push_back(console::RowText(r));
    return testing_support::JoinWrapped(rows, static_cast<size_t>(console::Cols() - 1));
  }
  return {};
}

// ---- the protocol editor -----------------------------------------------------

constexpr size_t kProt = sizeof(protedit::TProtRec);

// A partial record at the end of the file: the first 100 bytes of one.
Bytes ProtTail() {
  Bytes b = protofix::Image(protofix::Sample(99));
  b.resize(100);
  return b;
}

struct ProtScenario {
  const char* what;
  int records;
  bool tail;
  std::string keys;     // the command, typed at the list
  std::string failure;  // how its failure line begins
  int at;               // the record it works on
  // What the command makes of a file (with tail bytes at its end).
  std::function<Bytes(const Bytes& file)> apply;
  bool moves;  // it moves records, so a failure may leave one twice
};

Bytes InsertDefault(const Bytes& file, int n) {
  Bytes out = Slice(file, 0, (n - 1) * kProt);
  Bytes rec = protofix::Image(protofix::Default());
  out.insert(out.end(), rec.begin(), rec.end());
  Bytes rest = Slice(file, (n - 1) * kProt, file.size());
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

Bytes DeleteRecord(const Bytes& file, int n) {
  Bytes out = Slice(file, 0, (n - 1) * kProt);
  Bytes rest = Slice(file, n * kProt, file.size());
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

Bytes RenameRecord(const Bytes& file, int n) {
  protedit::TProtRec r = protofix::FromImage(file, (n - 1) * kProt);
  r.Name.Set("Renamed");
  Bytes out = file;
  Bytes rec = protofix::Image(r);
  std::copy(rec.begin(), rec.end(), out.begin() + static_cast<long>((n - 1) * kProt));
  return out;
}

std::vector<ProtScenario> ProtScenarios() {
  const std::string rename = "a\x19Renamed\rq";
  return {
      {"insert in the middle", 4, false, "i2\r", "insert failed: ", 2, [](const Bytes& f) { return InsertDefault(f, 2); }, true},
      {"insert before a partial record", 4, true, "i2\r", "insert failed: ", 2, [](const Bytes& f) { return InsertDefault(f, 2); }, true},
      {"insert at the end", 4, false, "i5\r", "insert failed: ", 5, [](const Bytes& f) { return InsertDefault(f, 5); }, true},
      {"delete in the middle", 4, false, "d2\r", "delete failed: ", 2, [](const Bytes& f) { return DeleteRecord(f, 2); }, true},
      {"delete before a partial record", 4, true, "d2\r", "delete failed: ", 2, [](const Bytes& f) { return DeleteRecord(f, 2); }, true},
      {"delete the last record", 4, false, "d4\r", "delete failed: ", 4, [](const Bytes& f) { return DeleteRecord(f, 4); }, true},
      // 12 records span two pages: the moves are grouped by page, record 9's
      // new place crosses the boundary.
      {"insert at 1 across a page boundary", 12, false, "i1\r", "insert failed: ", 1, [](const Bytes& f) { return InsertDefault(f, 1); }, true},
      {"delete at 1 across a page boundary", 12, true, "d1\r", "delete failed: ", 1, [](const Bytes& f) { return DeleteRecord(f, 1); }, true},
      {"edit write-back", 4, true, "e2\r" + rename, "edit failed: ", 2, [](const Bytes& f) { return RenameRecord(f, 2); }, false},
  };
}

std::vector<FaultCase> ProtFaults() {
  std::vector<FaultCase> all = kDataWriteFaults;
  all.push_back({"read error", {Call::Read, Kind::Once, EIO}, false});
  all.push_back({"short read", {Call::Read, Kind::Short, 0}, true});
  all.push_back({"interrupted read", {Call::Read, Kind::Interrupt, 0}, true});
  all.push_back({"backup refused", {Call::Open, Kind::Fail, EACCES}, false});
  all.push_back({"truncation error", {Call::Ftruncate, Kind::Fail, EIO}, false});
  all.push_back({"truncation on a read-only file system", {Call::Ftruncate, Kind::Fail, EROFS}, false});
  all.push_back({"lock held by another program", {Call::Lock, Kind::Fail, EAGAIN}, false});
  all.push_back({"lock held a moment", {Call::Lock, Kind::Once, EAGAIN}, true});
  all.push_back({"interrupted lock", {Call::Lock, Kind::Interrupt, 0}, true});
  all.push_back({"no locks available", {Call::Lock, Kind::Fail, ENOLCK}, false});
  all.push_back({"fsync I/O error", {Call::Fsync, Kind::Fail, EIO}, false});
  all.push_back({"fsync disk full", {Call::Fsync, Kind::Fail, ENOSPC}, false});
  // The check that protocol.dat still names the file open.
  all.push_back({"stat I/O error", {Call::Stat, Kind::Fail, EIO}, false});
  return all;
}

// The reason a failure line ends with: the system's, or for a lock that
// another program holds, the advice.
std::string ProtReason(const FaultCase& f) {
  if (f.fault.call == Call::Lock && f.fault.err == EAGAIN) return "protocol.dat is locked by another program; try again";
  return std::strerror(f.fault.err);
}

// Whether records (whole ones, tail bytes excluded) of want appear in got in
// their order, other records in between allowed.
bool RecordsKept(const Bytes& want, const Bytes& got, size_t tail) {
  size_t w = 0, nw = (want.size() - tail) / kProt, ng = (got.size() - tail) / kProt;
  for (size_t g = 0; g < ng && w < nw; ++g)
    if (std::equal(want.begin() + static_cast<long>(w * kProt), want.begin() + static_cast<long>((w + 1) * kProt),
                   got.begin() + static_cast<long>(g * kProt)))
      ++w;
  return w == nw;
}

// The file after a failed command: the old or the new one; or, for a command
// that moves records, whole records and then the old tail, the bytes before
// the command's record untouched, and every record that both the old and
// the new file hold still there, in order.
bool ProtSafe(const ProtScenario& s, const Bytes& old, const Bytes& want, const Bytes& got, size_t tail) {
  if (got == old || got == want) return true;
  if (!Holds(s.moves, "the file is neither the old nor the new one")) return false;
  bool ok = Holds(got.size() == old.size() || got.size() == want.size(), "length " + std::to_string(got.size()));
  ok &= Holds(got.size() >= tail && (got.size() - tail) % kProt == 0 &&
                  Slice(got, got.size() - tail, got.size()) == Slice(old, old.size() - tail, old.size()),
              "not whole records followed by the old tail");
  size_t before = (s.at - 1) * kProt;
  ok &= Holds(Slice(got, 0, before) == Slice(old, 0, before), "bytes before the command's record changed");
  if (ok) ok &= Holds(RecordsKept(old.size() < want.size() ? old : want, got, tail), "a record was lost");
  return ok;
}

// The line ends with ": " and the reason, or with the start of that where
// it is cut at the screen's width.
bool EndsWithReason(const std::string& line, const std::string& why) {
  const bool cut = line.size() == static_cast<size_t>(console::Cols() - 1);
  for (size_t k = why.size(); k > 0; --k) {
    const std::string end = ": " + why.substr(0, k);
    if (line.size() >= end.size() && line.compare(line.size() - end.size(), end.size(), end) == 0)
      return k == why.size() || cut;
  }
  return false;
}

// The list shows the file's records, one per row from row 3.
bool ListShows(const Bytes& file, size_t tail) {
  if (!Holds(file.size() >= tail, "the file lost its tail")) return false;
  bool ok = true;
  size_t count = (file.size() - tail) / kProt;
  for (size_t k = 1; k <= count; ++k) {
    std::string want = std::to_string(k) + ":" + protofix::FromImage(file, (k - 1) * kProt).Name.Get();
    ok &= Holds(console::RowText(static_cast<int>(k) + 2) == want, "list row " + std::to_string(k));
  }
  return ok;
}

// One run of the program with the fault armed for the first command; the
// file it leaves (and the screen stays in the console's model).
Bytes RunProt(const Bytes& before, const std::string& keys, long window, const FaultCase& f, int n,
              int& injected, bool& ok, const std::vector<Bytes>& states) {
  protofix::Board b(before);
  faults::Arm(f.fault, n, window);
  const int rc = protofix::RunKeys(keys);
  injected = faults::Injected();
  faults::Clear();
  ok &= Holds(rc == 0, "the program did not end normally");
  ok &= Holds(Entries(b.board.Dir()) == std::set<std::string>{"data", "vantrel.ini"}, "a file was left behind");
  ok &= OnlyFileAndBackups(b.board.DataDir(), "protocol.dat", states);
  return b.File();
}

TEST(FaultMatrix, ProtocolEditor) {
  Tally tally{"protocol insert, delete and edit write-back"};
  shfile::LockWaitMs = 20;  // a lock that stays refused is given up soon
  for (const ProtScenario& s : ProtScenarios()) {
    const size_t tail = s.tail ? ProtTail().size() : 0;
    const Bytes old = protofix::Join(protofix::Samples(s.records), s.tail ? ProtTail() : Bytes{});
    const Bytes want = s.apply(old);
    for (const FaultCase& f : ProtFaults()) {
      EveryCall(tally, [&](int n, int& injected) {
        SCOPED_TRACE(Trace(s.what, f, n));
        bool ok = true;
        // The command alone, then N (the answer when the command asks
        // whether to go on without a backup; ignored by the list) and Q.
        Bytes got = RunProt(old, s.keys + "nq", 2, f, n, injected, ok, {old});
        // The command's line alone, without the stale list's line after it.
        std::string line = RowStarting(s.failure);
        line = line.substr(0, line.find(" the list may be stale: "));
        const bool failed = !line.empty();
        bool listFailed = !RowStarting("cannot read record").empty();
        if (injected == 0 || f.harmless) {
          ok &= Holds(got == want, "not the intended file");
          ok &= Holds(!failed && !listFailed, "a failure was shown");
        } else {
          // A failure is shown with its reason, or there was none: the
          // command did it all.
          if (failed) {
            const bool noBackup = line.find("cannot back up") != std::string::npos;
            ok &= Holds(EndsWithReason(line, noBackup ? backup::Refused(ProtReason(f)) : ProtReason(f)),
                        "failure line: " + line);
            ok &= ProtSafe(s, old, want, got, tail);
            if (line.find("cannot back up") != std::string::npos) ok &= Holds(got == old, "changed without a backup");
          } else {
            ok &= Holds(got == want, "no failure shown, but not the intended file");
          }
        }
        if (!listFailed) ok &= ListShows(got, tail);
        // The command, then again once the fault is gone: it does to the
        // file what it does to any file, so a failure that changed nothing
        // is made good.
        int again = 0;
        Bytes retried = RunProt(old, s.keys + "n" + s.keys + "q", static_cast<long>(s.keys.size()) + 2, f, n, again, ok,
                                {old, got});
        ok &= Holds(retried == s.apply(got), "the repeated command did not complete the file");
        ok &= Holds(RowStarting(s.failure).empty(), "the repeated command failed");
        return ok;
      });
    }
  }
}

// ---- the level editor ----------------------------------------------------------

using levelfix::kFull;
using levelfix::kRec;

// Level 1's calls per day := 9, level 255's := 7, back to the menu.
const std::string kLevelEdits = "\r5\x19" "9\rj255\r5\x19" "7\rq";

struct LevelScenario {
  const char* what;
  bool exists;
  size_t size;
};

std::vector<FaultCase> LevelFaults() {
  std::vector<FaultCase> all = kDataWriteFaults;
  all.push_back({"open refused", {Call::Open, Kind::Fail, EACCES}, false});
  all.push_back({"open I/O error", {Call::Open, Kind::Fail, EIO}, false});
  all.push_back({"read-only file system", {Call::Open, Kind::Fail, EROFS}, false});
  all.push_back({"remounted read-only", {Call::Open, Kind::Once, EROFS}, false});
  // The steps that merge with the file as it is now: its lock, the read of
  // it, the fsync after the writes.
  all.push_back({"lock held by another program", {Call::Lock, Kind::Fail, EAGAIN}, false});
  all.push_back({"lock busy once", {Call::Lock, Kind::Once, EAGAIN}, true});
  all.push_back({"no locks available", {Call::Lock, Kind::Fail, ENOLCK}, false});
  all.push_back({"read I/O error", {Call::Read, Kind::Fail, EIO}, false});
  all.push_back({"short read", {Call::Read, Kind::Short, 0}, true});
  all.push_back({"interrupted read", {Call::Read, Kind::Interrupt, 0}, true});
  all.push_back({"fstat I/O error", {Call::Fstat, Kind::Fail, EIO}, false});
  all.push_back({"fsync I/O error", {Call::Fsync, Kind::Fail, EIO}, false});
  all.push_back({"fsync disk full", {Call::Fsync, Kind::Fail, ENOSPC}, false});
  return all;
}

// The line under the menu for a save that failed with f, as wide as shown.
std::string LevelFailure(const FaultCase& f) {
  std::string why = std::strerror(f.fault.err);
  switch (f.fault.call) {
    case Call::Lock:
      why = f.fault.err == EAGAIN ? "file busy: another program holds its lock; try again" : "cannot lock it: " + why;
      break;
    case Call::Read: why = "cannot read it: " + why; break;
    case Call::Fsync: why = "cannot flush it to the disk: " + why; break;
    default: break;
  }
  return "levels.dat was not saved: " + why;
}

// The same when the fault hit the backup the save makes first.
std::string LevelBackupFailure(const FaultCase& f) {
  return "levels.dat was not saved: " + backup::Refused("cannot back up levels.dat: " + std::string(std::strerror(f.fault.err)));
}

// The table after the edits, as the file must hold it after a save.
Bytes EditedTable(const Bytes& old) {
  Bytes t = Slice(old, 0, kFull);
  t.resize(kFull, 0);
  t[66] = 9;
  t[254 * kRec + 66] = 7;
  return t;
}

// The file after a failed save: nothing the file had is cut; records
// appended are whole; each record is the old one or the new one, never a
// mix; records past the 255th are untouched.
bool LevelSafe(const Bytes& old, const Bytes& table, const Bytes& got) {
  bool ok = Holds(got.size() >= old.size(), "bytes of the old file were cut");
  ok &= Holds(got.size() == old.size() || (got.size() % kRec == 0 && got.size() <= kFull),
              "a partial record was appended");
  ok &= Holds(Slice(got, kFull, got.size()) == Slice(old, kFull, old.size()), "records past the 255th changed");
  auto same = [&](const Bytes& other, size_t at, size_t end) {
    return end <= other.size() && std::equal(got.begin() + static_cast<long>(at), got.begin() + static_cast<long>(end),
                                             other.begin() + static_cast<long>(at));
  };
  for (size_t at = 0; at < std::min(got.size(), kFull); at += kRec) {
    size_t end = std::min(at + kRec, got.size());
    ok &= Holds(same(table, at, end) || same(old, at, end),
                "level " + std::to_string(at / kRec + 1) + " is neither old nor new");
  }
  return ok;
}

// One run of the program with the fault armed for the first save; the file
// it leaves.
Bytes RunLevels(const LevelScenario& s, const Bytes& old, const std::string& keys, long window, int wantRc,
                const FaultCase& f, int n, int& injected, bool& ok, const std::vector<Bytes>& states) {
  levelfix::Board b;
  if (s.exists) testing_support::WriteFile(b.dat, old);
  faults::Arm(f.fault, n, window);
  int rc = levelfix::RunKeys(keys);
  injected = faults::Injected();
  faults::Clear();
  ok &= Holds(rc == wantRc, "the program ended with " + std::to_string(rc));
  ok &= Holds(Entries(b.board.Dir()) == std::set<std::string>{"data", "vantrel.ini"}, "a file was left behind");
  ok &= OnlyFileAndBackups(b.board.DataDir(), "levels.dat", states, true);
  return b.File();
}

// A save is one loop of 255 like record writes, and a run costs the whole
// loop, so by default the faults hit the first writes, those around the end
// of the old file, a few in between and the last ones (and then the calls
// after the last until none is left); VANTREL_FAULT_MATRIX=full hits every
// one.
NextCall LevelWrites(size_t oldSize) {
  const char* mode = std::getenv("VANTREL_FAULT_MATRIX");
  if (mode && std::string(mode) == "full") return Following;
  const int b = static_cast<int>(oldSize / kRec) + 1;  // the first record not wholly in the old file
  const std::set<int> at = {1, 2, 3, b - 1, b, b + 1, b + 2, 64, 128, 192, 253, 254, 255};
  return [at](int n) {
    auto it = at.upper_bound(n);
    return it == at.end() ? n + 1 : *it;
  };
}

TEST(FaultMatrix, LevelSave) {
  Tally tally{"level save"};
  shfile::LockWaitMs = 50;  // a lock that never comes fails the save sooner
  const LevelScenario scenarios[] = {
      {"no levels.dat", false, 0},
      {"ten records", true, 10 * kRec},
      {"ten and a half records", true, 10 * kRec + 44},
      {"the table and two records more", true, kFull + 2 * kRec},
  };
  for (const LevelScenario& s : scenarios) {
    const Bytes old = levelfix::Pattern(s.size, 21);
    const Bytes table = EditedTable(old);
    Bytes want = table;
    if (old.size() > kFull) want.insert(want.end(), old.begin() + kFull, old.end());
    for (const FaultCase& f : LevelFaults()) {
      EveryCall(tally, [&](int n, int& injected) {
        SCOPED_TRACE(Trace(s.what, f, n));
        bool ok = true;
        // The edits and one save; the menu then waits for a key.
        // A missing file has no backup: the save creates it empty first.
        const Bytes before = s.exists ? old : Bytes{};
        // N answers the question of a backup that cannot be made (the menu
        // ignores it otherwise).
        Bytes got = RunLevels(s, old, kLevelEdits + "2\rn", 1, levelfix::kKeysUsedUp, f, n, injected, ok, {before});
        std::string message = levelfix::MenuMessage();
        ok &= Holds(levelfix::Table() == table, "the table in memory changed");
        if (injected == 0 || f.harmless) {
          ok &= Holds(got == want, "not the intended file");
          ok &= Holds(message.empty(), "a failure was shown: " + message);
        } else if (!message.empty()) {
          // The board of the run is gone by now: its path, then the reason.
          const bool backupFailed = message.ends_with("/data/" + LevelBackupFailure(f));
          ok &= Holds(message.front() == '/' && (message.ends_with("/data/" + LevelFailure(f)) || backupFailed),
                      "message: " + message);
          ok &= LevelSafe(old, table, got);
          if (backupFailed) ok &= Holds(got == before, "changed without a backup");
        } else {
          ok &= Holds(got == want, "no failure shown, but not the intended file");
        }
        // The save, then again once the fault is gone, then quit.
        int again = 0;
        Bytes retried = RunLevels(s, old, kLevelEdits + "2\rn\r2\r", 4, 0, f, n, again, ok, {before, got});
        ok &= Holds(retried == want, "the repeated save did not give the intended file");
        return ok;
      }, f.fault.call == Call::Write ? LevelWrites(s.size) : Following);
    }
  }
}

// ---- the INI rewrite -------------------------------------------------------------

// How a child process's INI call ended: it came back with a code, or the
// process ended with a status (the fatal run-time error).
struct IniOutcome {
  bool returned = false;
  int code = 0;
  std::string out;  // its standard output
};

int gCountFd = -1;
bool gInChild = false;

// Runs fn in a child with the fault armed; fn returns the code that the INI
// call returned.
IniOutcome InChild(const std::function<int()>& fn, const FaultCase& f, int n, int& injected) {
  int out[2], count[2];
  if (pipe(out) != 0 || pipe(count) != 0) return {};
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    gInChild = true;
    close(out[0]);
    close(count[0]);
    dup2(out[1], 1);
    // The injected count reaches the parent from an exit handler, so also
    // when the call ends the process.
    gCountFd = count[1];
    std::atexit([] {
      int k = faults::Injected();
      (void)!write(gCountFd, &k, sizeof k);
    });
    faults::Arm(f.fault, n);
    int code = fn();
    std::printf("returned %d\n", code);
    std::exit(0);
  }
  close(out[1]);
  close(count[1]);
  IniOutcome o;
  char buf[512];
  for (ssize_t r; (r = read(out[0], buf, sizeof buf)) > 0;) o.out.append(buf, static_cast<size_t>(r));
  close(out[0]);
  injected = 0;
  if (read(count[0], &injected, sizeof injected) != sizeof injected) injected = -1;
  close(count[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  int returned = 0;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && std::sscanf(o.out.c_str(), "returned %d", &returned) == 1) {
    o.returned = true;
    o.code = returned;
  } else {
    o.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  return o;
}

struct IniScenario {
  const char* what;
  bool withData;          // a whole board (the start-up runs a program)
  const char* ini;        // the INI file's name
  std::string before;     // its text; empty: no INI file
  std::function<int()> call;
  const char* linkTo = nullptr;  // the INI file is a symbolic link to this file, beside it
};

// A long INI file (several blocks of writes) with checkSnow in the middle.
std::string LongIni() {
  std::string t;
  for (int s = 0; s < 40; ++s) {
    if (s == 20) t += "[Toggles]\r\ndirectWrites=1\r\ncheckSnow=0\r\n\r\n";
    t += "[Section" + std::to_string(s) + "]\n";
    for (int k = 0; k < 8; ++k) t += "key" + std::to_string(k) + "=a value that makes the line long enough\n";
    t += "\n";
  }
  return t;
}

std::vector<IniScenario> IniScenarios() {
  return {
      {"rewrite of a long INI file", false, "test.ini", LongIni(),
       [] { return static_cast<int>(dosini::WriteProfileStr("test.ini", "Toggles", "checkSnow", "1")); }},
      {"rewrite through a symbolic link", false, "test.ini", LongIni(),
       [] { return static_cast<int>(dosini::WriteProfileStr("test.ini", "Toggles", "checkSnow", "1")); }, "real.ini"},
      {"new INI file", false, "test.ini", "",
       [] { return static_cast<int>(dosini::WriteProfileStr("test.ini", "Paths", "Data", "/srv/board/data/")); }},
      {"start-up adds a missing key", true, "vantrel.ini", "",  // the board's own INI, less one key
       [] { return levelfix::RunKeys("22\r"); }},
  };
}

std::vector<FaultCase> IniFaults() {
  std::vector<FaultCase> all;
  for (const FaultCase& f : kDataWriteFaults)
    if (!f.harmless || f.fault.kind == Kind::Short || f.fault.kind == Kind::Interrupt)
      all.push_back(f);  // the INI layer does not try a refused write again
  const std::vector<FaultCase> more = {
      {"read error", {Call::Read, Kind::Fail, EIO}, false},
      {"short read", {Call::Read, Kind::Short, 0}, true},
      {"interrupted read", {Call::Read, Kind::Interrupt, 0}, true},
      {"open refused", {Call::Open, Kind::Fail, EACCES}, false},
      {"open on a read-only file system", {Call::Open, Kind::Fail, EROFS}, false},
      {"open with no space to create", {Call::Open, Kind::Fail, ENOSPC}, false},
      {"too many open files", {Call::Open, Kind::Fail, EMFILE}, false},
      {"too many open files, once", {Call::Open, Kind::Once, ENFILE}, false},
      {"mode refused", {Call::Fchmod, Kind::Fail, EPERM}, false},
      {"owner refused", {Call::Fchown, Kind::Fail, EPERM}, true},
      {"fsync I/O error", {Call::Fsync, Kind::Fail, EIO}, false},
      {"fsync disk full", {Call::Fsync, Kind::Fail, ENOSPC}, false},
      {"close I/O error", {Call::Close, Kind::Fail, EIO}, false},
      {"rename refused", {Call::Rename, Kind::Fail, EACCES}, false},
      {"rename on a read-only file system", {Call::Rename, Kind::Fail, EROFS}, false},
      {"rename I/O error", {Call::Rename, Kind::Fail, EIO}, false},
      {"directory lock held by another program", {Call::Flock, Kind::Fail, EWOULDBLOCK}, false},
      {"directory lock busy once", {Call::Flock, Kind::Once, EWOULDBLOCK}, true},
      {"fstat I/O error", {Call::Fstat, Kind::Fail, EIO}, false},
      // The checks of a name (the INI file still the one read, the
      // temporary name still ours) and the temporary file's removal.
      {"stat I/O error", {Call::Stat, Kind::Fail, EIO}, false},
      {"stat I/O error once", {Call::Stat, Kind::Once, EIO}, false},
      {"unlink I/O error", {Call::Unlink, Kind::Fail, EIO}, false},
      {"unlink busy once", {Call::Unlink, Kind::Once, EBUSY}, false},
      {"rename without its flag once", {Call::Rename, Kind::Once, EINVAL}, false},
      // A file system without renameat2's flags: the rewrite's plain rename,
      // a first creation's link.
      {"no rename flags", {Call::Link, Kind::Short, 0, true}, true},
      {"no rename flags, rename I/O error", {Call::Rename, Kind::Fail, EIO, true}, false},
      {"no rename flags, link refused", {Call::Link, Kind::Fail, EACCES, true}, false},
      {"no rename flags, link I/O error once", {Call::Link, Kind::Once, EIO, true}, false},
      {"no rename flags, name taken meanwhile", {Call::Link, Kind::Once, EEXIST, true}, false},
      {"no rename flags, unlink I/O error", {Call::Unlink, Kind::Fail, EIO, true}, false},
      {"no rename flags, stat I/O error", {Call::Stat, Kind::Fail, EIO, true}, false},
      {"symbolic link not read", {Call::Readlink, Kind::Fail, EIO}, false},
      {"no rename flags, symbolic link not read", {Call::Readlink, Kind::Fail, EIO, true}, false},
      {"no rename flags, stat I/O error once", {Call::Stat, Kind::Once, EIO, true}, false},
  };
  all.insert(all.end(), more.begin(), more.end());
  return all;
}

// Faults the call must report: a lost write, read, mode, rename or link, and the
// temporary file's fsync (the first one; the directory's may be refused);
// a directory lock that never came, except at start-up, which goes on with
// the default it could not write.
bool MustReport(const FaultCase& f, int n, bool startUp) {
  switch (f.fault.call) {
    case Call::Write: case Call::Read: case Call::Fchmod: return true;
    // A rename without its flag the first time is the way to a plain
    // rename, or a link; a link that finds the name taken is tried again.
    case Call::Rename: return f.fault.err != EINVAL || n > 1;
    case Call::Link: return f.fault.err != EEXIST;
    case Call::Readlink: return true;  // the link itself is never replaced: not written
    case Call::Flock: return !startUp;
    case Call::Fsync: return n == 1;
    default: return false;
  }
}

struct IniBoard {
  testing_support::TempBoard board;
  std::string ini;
  explicit IniBoard(const IniScenario& s) : board(s.withData), ini(board.Path(s.ini)) {
    if (s.withData) {
      // The start-up's INI lacks checkSnow; its data path is relative, so
      // that the file is the same on every board.
      testing_support::WriteText(ini, "[Paths]\nData=data/\n\n[Toggles]\ndirectWrites=1\n");
    } else if (s.linkTo) {
      testing_support::WriteText(board.Path(s.linkTo), s.before);
      if (symlink(s.linkTo, ini.c_str()) != 0) ADD_FAILURE() << "symlink: " << std::strerror(errno);
    } else if (!s.before.empty()) {
      testing_support::WriteText(ini, s.before);
    }
  }
};

TEST(FaultMatrix, IniRewrite) {
  Tally tally{"INI rewrite"};
  // The INI files here are written just before each call: no stand-still
  // time, and a short wait for a directory lock that never comes.
  shfile::SysRestore settings;
  shfile::IniStillMs = 0;
  shfile::IniWaitMs = 20;
  for (const IniScenario& s : IniScenarios()) {
    // The intended file: the call's result without a fault.
    std::string before, want;
    {
      IniBoard b(s);
      before = testing_support::ReadText(b.ini);
      ASSERT_EQ(s.call(), 0) << s.what;
      want = testing_support::ReadText(b.ini);
      ASSERT_NE(want, before) << s.what;
    }
    const bool existed = s.withData || !s.before.empty();
    for (const FaultCase& f : IniFaults()) {
      EveryCall(tally, [&](int n, int& injected) {
        SCOPED_TRACE(Trace(s.what, f, n));
        IniBoard b(s);
        IniOutcome o = InChild(s.call, f, n, injected);
        bool ok = Holds(injected >= 0, "no count from the child: " + o.out);
        std::string got = testing_support::ReadText(b.ini);
        bool present = testing_support::Exists(b.ini);
        bool isOld = existed ? present && got == before : !present;
        bool isNew = present && got == want;
        std::set<std::string> names;
        if (s.withData) names.insert("data");
        if (isNew || existed) names.insert(s.ini);
        if (s.linkTo) names.insert(s.linkTo);
        struct stat named {};
        if (s.linkTo) ok &= Holds(lstat(b.ini.c_str(), &named) == 0 && S_ISLNK(named.st_mode), "the link is no link now");
        // Our temporary file stays only where its removal was refused, or
        // a look at its name failed so that it could not be told ours, and
        // never after a call that succeeded; it is a whole file then.
        const bool succeeded = o.returned && o.code == 0;
        const std::string temp = b.board.Path("DOSINI$$.$$$");
        const bool mayStay = injected > 0 && (f.fault.call == Call::Unlink || f.fault.call == Call::Stat);
        const bool left = testing_support::Exists(temp);
        if (left && mayStay && !succeeded) {
          const std::string held = testing_support::ReadText(temp);
          ok &= Holds(held.empty() || held == before || held == want, "the file left is no whole INI file");
          names.insert("DOSINI$$.$$$");
        }
        std::string seen;
        for (const std::string& e : Entries(b.board.Dir())) seen += " " + e;
        ok &= Holds(Entries(b.board.Dir()) == names, "files left: a temporary file or a lost INI file:" + seen);
        // The start-up ignores a default it cannot write: old or new. After
        // the INI, it opens levels.dat; a fault there ends it with status 1.
        const bool dataFileRefused = s.withData && o.returned && o.code == 1;
        if (o.returned && (o.code == 0 || dataFileRefused)) {
          ok &= Holds(isNew || (s.withData && isOld), "success, but not the new INI file");
        } else if (o.returned) {
          ok &= Holds(isOld, "a failure returned, but the INI file changed");
        } else {
          ok &= Holds(o.code != 0 && o.out.rfind("Run time error  " + std::to_string(o.code), 0) == 0,
                      "no fatal run-time error: status " + std::to_string(o.code) + ", output " + o.out);
          // A refused removal of the file the exchange took out comes
          // after the new file is in place.
          ok &= Holds(isOld || (mayStay && isNew), "fatal error, but the INI file changed");
        }
        if (injected > 0 && f.harmless) ok &= Holds(o.returned && o.code == 0 && isNew, "a harmless fault failed the call");
        if (injected > 0 && !f.harmless && MustReport(f, n, s.withData)) ok &= Holds(!(o.returned && o.code == 0), "the fault was not reported");
        // Once the fault is gone and what it left removed (as the next
        // rewrite's line asks the operator), the same call gives the
        // intended file.
        if (left) std::remove(temp.c_str());
        ok &= Holds(s.call() == 0 && testing_support::ReadText(b.ini) == want,
                    "the repeated call did not give the intended file");
        return ok;
      });
    }
  }
}

}  // namespace

// A child of the INI matrix ends with exit(); the leak check at exit would
// scan the whole copied heap each time, for nothing.
extern "C" int __lsan_is_turned_off() { return gInChild ? 1 : 0; }
