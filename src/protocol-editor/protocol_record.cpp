// SPDX-License-Identifier: MIT
// The protocol record's default entry.
#include "protocol-editor/protocol_record.h"

#include <cstring>

namespace protedit {

// Zeroes the whole record, pad bytes and log file included; mode 1 alone then fills in a ZModem
// entry, which sets two of the six codes in each direction.
void ResetProt(TProtRec& p, uint8_t mode) {
  std::memset(&p, 0, sizeof p);
  if (mode != 1) return;
  p.Key = 'Z';
  p.Extra = 3;
  p.Name.Set("(CEXYZ) ZModem");
  p.UploadLine.Set("CEXYZ.EXE /P%S1 /B%S2 /L%S3 /Rz %S4");
  p.DownloadLine.Set("CEXYZ.EXE /P%S1 /B%S2 /L%S3 /Sz %S4");
  p.UploadCodes[0].Set("Z");
  p.UploadCodes[1].Set("z");
  p.DownloadCodes[0] = p.UploadCodes[0];
  p.DownloadCodes[1] = p.UploadCodes[1];
  p.CodesMean = 1;
}

}  // namespace protedit
