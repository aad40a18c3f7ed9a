// SPDX-License-Identifier: MIT
// String, date and path utilities. Strings are std::string values of at most
// 255 bytes: every result is cut at 255. Case mapping touches A-Z/a-z only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace strproc {

constexpr size_t kMaxLen = 255;

// Cuts a text to the 255 bytes of the shared string type.
std::string Cut(std::string s);

std::string Long2Str(int32_t value);
int32_t Str2Long(std::string text);
std::string PadRight(std::string text, char fill, int16_t width);
std::string PadLeft(std::string text, char fill, int16_t width);
std::string Upper(std::string text);
std::string Lower(std::string text);
char LoCase(char c);
uint8_t UpCase(uint8_t c);  // a-z changed to A-Z; any other byte unchanged
std::string StripLead(std::string text, char c);
std::string StripTrail(std::string text, char c);
std::string StripBoth(std::string text, char c);

int32_t DateToPack(std::string date);
std::string StrDate();
std::string StrBoolean(bool flag, std::string ifTrue, std::string ifFalse);
std::string sRepeat(char c, uint8_t count);
std::string StrResize(std::string text, uint8_t width);
// add: the path ending in exactly one "/"; not add: trailing "\" removed ("/" kept).
std::string BkSlash(bool add, std::string path);
std::string StrLeadZero(uint16_t value);

// The text as it may be printed to a terminal: control bytes (0-31, 127,
// and the C1 controls 128-159, raw or UTF-8 encoded) shown as "?", so a name
// from a file can never send an escape sequence.
std::string Printable(std::string_view text);

}  // namespace strproc
