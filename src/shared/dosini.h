// SPDX-License-Identifier: MIT
// INI profile files: look a key up, write a default for a missing key (with a
// spinner frame on the console), rewrite a key through a temporary file.
#pragma once

#include <cstdint>
#include <string>

namespace dosini {

extern uint8_t SpinCount;  // spinner counter; 7 silences the spinner

extern const std::string kNotFound;  // bytes 255, '!', 255
extern const char* const kTempName;  // "DOSINI$$.$$$"

std::string GetProfileStr(std::string file, std::string section, std::string key, std::string def);
std::string ReadIni(std::string file, std::string section, std::string key, std::string def);
int16_t WriteProfileStr(std::string file, std::string section, std::string key, std::string value);
bool IniBoolean(std::string text);

}  // namespace dosini
