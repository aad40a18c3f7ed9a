// SPDX-License-Identifier: MIT
// Random key streams into the protocol editor. The input: one byte for the
// file's shape (low 3 bits: 0-7 records; the rest: a partial record of 0-31
// bytes after them), one byte that seeds the records' contents (damaged
// length bytes included), then the PC key bytes (at most 1024 are used).
//
// Every original record carries a tag in its six bytes that no screen edits
// (Extra and the five pad bytes): a mark and its own number. The default
// record of an insert has its own tag (Extra 3, pads 0). A model of the
// screens' key grammar (list: I, D and E ask for a number, Q or Esc quits;
// edit screen: A-E and G, H run the field editor once or six times, F
// toggles, Q or Esc leaves and writes the record back) follows the keys and
// gives the records the file must hold, each with its source and the fields
// that may have been edited. After the run:
//   - the run ends (status 0) exactly when the model quits, with the same
//     keys left over, or wants more keys (-1);
//   - protocol.dat is whole records followed by the original partial record;
//   - the records are the model's, in its order: each has the tag of its
//     source, differs from it only in fields edited there, and a text field
//     that changed has a length byte within its capacity;
//   - the INI file is as before.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_programs.h"
#include "shared/strproc.h"

namespace {

using fuzzprograms::Bytes;
using protedit::TProtRec;
constexpr size_t kSize = protedit::kProtRecSize;

// The six tag bytes of a record, by offset.
constexpr size_t kTagAt[] = {offsetof(TProtRec, Extra), offsetof(TProtRec, pad43), offsetof(TProtRec, pad125),
                             offsetof(TProtRec, pad207), offsetof(TProtRec, pad341), offsetof(TProtRec, pad423)};

void Tag(Bytes& rec, int n) {
  const uint8_t tag[6] = {0xC3, 0xA5, static_cast<uint8_t>(n), 0x5A, static_cast<uint8_t>(~n), 0x7E};
  for (int i = 0; i < 6; ++i) rec[kTagAt[i]] = tag[i];
}

// The original record number a tag names, -1 for the default record's tag,
// -2 for no known tag.
int SourceOf(const Bytes& rec, int count) {
  for (int n = 0; n < count; ++n) {
    Bytes t(kSize);
    Tag(t, n);
    bool same = true;
    for (size_t at : kTagAt) same = same && rec[at] == t[at];
    if (same) return n;
  }
  const Bytes def = protofix::Image(protofix::Default());
  bool same = true;
  for (size_t at : kTagAt) same = same && rec[at] == def[at];
  return same ? -1 : -2;
}

struct Field {
  char key;  // its command on the edit screen
  size_t at, size;
  int capacity;  // for a text: its capacity; 0 for a byte
};

// The fields the edit screen changes.
std::vector<Field> Editable() {
  std::vector<Field> f = {{'B', offsetof(TProtRec, Key), 1, 0},
                          {'A', offsetof(TProtRec, Name), 41, 40},
                          {'C', offsetof(TProtRec, UploadLine), 81, 80},
                          {'D', offsetof(TProtRec, DownloadLine), 81, 80},
                          {'F', offsetof(TProtRec, CodesMean), 1, 0},
                          {'E', offsetof(TProtRec, LogFile), 81, 80}};
  for (int i = 0; i < protedit::kCodes; ++i) {
    f.push_back({'G', offsetof(TProtRec, UploadCodes) + 11 * static_cast<size_t>(i), 11, 10});
    f.push_back({'H', offsetof(TProtRec, DownloadCodes) + 11 * static_cast<size_t>(i), 11, 10});
  }
  return f;
}

struct Rec {
  int source;         // original record number, -1 for the default record
  unsigned edited;    // bit (letter - 'A') for each field edited
};

struct Model {
  bool quit = false;  // the run ends by itself
  size_t left = 0;    // keys left over then
  std::vector<Rec> recs;
};

int64_t Number(fuzzprograms::KeyScript& in, bool& more) {
  std::string line;
  more = in.Line(line);
  return strproc::Str2Long(line);
}

// The edit screen of rec; false when the script ran out (before the record
// was written back).
bool EditScreen(fuzzprograms::KeyScript& in, Rec& rec) {
  unsigned edited = 0;
  for (;;) {
    const int k = in.ScreenKey();
    if (k < 0) return false;
    const int key = fuzzprograms::KeyScript::Up(k);
    if (key >= 'A' && key <= 'H') edited |= 1u << (key - 'A');
    const int fields = key == 'G' || key == 'H' ? protedit::kCodes : key >= 'A' && key <= 'E' ? 1 : 0;
    for (int i = 0; i < fields; ++i)
      if (!in.Field()) return false;
    if (key == 'Q' || key == 27) break;
  }
  rec.edited |= edited;
  return true;
}

Model Follow(std::string_view keys, int count) {
  fuzzprograms::KeyScript in{keys};
  Model m;
  for (int n = 0; n < count; ++n) m.recs.push_back({n, 0});
  for (bool more = true;;) {
    const int k = in.ScreenKey();
    if (k < 0) return m;
    const int key = fuzzprograms::KeyScript::Up(k);
    const auto size = static_cast<int64_t>(m.recs.size());
    if (key == 'I') {
      const int64_t n = Number(in, more);
      if (!more) return m;
      if (n >= 1 && n <= size + 1) m.recs.insert(m.recs.begin() + (n - 1), Rec{-1, 0});
    } else if (key == 'D') {
      const int64_t n = Number(in, more);
      if (!more) return m;
      if (n >= 1 && n <= size) m.recs.erase(m.recs.begin() + (n - 1));
    } else if (key == 'C') {
      const int64_t from = Number(in, more);
      if (!more) return m;
      if (from < 1 || from > size) continue;  // refused: no second prompt
      const int64_t n = Number(in, more);
      if (!more) return m;
      if (n >= 1 && n <= size + 1) m.recs.insert(m.recs.begin() + (n - 1), m.recs[static_cast<size_t>(from - 1)]);
    } else if (key == 'E') {
      const int64_t n = Number(in, more);
      if (!more) return m;
      if (n >= 1 && n <= size && !EditScreen(in, m.recs[static_cast<size_t>(n - 1)])) return m;
    } else if (key == 'Q' || key == 27) {
      m.quit = true;
      m.left = keys.size() - in.pos;
      return m;
    }
  }
}

int Check(const fuzzprograms::Session& in) {
  const int count = in.shape & 7;
  const size_t tailSize = in.shape >> 3;

  Bytes file = levelfix::Pattern(count * kSize + tailSize, in.seed);
  std::vector<Bytes> originals;
  for (int n = 0; n < count; ++n) {
    Bytes rec(file.begin() + static_cast<long>(n * kSize), file.begin() + static_cast<long>((n + 1) * kSize));
    Tag(rec, n);
    std::copy(rec.begin(), rec.end(), file.begin() + static_cast<long>(n * kSize));
    originals.push_back(rec);
  }
  const Bytes tail(file.end() - static_cast<long>(tailSize), file.end());
  const Bytes def = protofix::Image(protofix::Default());

  protofix::Board board(file);
  const std::string ini = fuzzprograms::IniText(board);
  const Model model = Follow(in.keys, count);
  const int status = protofix::RunKeys(in.keys);
  FUZZ_CHECK(status == (model.quit ? 0 : protofix::kKeysUsedUp));
  FUZZ_CHECK(console::KeysLeft() == model.left);
  FUZZ_CHECK(fuzzprograms::IniText(board) == ini);

  const Bytes now = board.File();
  FUZZ_CHECK(now.size() >= tailSize && (now.size() - tailSize) % kSize == 0);
  FUZZ_CHECK(Bytes(now.end() - static_cast<long>(tailSize), now.end()) == tail);
  FUZZ_CHECK((now.size() - tailSize) / kSize == model.recs.size());

  const std::vector<Field> editable = Editable();
  for (size_t i = 0; i < model.recs.size(); ++i) {
    const Rec& want = model.recs[i];
    const Bytes rec(now.begin() + static_cast<long>(i * kSize), now.begin() + static_cast<long>((i + 1) * kSize));
    FUZZ_CHECK(SourceOf(rec, count) == want.source);
    // The tag and the editable fields make up the whole record.
    const Bytes& was = want.source >= 0 ? originals[static_cast<size_t>(want.source)] : def;
    for (const Field& f : editable) {
      if (std::memcmp(rec.data() + f.at, was.data() + f.at, f.size) == 0) continue;
      FUZZ_CHECK(want.edited & (1u << (f.key - 'A')));
      if (f.capacity > 0) FUZZ_CHECK(rec[f.at] <= f.capacity);
    }
  }
  return 0;
}

}  // namespace

FUZZ_SESSION_TARGET(Check)
