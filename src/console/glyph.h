// SPDX-License-Identifier: MIT
// CP437 glyphs for the terminal: cell byte -> the bytes the terminal is sent
// for it in its character set, and typed characters back to cell bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace console {

char32_t GlyphCodePoint(uint8_t ch);   // the code point a cell byte shows as
std::string_view GlyphUtf8(uint8_t ch);  // the same, UTF-8 encoded (1-3 bytes)

// The CP437 byte of a typed character: printable ASCII as is, else one of
// 128-255, or -1 when CP437 has no such character.
int Cp437FromCodePoint(char32_t cp);

// ---- the terminal's character set -----------------------------------------

enum class Charset {
  Utf8,      // each cell as its glyph in UTF-8
  Cp437,     // the cell byte itself (control cells as a stand-in)
  EightBit,  // another 8-bit set: its byte for the glyph where it has one
  Ascii,     // 7-bit stand-ins only
};

// The set for a terminal, from the LC_CTYPE locale's name and codeset and
// the VANTREL_CHARSET value (utf8, cp437 or ascii, in any case, also utf-8
// and ibm437; null or empty: the locale decides). The C and POSIX locales
// count as UTF-8. Nothing for a VANTREL_CHARSET value it does not know.
std::optional<Charset> ChooseCharset(std::string_view localeName, std::string_view codeset, bool multiByte,
                                     const char* override);
constexpr const char* kCharsetNames = "utf8, cp437 or ascii";  // the values to name to the operator

// Whether a locale name (language[_territory][.codeset][@modifier]) states
// the UTF-8 codeset: ".UTF-8" or ".utf8", in any case. A name with '/' (a
// path to a locale) states nothing.
bool NameStatesUtf8(std::string_view localeName);

// Makes set the one GlyphBytes and TypedCell use. EightBit needs the
// codeset's name (as nl_langinfo gives it); when the system cannot convert
// to it, Ascii is used instead. Returns the set in use.
Charset UseCharset(Charset set, std::string_view codeset = {});
Charset CharsetInUse();

// Whether the terminal of the set in use takes bytes 0x80-0x9F as C1
// controls: false for Cp437 and for an EightBit set that decodes none of
// them to a C1 code point (CP850, KOI8-R, windows-1252, ...), where they
// are characters.
bool C1Controls();

// The bytes sent for a cell in the set in use: never a control byte (C0,
// DEL, and 0x80-0x9F where C1Controls(); in UTF-8 no C1 code point), always
// one character cell wide.
std::string_view GlyphBytes(uint8_t ch);

// The cell byte of a byte 0x80-0xFF typed in the EightBit set (0xA0-0xFF
// only, where C1Controls()), or -1 when CP437 has no such character.
int TypedCell(uint8_t byte);

// Text for standard error: C0 controls, DEL and C1 controls (raw bytes
// 0x80-0x9F and their UTF-8 form C2 80-C2 9F) become '?', so no byte of a
// file name or other data acts on the terminal.
std::string MaskControls(std::string_view text);

}  // namespace console
