// SPDX-License-Identifier: MIT
// The protocol editor's side of the screen tests' fixture
// (support/fixture.h): protocol records, a board with a protocol.dat, runs
// of the whole program.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "protocol-editor/program.h"
#include "support/fixture.h"

namespace protofix {

using protedit::TProtRec;
using testing_support::Bytes;
using testing_support::kKeysUsedUp;
using testing_support::ScreenRows;
using testing_support::ScreenText;

inline Bytes Image(const TProtRec& r) { return testing_support::Image(r); }
inline TProtRec FromImage(const Bytes& b, size_t at = 0) { return testing_support::FromImage<TProtRec>(b, at); }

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
struct Board : testing_support::DataBoard {
  explicit Board(const Bytes& contents) : DataBoard("protocol.dat", contents) {}
};

// A run as a new process makes it (Run() starts from a fresh protedit::E),
// and a protocol.dat left open by a run that wanted more keys is closed
// after it, as the program's shutdown would have.
inline int RunKeys(std::string_view keys) {
  const int status = testing_support::RunKeys(protedit::Run, keys);
  shfile::ShCloseFile(protedit::E.F);
  return status;
}

}  // namespace protofix
