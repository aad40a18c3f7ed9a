// SPDX-License-Identifier: MIT
// Texts of vantrel-dat: CP437 bytes as TOML strings and back, values as
// written, names shown safely, the nearest name to a typing error (text.cpp).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shared/strproc.h"
#include "vantrel-dat/layout.h"

namespace vdat {

// CP437 bytes as a TOML basic string with its quotes: characters as their
// glyphs in UTF-8; control bytes, the quote, the backslash and the blank
// looking bytes 0 and 255 as escapes that read back as the same byte.
std::string Quote(std::string_view cp437);
// The way back from UTF-8: ASCII as is, a CP437 glyph as its byte. False
// with the first character CP437 lacks in *bad.
bool ToCp437(std::string_view utf8, std::string& cp437, char32_t* bad);
// The code point of the UTF-8 sequence at s[i], moving i past it; a broken
// sequence gives U+FFFD, which no CP437 byte stands for.
char32_t NextCodePoint(std::string_view s, size_t& i);
// A value as it is written in TOML (and in change lines).
std::string Format(const Field& f, const Value& v);
// Control bytes (C0, DEL, C1) of a name for a message or a comment shown as
// "?": the editors' wrapper, strproc::Printable.
using strproc::Printable;

// The name among names nearest to word (a letter or two wrong, missing,
// extra or swapped), or "" when none is that near.
std::string Nearest(std::string_view word, const std::vector<std::string>& names);

}  // namespace vdat
