// SPDX-License-Identifier: MIT
// INI profile files: look keys up, write defaults for missing keys (with a
// spinner frame on the console), rewrite a key through a temporary file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dosini {

extern uint8_t SpinCount;  // spinner counter; 7 silences the spinner

extern const std::string kNotFound;  // bytes 255, '!', 255
extern const char* const kTempName;  // "DOSINI$$.$$$"

// One key of a start-up: where it is, its default, and what was found
// (kNotFound until looked up).
struct Key {
  std::string section, key, def;
  std::string value = kNotFound;
};

// One spinner frame at the cursor (the start-up shows one per key).
void Spin();
std::string GetProfileStr(std::string file, std::string section, std::string key, std::string def);
// Looks every key up in one read of the file; a missing key keeps kNotFound.
// False when the file is there but could not be read (nothing may be
// written into it then).
bool LookUpKeys(const std::string& file, std::vector<Key>& keys);
// Gives every key still kNotFound a value: the one another program has put
// in the file meanwhile, else its default, which is also written into the
// file when the file has stood still (shfile::IniStillMs, or
// VANTREL_INI_STILL), else used for this run only. One start-up waits at
// most once (shfile::IniWaitMs in all, or VANTREL_INI_WAIT) and says why on
// the cursor's row. kOk when every missing key was written; otherwise the
// code, and in *why (when given) the reason.
int16_t DefaultMissing(const std::string& file, std::vector<Key>& keys, std::string* why = nullptr);
std::string ReadIni(std::string file, std::string section, std::string key, std::string def);
int16_t WriteProfileStr(std::string file, std::string section, std::string key, std::string value);
bool IniBoolean(std::string text);

}  // namespace dosini
