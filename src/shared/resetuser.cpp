// SPDX-License-Identifier: MIT
// The default system-operator account.
#include "shared/resetuser.h"

#include <cstring>

#include "shared/global.h"
#include "shared/strproc.h"

#ifndef VANTREL_SYSOP_PASSWORD
#define VANTREL_SYSOP_PASSWORD "CEDAR"
#endif

namespace resetuser {

const char* DefaultSysopPassword() { return VANTREL_SYSOP_PASSWORD; }

void ResetUser(bool stampToday) {
  auto* u = reinterpret_cast<TUserRec*>(global::User);
  std::memset(u, 0, sizeof *u);
  u->u1.Set(1);
  u->Alias.Set("SysOp");
  u->RealName.Set("System Operator");
  u->Phone1.Set("905-000-0000");
  u->Phone2.Set("905-000-0000");
  u->Password.Set(DefaultSysopPassword());
  u->BirthDate.Set("01/01/1980");
  u->Sex = 'M';
  u->Street.Set("0 SysOp Lane");
  u->CityState.Set("Unknown, SO");
  u->PostalCode.Set("L#L#L#");
  u->Note.Set("Op of this board");
  u->Title.Set("System Operator");
  u->ScreenWidth = 80;
  u->ScreenHeight = 24;
  u->u17 = 2;
  if (stampToday) {
    const auto today = static_cast<uint32_t>(strproc::DateToPack(strproc::StrDate()));
    u->FirstDate.Set(today);
    u->LastDate.Set(today);
  }
  u->Level = 255;
  u->u30.Set(30);
  u->u31.Set(23);
  u->u32.Set(1);
  u->u33.Set(1);
  u->u35 = 1;
}

}  // namespace resetuser
