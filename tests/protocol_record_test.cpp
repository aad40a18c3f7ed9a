// SPDX-License-Identifier: MIT
// The protocol record's bytes: ResetProt's two results compared byte for
// byte with images written out by hand, and the layout of full-length fields.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "protocol-editor/protocol_record.h"
#include "support/fixture.h"

namespace {

using protedit::ResetProt;
using protedit::TProtRec;
using testing_support::Bytes;
using testing_support::Image;

void Put(Bytes& b, size_t at, const std::string& s) {
  for (size_t i = 0; i < s.size(); ++i) b[at + i] = static_cast<uint8_t>(s[i]);
}

// The default entry as it must appear in protocol.dat, from its listed bytes.
Bytes DefaultImage() {
  Bytes b(424, 0);
  b[0] = 0x5A;
  b[1] = 0x03;
  b[2] = 0x0E;
  Put(b, 3, "(CEXYZ) ZModem");
  b[44] = 0x23;
  Put(b, 45, "CEXYZ.EXE /P%S1 /B%S2 /L%S3 /Rz %S4");
  b[126] = 0x23;
  Put(b, 127, "CEXYZ.EXE /P%S1 /B%S2 /L%S3 /Sz %S4");
  Put(b, 208, "\x01Z");
  Put(b, 219, "\x01z");
  Put(b, 274, "\x01Z");
  Put(b, 285, "\x01z");
  b[340] = 0x01;
  return b;
}

TProtRec Garbage() {
  TProtRec r;
  std::memset(&r, 0xA5, sizeof r);
  return r;
}

TEST(ProtRecord, ResetProtOverwritesEveryByte) {
  struct Case {
    uint8_t mode;
    Bytes want;
  };
  const Case cases[] = {
      {0, Bytes(424, 0)},
      {1, DefaultImage()},
      {2, Bytes(424, 0)},
      {255, Bytes(424, 0)},
  };
  for (const Case& c : cases) {
    TProtRec r = Garbage();
    ResetProt(r, c.mode);
    Bytes got = Image(r);
    ASSERT_EQ(got.size(), 424u);
    for (size_t i = 0; i < got.size(); ++i)
      EXPECT_EQ(got[i], c.want[i]) << "mode " << int(c.mode) << ", byte " << i;
  }
}

// Fields filled to capacity land at their offsets and leave the pad bytes
// and the neighbouring fields alone.
TEST(ProtRecord, FullLengthFieldsStayInTheirBytes) {
  TProtRec r = Garbage();
  r.Name.Set(std::string(41, 'N'));
  r.UploadLine.Set(std::string(81, 'U'));
  r.DownloadLine.Set(std::string(81, 'D'));
  for (int i = 0; i < protedit::kCodes; ++i) {
    r.UploadCodes[i].Set(std::string(11, static_cast<char>('a' + i)));
    r.DownloadCodes[i].Set(std::string(11, static_cast<char>('A' + i)));
  }
  r.LogFile.Set(std::string(81, 'L'));

  Bytes want(424, 0xA5);
  auto field = [&](size_t at, size_t cap, char c) {
    want[at] = static_cast<uint8_t>(cap);
    Put(want, at + 1, std::string(cap, c));
  };
  field(2, 40, 'N');
  field(44, 80, 'U');
  field(126, 80, 'D');
  for (int i = 0; i < 6; ++i) {
    field(208 + 11 * i, 10, static_cast<char>('a' + i));
    field(274 + 11 * i, 10, static_cast<char>('A' + i));
  }
  field(342, 80, 'L');
  EXPECT_EQ(Image(r), want);
}

}  // namespace
