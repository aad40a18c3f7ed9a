// SPDX-License-Identifier: MIT
// The one terminfo capability the console asks for: how many colours the
// terminal has. Read from the compiled entry, as the terminfo library would
// find it, without linking that library.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace console {

// The "colors" number of a compiled terminfo entry (the legacy format with
// 16-bit numbers or the extended one with 32-bit numbers): the number, -1
// when the entry has none; nullopt when the bytes are no entry.
std::optional<int> ColorsOfEntry(std::string_view entry);

// The "colors" number of the entry for terminal type term, searched in
// $TERMINFO, ~/.terminfo, $TERMINFO_DIRS and /etc/terminfo, /lib/terminfo,
// /usr/share/terminfo; nullopt when no entry is found.
std::optional<int> TerminfoColors(const std::string& term);

// Whether the screens are to be shown without colours: NO_COLOR set and not
// empty (no-color.org), or a terminal whose entry has fewer than 8 colours.
// A terminal without an entry keeps its colours.
bool WithoutColour(const char* noColor, std::optional<int> colors);

}  // namespace console
