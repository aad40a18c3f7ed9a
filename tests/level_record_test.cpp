// SPDX-License-Identifier: MIT
// The 88-byte level record against hand-made file bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "level-editor/level_record.h"
#include "support/fixture.h"

namespace {

using testing_support::Bytes;
using testing_support::Image;

TLevelRec FromImage(const Bytes& b) { return testing_support::FromImage<TLevelRec>(b); }

using testing_support::Patch;

// Lays the text out as a length byte followed by its characters, with no terminator; bytes past
// the text keep what they held. The caller must keep s within 255 characters and inside b, as
// neither is checked here.
void PutText(Bytes& b, size_t at, const std::string& s) {
  b[at] = static_cast<uint8_t>(s.size());
  std::memcpy(b.data() + at + 1, s.data(), s.size());
}

TEST(LevelRecord, ReadsEveryFieldFromItsFileBytes) {
  Bytes b(88, 0);
  PutText(b, 0, "Co-sysop");
  PutText(b, 31, "Trusted");
  Patch(b, 62, {0xFF, 0xFF});  // -1
  // Low byte first: 0xFB2E is 64302, and less 65536 that is -1234 as a signed 16-bit value.
  Patch(b, 64, {0x2E, 0xFB});  // -1234
  b[66] = 200;
  b[67] = 15;
  b[68] = 60;
  PutText(b, 69, "MAINMENU");
  // The same two bytes as at offset 62, which must read as -1 there but as 65535 here, so a mix-up
  // of signed and unsigned fields shows.
  Patch(b, 78, {0xFF, 0xFF});  // 65535
  Patch(b, 80, {0x34, 0x12});  // 0x1234
  Patch(b, 82, {0x00, 0x80});  // 32768
  b[84] = 3;
  b[85] = 250;
  // No field checked below covers these last two bytes; they are non-zero so that the whole-image
  // comparison notices if they are lost.
  Patch(b, 86, {0xAB, 0xCD});

  TLevelRec r = FromImage(b);
  EXPECT_EQ(r.Description.Get(), "Co-sysop");
  EXPECT_EQ(r.UserNote.Get(), "Trusted");
  EXPECT_EQ(r.DailyTime.Get(), -1);
  EXPECT_EQ(r.CallTime.Get(), -1234);
  EXPECT_EQ(r.MaxCalls, 200);
  EXPECT_EQ(r.MaxBankDaily, 15);
  EXPECT_EQ(r.MaxBank, 60);
  EXPECT_EQ(r.StartMenu.Get(), "MAINMENU");
  EXPECT_EQ(r.FilePoints.Get(), 65535);
  EXPECT_EQ(r.MaxDLs.Get(), 0x1234);
  EXPECT_EQ(r.MaxDLKB.Get(), 32768);
  EXPECT_EQ(r.FileRatio, 3);
  EXPECT_EQ(r.PostRatio, 250);
  EXPECT_EQ(Image(r), b);  // the record is its file bytes, nothing more
}

TEST(LevelRecord, EachFieldWritesOnlyItsOwnBytes) {
  struct Case {
    const char* field;
    std::function<void(TLevelRec&)> set;
    size_t at;
    // Only the bytes that may change. For text that is the length and the characters: "Hi" at 31
    // changes 31 to 33, and 34 onwards must keep the background, so Set may not pad.
    Bytes expect;
  };
  const std::vector<Case> cases = {
      {"Description", [](TLevelRec& r) { r.Description.Set("Sysop"); }, 0, {5, 'S', 'y', 's', 'o', 'p'}},
      {"UserNote", [](TLevelRec& r) { r.UserNote.Set("Hi"); }, 31, {2, 'H', 'i'}},
      {"DailyTime", [](TLevelRec& r) { r.DailyTime.Set(-2); }, 62, {0xFE, 0xFF}},
      {"CallTime", [](TLevelRec& r) { r.CallTime.Set(1440); }, 64, {0xA0, 0x05}},
      {"MaxCalls", [](TLevelRec& r) { r.MaxCalls = 9; }, 66, {9}},
      {"MaxBankDaily", [](TLevelRec& r) { r.MaxBankDaily = 10; }, 67, {10}},
      {"MaxBank", [](TLevelRec& r) { r.MaxBank = 11; }, 68, {11}},
      {"StartMenu", [](TLevelRec& r) { r.StartMenu.Set("MAIN"); }, 69, {4, 'M', 'A', 'I', 'N'}},
      {"FilePoints", [](TLevelRec& r) { r.FilePoints.Set(0x0102); }, 78, {0x02, 0x01}},
      {"MaxDLs", [](TLevelRec& r) { r.MaxDLs.Set(65535); }, 80, {0xFF, 0xFF}},
      {"MaxDLKB", [](TLevelRec& r) { r.MaxDLKB.Set(4096); }, 82, {0x00, 0x10}},
      {"FileRatio", [](TLevelRec& r) { r.FileRatio = 12; }, 84, {12}},
      {"PostRatio", [](TLevelRec& r) { r.PostRatio = 13; }, 85, {13}},
  };
  for (const Case& c : cases) {
    // A background that no field value above uses, so any stray byte shows.
    Bytes before(88, 0x5A);
    // A fresh record for each case, so no earlier setter's change can hide or cause a difference.
    TLevelRec r = FromImage(before);
    c.set(r);
    Bytes want = before;
    Patch(want, c.at, c.expect);
    EXPECT_EQ(Image(r), want) << c.field;
  }
}

TEST(LevelRecord, DamagedLengthBytesReadOnlyInsideTheirField) {
  Bytes b(88, 0);
  b[0] = 255;  // Description says 255 characters
  std::memset(b.data() + 1, 'a', 30);
  // This length byte directly follows Description's 30 characters, so reading even one too many
  // there would pick up a 4.
  PutText(b, 31, "note");
  b[69] = 9;  // StartMenu says 9 of its 8
  std::memcpy(b.data() + 70, "ABCDEFGH", 8);
  // If the length of 9 were believed, StartMenu would read as "ABCDEFGHZ".
  b[78] = 'Z';  // first byte after StartMenu
  TLevelRec r = FromImage(b);
  EXPECT_EQ(r.Description.Get(), std::string(30, 'a'));
  EXPECT_EQ(r.UserNote.Get(), "note");
  EXPECT_EQ(r.StartMenu.Get(), "ABCDEFGH");
}

}  // namespace
