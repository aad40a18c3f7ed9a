// SPDX-License-Identifier: MIT
// Texts that would garble a screen or take over a terminal if their bytes
// reached it as they are: bell, backspace, line feed, carriage return, a
// clear-screen sequence, window-title sequences (ended by BEL and by ESC \)
// and the other bytes below 32; and a protocol record and a level table that
// hold them in every text field. With tame = true the same records with each
// byte below 32 replaced by a printable stand-in, for comparing screens.
#pragma once

#include <string>

#include "support/level_fixture.h"
#include "support/protocol_fixture.h"

namespace hostile {

using testing_support::Bytes;

constexpr char kStandIn = '~';

// The same text with every byte below 32 replaced by a printable stand-in.
inline std::string Tame(std::string s) {
  for (char& c : s)
    if (static_cast<uint8_t>(c) < 32) c = kStandIn;
  return s;
}

// Texts with the bytes that move a cursor, ring a bell or start a sequence.
inline const std::string kClear = "\x1b[2J";
inline const std::string kTitleBel = "\x1b]0;owned\x07";
inline const std::string kTitleSt = "\x1b]0;owned\x1b\\";
inline const std::string kMoves = std::string("\x07\x08\x0a\x0d", 4);
inline std::string Bytes0To(int last) {
  std::string s;
  for (int b = 0; b <= last; ++b) s.push_back(static_cast<char>(b));
  return s;
}

inline protofix::TProtRec HostileProtocol(bool tame) {
  auto t = [tame](const std::string& s) { return tame ? Tame(s) : s; };
  protofix::TProtRec r = protofix::Sample(2);
  r.Name.Set(t("N" + kClear + kMoves + kTitleBel + "\x01\x1f" + kTitleSt));
  r.Key = tame ? kStandIn : 13;
  r.UploadLine.Set(t(Bytes0To(31) + "up"));
  r.DownloadLine.Set(t(kTitleSt + kMoves + "down"));
  r.LogFile.Set(t(kClear + kMoves + "log"));
  r.UploadCodes[0].Set(t("\x1b[H" + kMoves));
  r.DownloadCodes[5].Set(t(kMoves + "d6"));
  return r;
}

// protocol.dat: a plain record, the hostile one, a plain one, and one whose
// name is bytes 1-31.
inline Bytes HostileProtocolFile(bool tame) {
  protofix::TProtRec fourth = protofix::Sample(4);
  fourth.Name.Set(tame ? Tame(Bytes0To(31).substr(1) + "!") : Bytes0To(31).substr(1) + "!");
  return protofix::Join({protofix::Sample(1), HostileProtocol(tame), protofix::Sample(3), fourth});
}

// levels.dat: level 1 with hostile texts in every text field, level 2
// described by bytes 1-30 (all that fit), level 3 by a title, a clear and a
// cursor-home sequence; the others plain.
inline Bytes HostileLevels(bool tame) {
  auto t = [tame](const std::string& s) { return tame ? Tame(s) : s; };
  TLevelRec first = levelfix::Plain("Level 1");
  first.Description.Set(t("D" + kClear + kMoves + kTitleBel + "\x01\x1f"));
  first.UserNote.Set(t(Bytes0To(29)));
  first.StartMenu.Set(t(kClear + kMoves.substr(1)));
  Bytes all = levelfix::Image(first);
  for (int k = 2; k <= 255; ++k) {
    TLevelRec r = levelfix::Plain("Level " + std::to_string(k));
    if (k == 2) r.Description.Set(t(Bytes0To(30).substr(1)));
    if (k == 3) r.Description.Set(t(kTitleSt + kClear + "\x1b[H" + "3"));
    Bytes b = levelfix::Image(r);
    all.insert(all.end(), b.begin(), b.end());
  }
  return all;
}

}  // namespace hostile
