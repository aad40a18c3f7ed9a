// SPDX-License-Identifier: MIT
// The level record: one user level of the board, 88 bytes, stored in
// levels.dat exactly as laid out here (record k at byte (k - 1) * 88).
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "shared/global.h"
#include "shared/record.h"

struct TLevelRec {
  Str<30> Description;
  Str<30> UserNote;
  LeI16 DailyTime;
  LeI16 CallTime;
  uint8_t MaxCalls;
  uint8_t MaxBankDaily;
  uint8_t MaxBank;
  Str<8> StartMenu;
  LeU16 FilePoints;
  LeU16 MaxDLs;
  LeU16 MaxDLKB;
  uint8_t FileRatio;
  uint8_t PostRatio;
  uint8_t Reserved[2];
};

static_assert(sizeof(TLevelRec) == 88 && sizeof(TLevelRec) == global::kLevelRecSize);
static_assert(alignof(TLevelRec) == 1);
static_assert(std::is_trivially_copyable_v<TLevelRec> && std::is_standard_layout_v<TLevelRec>);
static_assert(offsetof(TLevelRec, Description) == 0);
static_assert(offsetof(TLevelRec, UserNote) == 31);
static_assert(offsetof(TLevelRec, DailyTime) == 62);
static_assert(offsetof(TLevelRec, CallTime) == 64);
static_assert(offsetof(TLevelRec, MaxCalls) == 66);
static_assert(offsetof(TLevelRec, MaxBankDaily) == 67);
static_assert(offsetof(TLevelRec, MaxBank) == 68);
static_assert(offsetof(TLevelRec, StartMenu) == 69);
static_assert(offsetof(TLevelRec, FilePoints) == 78);
static_assert(offsetof(TLevelRec, MaxDLs) == 80);
static_assert(offsetof(TLevelRec, MaxDLKB) == 82);
static_assert(offsetof(TLevelRec, FileRatio) == 84);
static_assert(offsetof(TLevelRec, PostRatio) == 85);
static_assert(offsetof(TLevelRec, Reserved) == 86);

namespace leveledit {

constexpr int kRecSize = global::kLevelRecSize;
constexpr int kLevels = global::kLevels;
constexpr int64_t kFileSize = int64_t{kRecSize} * kLevels;  // 22,440 bytes

// Every field of the level record, in record order (the order of
// vantrel-dat's texts), with its row on the level edit screen (rows 2 to
// 15; row 13 is the toggles row, which shows no field).
inline constexpr RecField<TLevelRec> kFields[] = {
    TextField<&TLevelRec::Description>("description", {'1', "1] Description       :", 2, 30}),
    TextField<&TLevelRec::UserNote>("user_note", {'2', "2] User Note         :", 3, 30}),
    NumberField<&TLevelRec::DailyTime>("daily_time", {'3', "3] Daily time limit  :", 4, 4}),
    NumberField<&TLevelRec::CallTime>("call_time", {'4', "4] Time limit p/Call :", 5, 4}),
    NumberField<&TLevelRec::MaxCalls>("max_calls", {'5', "5] Max calls per day :", 6, 3}),
    NumberField<&TLevelRec::MaxBankDaily>("max_bank_daily", {'D', "D] Max timebank daily:", 14, 3}),
    NumberField<&TLevelRec::MaxBank>("max_bank", {'E', "E] Max timebank      :", 15, 3}),
    TextField<&TLevelRec::StartMenu>("start_menu", {'6', "6] Starting menu     :", 7, 8}),
    NumberField<&TLevelRec::FilePoints>("file_points", {'7', "7] File points       :", 8, 4}),
    NumberField<&TLevelRec::MaxDLs>("max_dls", {'8', "8] Max daily D/Ls    :", 9, 4}),
    NumberField<&TLevelRec::MaxDLKB>("max_dl_kb", {'9', "9] Max daily D/L KBs :", 10, 4}),
    NumberField<&TLevelRec::FileRatio>("file_ratio", {'A', "A] File ratio        :", 11, 3}),
    NumberField<&TLevelRec::PostRatio>("post_ratio", {'B', "B] Post/Call ratio   :", 12, 3}),
};
constexpr int kFieldCount = sizeof kFields / sizeof kFields[0];

}  // namespace leveledit
