// SPDX-License-Identifier: MIT
// The protocol record: one 424-byte entry of protocol.dat, byte for byte as
// in the file, and ResetProt, which makes an empty record or the default one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "shared/record.h"

namespace protedit {

constexpr int kProtRecSize = 424;
constexpr int kCodes = kCodeTexts;

// The string fields start at even offsets; the five pad bytes are what that
// leaves. They carry no meaning but are written back as they were read.
#pragma pack(push, 1)
struct TProtRec {
  uint8_t Key;                     // key by which callers choose the protocol
  uint8_t Extra;                   // kept as it is; 3 in the default entry
  Str<40> Name;
  uint8_t pad43;
  Str<80> UploadLine;              // the board receives
  uint8_t pad125;
  Str<80> DownloadLine;            // the board sends
  uint8_t pad207;
  Str<10> UploadCodes[kCodes];
  Str<10> DownloadCodes[kCodes];
  uint8_t CodesMean;               // non-zero: the codes mean a good transfer
  uint8_t pad341;
  Str<80> LogFile;
  uint8_t pad423;
};
#pragma pack(pop)

static_assert(sizeof(TProtRec) == kProtRecSize);
static_assert(alignof(TProtRec) == 1);
static_assert(std::is_trivially_copyable_v<TProtRec>);
static_assert(std::is_standard_layout_v<TProtRec>);
static_assert(offsetof(TProtRec, Key) == 0);
static_assert(offsetof(TProtRec, Extra) == 1);
static_assert(offsetof(TProtRec, Name) == 2);
static_assert(offsetof(TProtRec, pad43) == 43);
static_assert(offsetof(TProtRec, UploadLine) == 44);
static_assert(offsetof(TProtRec, pad125) == 125);
static_assert(offsetof(TProtRec, DownloadLine) == 126);
static_assert(offsetof(TProtRec, pad207) == 207);
static_assert(offsetof(TProtRec, UploadCodes) == 208);
static_assert(sizeof(TProtRec::UploadCodes) == 66);
static_assert(offsetof(TProtRec, DownloadCodes) == 274);
static_assert(sizeof(TProtRec::DownloadCodes) == 66);
static_assert(offsetof(TProtRec, CodesMean) == 340);
static_assert(offsetof(TProtRec, pad341) == 341);
static_assert(offsetof(TProtRec, LogFile) == 342);
static_assert(offsetof(TProtRec, pad423) == 423);

// Every field of the protocol record but the pad bytes, in the order of
// vantrel-dat's texts, with its row on the edit screen (the codes: the first
// of their three rows) and its label, the text before the value.
inline constexpr RecField<TProtRec> kFields[] = {
    TextField<&TProtRec::Name>("name", {'A', "A. Name           : ", 1, 40}),
    CharField<&TProtRec::Key>("key", {'B', "B. Key            : ", 2, 1}),
    NumberField<&TProtRec::Extra>("extra"),
    TextField<&TProtRec::UploadLine>("upload", {'C', "C. Upload line    : ", 3, 40}),
    TextField<&TProtRec::DownloadLine>("download", {'D', "D. Download line  : ", 4, 40}),
    TextField<&TProtRec::LogFile>("log", {'E', "E. Log file       : ", 5, 40}),
    MeanField<&TProtRec::CodesMean>("codes_mean", {'F', "F. Codes mean     : ", 6, 0}),
    CodesField<&TProtRec::UploadCodes>("upload_codes", {'G', "G. Upload codes   : ", 10, 10}),
    CodesField<&TProtRec::DownloadCodes>("download_codes", {'H', "H. Download codes : ", 7, 10}),
};

// Overwrites all of p: zero bytes, and with mode 1 the default ZModem entry.
void ResetProt(TProtRec& p, uint8_t mode);

}  // namespace protedit
