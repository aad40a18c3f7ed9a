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

}  // namespace leveledit
