// SPDX-License-Identifier: MIT
// The text console: a PC-style text screen (cells of CP437 byte + attribute,
// a cursor, a current attribute) and a PC-style keyboard (one byte per read,
// extended keys as 0 followed by the scan code).
//
// The screen model is the truth. On a real terminal, a frame sends the
// difference between what the terminal shows and the model; on the headless
// console (tests) the model is all there is and keys come from a script.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace console {

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 7;
};

// ---- life cycle -----------------------------------------------------------

// Takes over the controlling terminal: raw mode, signal handlers that restore
// it, the size of the window. Returns false (with a one-line reason in *why)
// when standard input or output is not a terminal, TERM is dumb or unknown,
// or VANTREL_CHARSET names no set it knows; nothing is changed then.
bool OpenTerminal(std::string* why);

// A console without a terminal: cols x rows cells, keys from PushKeys().
// When the program asks for a key after the script is used up, ScriptEnd is
// thrown, so a test can tell a run that wanted more keys from a normal end.
void OpenHeadless(int cols = 80, int rows = 25);
struct ScriptEnd {};

// Restores the terminal (cooked mode, default colours, visible cursor).
// Safe to call more than once, and when nothing was opened.
void Close();

bool IsHeadless();

// A function a fatal signal's way out calls just before the terminal is
// restored (a temporary file to remove): it must be async-signal-safe.
// Replaces the one set before; nullptr for none.
void SetSignalCleanup(void (*cleanup)());

// Whether the terminal is shown without colours: NO_COLOR is set, or the
// terminal type has fewer than 8 colours. Then a cell whose background is
// not black is shown in reverse video, and nothing else of its attribute
// but blink shows. Always false on the headless console.
bool Monochrome();

// ---- output ---------------------------------------------------------------

int Cols();
int Rows();

void GotoXY(int x, int y);  // column, row, from 1; ignored when off screen
int WhereX();
int WhereY();

uint8_t TextAttr();
void SetTextAttr(uint8_t attr);
void TextColor(uint8_t color);       // foreground 0-15 (bit 7: blink), keeps background
void TextBackground(uint8_t color);  // background 0-7, keeps foreground and blink

// Byte 8 moves left (not past column 1) without erasing, 13 to column 1,
// 10 one row down (scrolling at the bottom), 7 rings the bell; every other
// byte is stored at the cursor in the current attribute and the cursor
// advances, wrapping after the last column.
void Write(uint8_t ch);
void Write(std::string_view text);
// Data text (names, command lines, descriptions read from files): every
// byte, control bytes included, is stored in a cell and shown as its glyph;
// the cursor advances as for a printable byte.
void WriteGlyphs(std::string_view text);
void WriteLn(std::string_view text = {});  // text, then CR LF
void LineFeeds(int64_t n);                 // n bytes 10, in one step

void ClrScr();  // whole screen in the current attribute, cursor to 1,1
void ClrEol();  // cursor to end of row in the current attribute; cursor stays

// The model is ready to be shown: marks a frame as due. Frames are
// coalesced: the terminal is brought up to date before the program waits
// for a key or a line, at Close, and by the first MarkFrameDue that comes
// 16 ms or more after the first one since the last frame (there is no
// timer: work that marks no more is shown at the next wait). No-op on the
// headless console.
void MarkFrameDue();
// Brings the terminal up to date now, in one write: for a pause that is not
// a wait for a key (a lock held by another program).
void Present();

// The model's cell at x, y (from 1): what the screen shows there (a help
// box keeps the cells it covers; tests read the screen through it).
Cell CellAt(int x, int y);

// ---- input ----------------------------------------------------------------

// Waits until a key byte is waiting, then returns true; it never returns
// false. On a real terminal it first writes a frame and waits without
// spinning; the headless console ends the run (ScriptEnd) when its script
// is used up. ReadKey waits the same way.
// Pasted text that no field or prompt takes (TakePaste) is dropped here.
bool KeyPressed();

// One key byte; an extended key gives 0 and then its scan code.
uint8_t ReadKey();

// True when the byte ReadKey returned last is a scan code: it came right
// after an extended key's 0 (so ';' after a 0 is F1, a typed ';' is not).
bool ReadKeyWasScanCode();

// The plain line input: printable bytes echo at the cursor, Backspace removes
// the last one, Enter ends the line (cursor to column 1 of the next row).
// At most 255 bytes count. Pasted text is typed into the line.
std::string ReadLn();

// Whether pasted text goes to the reader of keys (a field or prompt is
// open) or is dropped (a screen of single-key commands). Returns the
// setting before. A paste never contains Enter or other control keys.
bool TakePaste(bool on);

// ---- headless console (tests) ---------------------------------------------

void PushKeys(std::string_view bytes);  // append to the key script
// Append terminal bytes as a UTF-8 terminal sends them, decoded as the
// real console does (so ESC[200~ ... ESC[201~ gives pasted keys).
void PushInput(std::string_view bytes);
size_t KeysLeft();
std::string RowText(int y);             // the row's bytes, trailing blanks cut

}  // namespace console
