// SPDX-License-Identifier: MIT
// A sample protocol.dat for the sample board: a few common protocols.
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "protocol-editor/program.h"

namespace protedit {

namespace {

// A protocol of the transfer program with its one-letter protocol option.
TProtRec Protocol(char key, const char* name, char option, const char* code) {
  TProtRec r;
  ResetProt(r, 1);
  const std::string opt(1, option);
  r.Key = static_cast<uint8_t>(key);
  r.Name.Set(name);
  r.UploadLine.Set("CEXYZ.EXE /P%S1 /B%S2 /L%S3 /R" + opt + " %S4");
  r.DownloadLine.Set("CEXYZ.EXE /P%S1 /B%S2 /L%S3 /S" + opt + " %S4");
  for (Str<10>* codes : {r.UploadCodes, r.DownloadCodes}) {
    codes[0].Set(code);
    codes[1].Set(opt);
  }
  return r;
}

}  // namespace

bool WriteSampleFile(const std::string& path) {
  std::vector<TProtRec> recs(1);
  ResetProt(recs[0], 1);
  recs.push_back(Protocol('X', "(CEXYZ) XModem", 'x', "X"));
  recs.push_back(Protocol('1', "(CEXYZ) XModem-1K", '1', "1"));
  recs.push_back(Protocol('Y', "(CEXYZ) YModem", 'y', "Y"));
  recs.push_back(Protocol('G', "(CEXYZ) YModem-G", 'g', "G"));
  recs.back().LogFile.Set("ymodemg.log");
  int fd = shfile::Sys.open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = shfile::WriteAll(fd, recs.data(), recs.size() * sizeof(TProtRec)) == shfile::kOk;
  return shfile::Sys.close(fd) == 0 && ok;
}

}  // namespace protedit
