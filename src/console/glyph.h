// CP437 glyphs for the terminal: cell byte -> Unicode (UTF-8) and back.
#pragma once

#include <cstdint>
#include <string_view>

namespace console {

char32_t GlyphCodePoint(uint8_t ch);   // the code point a cell byte shows as
std::string_view GlyphUtf8(uint8_t ch);  // the same, UTF-8 encoded (1-3 bytes)

// The CP437 byte of a typed character: printable ASCII as is, else one of
// 128-255, or -1 when CP437 has no such character.
int Cp437FromCodePoint(char32_t cp);

}  // namespace console
