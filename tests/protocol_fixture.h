// Helpers of the protocol editor's screen tests: distinct record images, a
// board with a protocol.dat, and a run of the whole program on the headless
// console.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "protocol-editor/program.h"
#include "shared/bbsinit.h"
#include "shared/global.h"
#include "support/board.h"

namespace protofix {

using protedit::TProtRec;
using testing_support::Bytes;

inline Bytes Image(const TProtRec& r) {
  const auto* p = reinterpret_cast<const uint8_t*>(&r);
  return Bytes(p, p + sizeof r);
}

inline TProtRec FromImage(const Bytes& b, size_t at = 0) {
  TProtRec r;
  std::memcpy(&r, b.data() + at, sizeof r);
  return r;
}

// A record whose every byte tells it apart: a pattern seeded by id under
// short printable fields, so the stale bytes after each string length and
// the pad bytes are non-zero and different from record to record.
inline TProtRec Sample(int id) {
  TProtRec r;
  auto* p = reinterpret_cast<uint8_t*>(&r);
  for (size_t i = 0; i < sizeof r; ++i) p[i] = static_cast<uint8_t>(i * 7 + id * 13 + 1);
  const std::string n = std::to_string(id);
  r.Key = static_cast<uint8_t>('A' + id % 26);
  r.Name.Set("Proto " + n);
  r.UploadLine.Set("rx " + n);
  r.DownloadLine.Set("sx " + n);
  for (int i = 0; i < protedit::kCodes; ++i) {
    r.UploadCodes[i].Set("u" + std::to_string(i + 1));
    r.DownloadCodes[i].Set("d" + std::to_string(i + 1));
  }
  r.LogFile.Set("log" + n);
  return r;
}

inline TProtRec Default() {
  TProtRec r;
  protedit::ResetProt(r, 1);
  return r;
}

inline Bytes Join(const std::vector<TProtRec>& recs, const Bytes& tail = {}) {
  Bytes all;
  for (const TProtRec& r : recs) {
    Bytes b = Image(r);
    all.insert(all.end(), b.begin(), b.end());
  }
  all.insert(all.end(), tail.begin(), tail.end());
  return all;
}

inline std::vector<TProtRec> Samples(int n) {
  std::vector<TProtRec> v;
  for (int i = 1; i <= n; ++i) v.push_back(Sample(i));
  return v;
}

// A board whose data directory holds the given protocol.dat.
struct Board {
  testing_support::TempBoard board;
  std::string dat = board.DataDir() + "protocol.dat";
  explicit Board(const Bytes& contents) { testing_support::WriteFile(dat, contents); }
  Bytes File() const { return testing_support::ReadFile(dat); }
};

// Runs the whole program on a fresh headless console with a key script. A
// table runs the program once per case in one process, so each run starts
// from the INI name a new process has, and a run that wanted more keys
// releases what the program's shutdown would have.
inline int RunKeys(std::string_view keys) {
  global::FileConfigI = ".ini";
  console::OpenHeadless();
  console::PushKeys(keys);
  try {
    return protedit::Run();
  } catch (const console::ScriptEnd&) {
    shfile::ShCloseFile(protedit::F);
    bbsinit::KillPtr();
    throw;
  }
}

inline std::vector<std::string> Screen() {
  std::vector<std::string> rows;
  for (int y = 1; y <= console::Rows(); ++y) rows.push_back(console::RowText(y));
  return rows;
}

inline std::string ScreenText() {
  std::string all;
  for (const std::string& row : Screen()) all += row + "\n";
  return all;
}

}  // namespace protofix
