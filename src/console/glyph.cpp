// SPDX-License-Identifier: MIT
// CP437 glyphs: the code point each cell byte is shown as, the bytes sent
// for it in the terminal's character set, and the way back for keyboard
// input. Byte 0 shows as a blank, 1-31 and 127 as the PC's graphic
// characters, so no cell byte is ever sent as a control byte.
#include "console/glyph.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <strings.h>
#include <utility>

#include "console/utf8.h"

namespace console {

namespace {

constexpr char32_t kCodePoints[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

constexpr std::array<utf8::Bytes, 256> kUtf8 = [] {
  std::array<utf8::Bytes, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = utf8::Encode(kCodePoints[i]);
  return t;
}();

// Code points of bytes 128-255, sorted, for the way back.
using Back = std::pair<char32_t, uint8_t>;
const std::array<Back, 128>& BackTable() {
  static const std::array<Back, 128> t = [] {
    std::array<Back, 128> b{};
    for (int i = 0; i < 128; ++i) b[i] = {kCodePoints[128 + i], static_cast<uint8_t>(128 + i)};
    std::sort(b.begin(), b.end());
    return b;
  }();
  return t;
}

// 7-bit stand-ins, one character each so columns stay in place: the PC
// graphics 1-31 and 127 as the nearest ASCII sign, letters as their base
// letter, box glyphs as + - | =, shades and blocks as #, "?" otherwise.
constexpr char kAscii[257] =
    " oo*****#o#????*"  "><|!?\?-|^v><L-^v"  // 0-31
    " !\"#$%&'()*+,-./0123456789:;<=>?"
    "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_"
    "`abcdefghijklmnopqrstuvwxyz{|}~^"
    "CueaaaaceeeiiiAA"  "EaAooouuyOUcLY?f"  // 128-159
    "aiounNao?--?\?!<>"  "###|++++++|+++++"  // 160-191
    "++++-++++++++=++"  "+++++++++++#####"  // 192-223
    "????????????????"  "=+><()/~o..??2# "; // 224-255
static_assert(sizeof kAscii == 257);

// The CP437 set sends a cell's own byte; only the cells the terminal would
// act on (1-31, 127) need a stand-in: a CP437 glyph where one is close
// (bullet, blocks), else the ASCII one.
constexpr uint8_t Cp437StandIn(int ch) {
  switch (ch) {
    case 0: return ' ';
    case 7: return 0xF9;   // bullet -> bullet operator
    case 8:
    case 10: return 0xDB;  // inverse bullet/circle -> full block
    case 22: return 0xDC;  // black rectangle -> lower half block
    default: return static_cast<uint8_t>(kAscii[ch]);
  }
}

struct SetTables {
  Charset set = Charset::Utf8;
  bool c1 = true;                    // the terminal takes 0x80-0x9F as C1 controls
  std::array<char, 256> out{};       // Cp437, EightBit, Ascii: one byte per cell
  std::array<int16_t, 128> typed{};  // EightBit: bytes 0x80-0xFF -> cell byte or -1
};

SetTables gSet;

bool IsControl(uint8_t b) { return b < 32 || b == 127 || (b >= 0x80 && b < 0xA0); }

// One conversion through iconv; false unless it converts whole.
bool Convert(iconv_t cd, const char* in, size_t inLen, char* out, size_t* outLen) {
  char* ip = const_cast<char*>(in);
  char* op = out;
  size_t il = inLen, ol = *outLen;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) return false;
  *outLen = *outLen - ol;
  return true;
}

// The code point of one byte of the set (from: set -> UTF-32LE), or -1.
long Decode(iconv_t from, uint8_t byte) {
  const char in = static_cast<char>(byte);
  char out[8];
  size_t len = sizeof out;
  if (!Convert(from, &in, 1, out, &len) || len != 4) return -1;
  char32_t cp = 0;
  for (int i = 3; i >= 0; --i) cp = (cp << 8) | static_cast<uint8_t>(out[i]);
  return static_cast<long>(cp);
}

// The EightBit tables for codeset. Where the set decodes any of 0x80-0x9F
// to a C1 control code point (the ISO-8859 family), its terminal takes
// those bytes as controls: they are never sent, and only 0xA0-0xFF are
// characters. Elsewhere (CP850, KOI8-R, windows-1252, ...) 0x80-0xFF are
// all characters both ways. A glyph goes as the set's byte where it has the
// character, else as its ASCII stand-in.
bool BuildEightBit(std::string_view codeset, SetTables& t) {
  const std::string name(codeset);
  iconv_t to = iconv_open(name.c_str(), "UTF-32LE");
  if (to == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_t from = iconv_open("UTF-32LE", name.c_str());
  if (from == reinterpret_cast<iconv_t>(-1)) {
    iconv_close(to);
    return false;
  }
  t.c1 = false;
  for (int b = 0x80; b < 0xA0; ++b) {
    const long cp = Decode(from, static_cast<uint8_t>(b));
    if (cp >= 0x80 && cp < 0xA0) t.c1 = true;
  }
  const int lowest = t.c1 ? 0xA0 : 0x80;  // the lowest high byte the terminal shows
  for (int ch = 0; ch < 256; ++ch) {
    t.out[ch] = kAscii[ch];
    if (ch >= 32 && ch < 127) continue;
    const char32_t cp = kCodePoints[ch];
    const char in[4] = {static_cast<char>(cp & 0xFF), static_cast<char>((cp >> 8) & 0xFF),
                        static_cast<char>((cp >> 16) & 0xFF), 0};
    char out[8];
    size_t len = sizeof out;
    if (ch != 0 && Convert(to, in, 4, out, &len) && len == 1 && static_cast<uint8_t>(out[0]) >= lowest) {
      t.out[ch] = out[0];
    }
  }
  for (int b = 0x80; b < 0x100; ++b) {
    const long cp = b < lowest ? -1 : Decode(from, static_cast<uint8_t>(b));
    t.typed[b - 0x80] = static_cast<int16_t>(cp < 0 ? -1 : Cp437FromCodePoint(static_cast<char32_t>(cp)));
  }
  iconv_close(to);
  iconv_close(from);
  return true;
}

bool EqualNoCase(std::string_view a, const char* b) {
  return a.size() == std::strlen(b) && strncasecmp(a.data(), b, a.size()) == 0;
}

}  // namespace

char32_t GlyphCodePoint(uint8_t ch) { return kCodePoints[ch]; }

std::string_view GlyphUtf8(uint8_t ch) { return {kUtf8[ch].bytes, kUtf8[ch].len}; }

int Cp437FromCodePoint(char32_t cp) {
  if (cp >= 0x20 && cp < 0x7F) return static_cast<int>(cp);
  const auto& t = BackTable();
  auto it = std::lower_bound(t.begin(), t.end(), Back{cp, 0});
  if (it != t.end() && it->first == cp) return it->second;
  return -1;
}

std::optional<Charset> ChooseCharset(std::string_view localeName, std::string_view codeset, bool multiByte,
                                     const char* override) {
  if (override && *override) {
    if (EqualNoCase(override, "utf8") || EqualNoCase(override, "utf-8")) return Charset::Utf8;
    if (EqualNoCase(override, "cp437") || EqualNoCase(override, "ibm437")) return Charset::Cp437;
    if (EqualNoCase(override, "ascii")) return Charset::Ascii;
    return std::nullopt;
  }
  // ssh passes C or POSIX on to what is most often a UTF-8 terminal.
  if (localeName == "C" || localeName == "POSIX") return Charset::Utf8;
  if (EqualNoCase(codeset, "UTF-8") || EqualNoCase(codeset, "UTF8")) return Charset::Utf8;
  if (EqualNoCase(codeset, "IBM437") || EqualNoCase(codeset, "CP437") || EqualNoCase(codeset, "437")) {
    return Charset::Cp437;
  }
  if (EqualNoCase(codeset, "ANSI_X3.4-1968") || EqualNoCase(codeset, "ASCII") || EqualNoCase(codeset, "US-ASCII")) {
    return Charset::Ascii;
  }
  // A multi-byte set other than UTF-8 (EUC, GB18030, ...) would read our
  // single bytes as pieces of characters.
  return multiByte ? Charset::Ascii : Charset::EightBit;
}

bool NameStatesUtf8(std::string_view localeName) {
  if (localeName.find('/') != std::string_view::npos) return false;
  const size_t dot = localeName.find_first_of(".@");  // the codeset comes before a modifier
  if (dot == std::string_view::npos || localeName[dot] != '.') return false;
  std::string_view codeset = localeName.substr(dot + 1);
  codeset = codeset.substr(0, codeset.find('@'));
  return EqualNoCase(codeset, "UTF-8") || EqualNoCase(codeset, "UTF8");
}

Charset UseCharset(Charset set, std::string_view codeset) {
  SetTables t;
  if (set == Charset::EightBit && !BuildEightBit(codeset, t)) set = Charset::Ascii;
  t.set = set;
  for (int ch = 0; ch < 256 && set != Charset::EightBit; ++ch) {
    t.out[ch] = set == Charset::Cp437 ? static_cast<char>(IsControl(static_cast<uint8_t>(ch)) && ch < 128
                                                               ? Cp437StandIn(ch)
                                                               : ch)
                                      : kAscii[ch];
  }
  gSet = t;
  return set;
}

Charset CharsetInUse() { return gSet.set; }

std::string_view GlyphBytes(uint8_t ch) {
  if (gSet.set == Charset::Utf8) return GlyphUtf8(ch);
  return {&gSet.out[ch], 1};
}

bool C1Controls() { return gSet.set != Charset::Cp437 && gSet.c1; }

int TypedCell(uint8_t byte) {
  if (gSet.set != Charset::EightBit || byte < 0x80) return -1;
  return gSet.typed[byte - 0x80];
}

std::string MaskControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const bool utf8Terminal = gSet.set == Charset::Utf8;
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<uint8_t>(text[i]);
    if (b < 0x80 || !utf8Terminal) {
      out.push_back(IsControl(b) ? '?' : static_cast<char>(b));
      ++i;
      continue;
    }
    // A UTF-8 terminal: whole characters pass, unless they are C1 controls;
    // bytes that form no character are masked when they are 0x80-0x9F.
    const utf8::Char c = utf8::Decode(text.substr(i));
    if (c.status != utf8::Status::Ok) {
      out.push_back(IsControl(b) ? '?' : static_cast<char>(b));
      ++i;
    } else if (c.cp >= 0x80 && c.cp < 0xA0) {
      out.push_back('?');
      i += c.len;
    } else {
      out.append(text.substr(i, c.len));
      i += c.len;
    }
  }
  return out;
}

}  // namespace console
