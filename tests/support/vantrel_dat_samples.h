// SPDX-License-Identifier: MIT
// Sample data files and texts of the vantrel-dat tests: the sample records,
// the same with old bytes after every text and in the padding, a protocol
// table, and small helpers on files.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "level-editor/level_record.h"
#include "level-editor/program.h"
#include "protocol-editor/program.h"
#include "support/board.h"
#include "support/vantrel_dat_run.h"

namespace datrun {

using protedit::TProtRec;
using testing_support::Bytes;
using testing_support::ReadFile;
using testing_support::ReadText;
using testing_support::TempBoard;
using testing_support::WriteFile;
using testing_support::WriteText;

template <int N>
inline void Stale(Str<N>& s, uint8_t fill) {
  for (int i = s.Length(); i < N; ++i) s.chars[i] = fill;
}

inline Bytes SampleProtocols() {
  protedit::WriteSampleFile("sample-protocol.dat");
  return ReadFile("sample-protocol.dat");
}

inline Bytes SampleLevels() {
  leveledit::WriteSampleFile("sample-levels.dat");
  return ReadFile("sample-levels.dat");
}

// The sample records with old characters after every text and non-zero
// padding and reserved bytes.
inline Bytes StaleProtocols() {
  Bytes b = SampleProtocols();
  for (size_t at = 0; at + 424 <= b.size(); at += 424) {
    auto* r = reinterpret_cast<TProtRec*>(b.data() + at);
    Stale(r->Name, '~');
    Stale(r->UploadLine, 0xB1);
    Stale(r->DownloadLine, 'd');
    Stale(r->LogFile, 0);
    for (auto& c : r->UploadCodes) Stale(c, 'u');
    for (auto& c : r->DownloadCodes) Stale(c, 0xFE);
    r->pad43 = 0x43, r->pad125 = 0x7D, r->pad207 = 0xCF, r->pad341 = 0x55, r->pad423 = 0xA7;
  }
  return b;
}

inline Bytes StaleLevels() {
  Bytes b = SampleLevels();
  for (size_t at = 0; at < b.size(); at += 88) {
    auto* r = reinterpret_cast<TLevelRec*>(b.data() + at);
    Stale(r->Description, '#');
    Stale(r->UserNote, 0xDB);
    Stale(r->StartMenu, 'm');
    r->Reserved[0] = 0xA5, r->Reserved[1] = static_cast<uint8_t>(at);
  }
  return b;
}

inline Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline void MakeDirs() {
  for (const char* d : {"a", "b", "c"}) ASSERT_EQ(mkdir(d, 0755), 0);
}

// The text after the header comment (which names the file).
inline std::string Body(const std::string& text) { return text.substr(text.find('\n')); }

// The names in a directory, sorted, one a line.
inline std::string Listing(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  std::string out;
  for (const std::string& n : names) out += n + "\n";
  return out;
}

// One protocol table with every field; cases change one line of it.
inline const std::string kProtocol =
    "[[protocol]]\n"
    "name = \"Z\"\n"
    "key = \"Z\"\n"
    "extra = 3\n"
    "upload = \"\"\n"
    "download = \"\"\n"
    "log = \"\"\n"
    "codes_mean = \"good\"\n"
    "upload_codes = [\"Z\", \"z\", \"\", \"\", \"\", \"\"]\n"
    "download_codes = [\"Z\", \"z\", \"\", \"\", \"\", \"\"]\n";

}  // namespace datrun
