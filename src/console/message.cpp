// SPDX-License-Identifier: MIT
// Wrapped one-line messages.
#include "console/message.h"

#include "console/console.h"

namespace console {

namespace {

// The length of the next row of text: at most width bytes. It ends before a
// blank where one is in reach, and is then shorter than width, so that a
// full row always means a word that goes on in the next row.
size_t RowLength(std::string_view text, size_t width) {
  if (text.size() <= width) return text.size();
  size_t blank = text.rfind(' ', width - 1);
  return blank == std::string_view::npos || blank == 0 ? width : blank;
}

// One column stays free, so a full row never moves the cursor on by itself.
size_t RowWidth() { return Cols() > 1 ? static_cast<size_t>(Cols() - 1) : 1; }

// Takes the next row off text; its length.
size_t NextRow(std::string_view& text, size_t width) {
  size_t n = RowLength(text, width);
  text.remove_prefix(n);
  if (n < width && !text.empty()) text.remove_prefix(1);  // the blank the row broke at
  return n;
}

}  // namespace

int MessageRows(std::string_view text) {
  int rows = 1;
  for (NextRow(text, RowWidth()); !text.empty(); NextRow(text, RowWidth())) ++rows;
  return rows;
}

void WriteMessage(int y, std::string_view text) {
  for (int row = y; row <= Rows(); ++row) {
    GotoXY(1, row);
    ClrEol();
  }
  GotoXY(1, y);
  bool first = true;
  while (first || !text.empty()) {
    if (!first) {
      Write("\r\n");
      ClrEol();
    }
    first = false;
    const std::string_view row = text;
    WriteGlyphs(row.substr(0, NextRow(text, RowWidth())));
  }
}

}  // namespace console
