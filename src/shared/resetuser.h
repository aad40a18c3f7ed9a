// SPDX-License-Identifier: MIT
// The default system-operator account in the shared user record.
#pragma once

#include <cstdint>

#include "shared/record.h"

namespace resetuser {

#pragma pack(push, 1)
struct TUserRec {
  LeU16 u1;
  uint8_t u2;
  Str<30> Alias;
  Str<30> RealName;
  Str<12> Phone1;
  Str<12> Phone2;
  Str<20> Password;
  Str<10> BirthDate;
  uint8_t Sex;
  Str<30> Street;
  Str<30> CityState;
  Str<10> PostalCode;
  Str<50> Note;
  Str<50> Title;
  uint8_t ScreenWidth;
  uint8_t ScreenHeight;
  uint8_t u17;
  LeU32 FirstDate;
  LeU32 LastDate;
  LeU32 u20[8];
  uint8_t Level;
  LeU16 u29;
  LeU16 u30;
  LeU16 u31;
  LeU16 u32;
  LeU16 u33;
  uint8_t u34;
  uint8_t u35;
  uint8_t rest[200];
};
#pragma pack(pop)
static_assert(sizeof(TUserRec) == 555);

// The build's default sysop password (never shown or written anywhere).
const char* DefaultSysopPassword();

// Fills global::User with the default sysop account. Its first and last
// dates are today's when stampToday is set, 0 otherwise (for a program that
// never reads them, so that it need not load the time zone at start).
void ResetUser(bool stampToday = true);

}  // namespace resetuser
