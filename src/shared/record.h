// SPDX-License-Identifier: MIT
// Building blocks of the board's fixed-layout records: length-prefixed
// strings and little-endian integers, all byte arrays of alignment 1, so a
// record struct is exactly its file layout.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

// A length byte, then N character bytes. Bytes past the length are kept as
// they are (a shorter assignment leaves the old characters behind them).
template <int N>
struct Str {
  static_assert(N >= 1 && N <= 255);
  uint8_t len;
  uint8_t chars[N];

  static constexpr int kCapacity = N;

  // The text, never more than N characters even when the length byte of a
  // damaged record says otherwise.
  int Length() const { return len > N ? N : len; }
  std::string Get() const { return std::string(reinterpret_cast<const char*>(chars), Length()); }
  // Stores the text cut to N characters; bytes after it are left alone.
  void Set(std::string_view text) {
    size_t n = text.size() > static_cast<size_t>(N) ? N : text.size();
    std::memcpy(chars, text.data(), n);
    len = static_cast<uint8_t>(n);
  }
};

struct LeU16 {
  uint8_t b[2];
  uint16_t Get() const { return static_cast<uint16_t>(b[0] | (b[1] << 8)); }
  void Set(uint16_t v) {
    b[0] = static_cast<uint8_t>(v & 0xFF);
    b[1] = static_cast<uint8_t>(v >> 8);
  }
};

struct LeI16 {
  uint8_t b[2];
  int16_t Get() const { return static_cast<int16_t>(static_cast<uint16_t>(b[0] | (b[1] << 8))); }
  void Set(int16_t v) {
    auto u = static_cast<uint16_t>(v);
    b[0] = static_cast<uint8_t>(u & 0xFF);
    b[1] = static_cast<uint8_t>(u >> 8);
  }
};

struct LeU32 {
  uint8_t b[4];
  uint32_t Get() const {
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
           (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
  }
  void Set(uint32_t v) {
    for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
  }
};

static_assert(sizeof(Str<40>) == 41 && alignof(Str<40>) == 1);
static_assert(std::is_trivially_copyable_v<Str<40>>);
static_assert(sizeof(LeU16) == 2 && sizeof(LeI16) == 2 && sizeof(LeU32) == 4);
static_assert(alignof(LeU16) == 1 && alignof(LeU32) == 1);

// ---- a record's field table ---------------------------------------------------
//
// Each record describes its fields once, in a constexpr table of RecField
// beside the struct: the member (through small accessor functions), its name
// in vantrel-dat's texts, its kind (and so its range), and where its program's
// edit screen shows it. The screens, vantrel-dat and the sample files all read
// that one table.

enum class FieldKind : uint8_t {
  Text,   // a Str<N>
  Char,   // one byte shown as a character
  U8,     // a byte, 0 to 255
  I16,    // an LeI16
  U16,    // an LeU16
  Mean,   // a byte: non-zero good, 0 bad
  Codes,  // six Str<N> texts
};

struct FieldRange {
  int32_t lo, hi;
};

// The values a number kind holds (U8, Char and Mean: a byte's): the only
// place a field's range is set.
constexpr FieldRange RangeOf(FieldKind kind) {
  switch (kind) {
    case FieldKind::I16: return {-32768, 32767};
    case FieldKind::U16: return {0, 65535};
    default: return {0, 255};
  }
}

constexpr int kCodeTexts = 6;  // the texts of a Codes field

// Where an edit screen shows a field; key 0: the screen does not show it.
struct ScreenPlace {
  char key = 0;                // the command that edits it
  const char* label = nullptr;
  uint8_t row = 0;             // the screen row (of the first text, for Codes)
  uint8_t width = 0;           // the edit's width on the screen
};

template <class Rec>
struct RecField {
  const char* name;  // its key in vantrel-dat's texts
  FieldKind kind;
  int capacity;      // Text, Codes: the most characters of one text; Char: 1; else 0
  int size;          // its bytes in the record
  int (*offset)();   // where they start
  // The number kinds (U8, I16, U16, Char, Mean); null for the others.
  int32_t (*number)(const Rec&);
  void (*setNumber)(Rec&, int32_t);
  // Text (text 0) and Codes (texts 0 to 5); null for the others. A text is
  // stored cut to the capacity; the bytes after it are left alone.
  std::string (*text)(const Rec&, int i);
  void (*setText)(Rec&, int i, std::string_view);
  ScreenPlace screen;
};

namespace recfield {

template <class T>
struct MemberOf;
template <class R, class M>
struct MemberOf<M R::*> {
  using Rec = R;
  using Type = M;
};
template <auto M>
using RecOf = typename MemberOf<decltype(M)>::Rec;
template <auto M>
using TypeOf = typename MemberOf<decltype(M)>::Type;

template <auto M>
int Offset() {
  static const RecOf<M> r{};
  return static_cast<int>(reinterpret_cast<const uint8_t*>(&(r.*M)) - reinterpret_cast<const uint8_t*>(&r));
}

template <auto M>
int32_t Number(const RecOf<M>& r) {
  if constexpr (std::is_same_v<TypeOf<M>, uint8_t>) return r.*M;
  else return (r.*M).Get();
}
template <auto M>
void SetNumber(RecOf<M>& r, int32_t v) {
  using T = TypeOf<M>;
  if constexpr (std::is_same_v<T, uint8_t>) r.*M = static_cast<uint8_t>(v);
  else if constexpr (std::is_same_v<T, LeI16>) (r.*M).Set(static_cast<int16_t>(v));
  else (r.*M).Set(static_cast<uint16_t>(v));
}

// A Str member, or text i of an array of them.
template <auto M>
auto& TextRef(RecOf<M>& r, int i) {
  if constexpr (std::is_array_v<TypeOf<M>>) return (r.*M)[i];
  else return r.*M;
}
template <auto M>
const auto& TextRef(const RecOf<M>& r, int i) {
  if constexpr (std::is_array_v<TypeOf<M>>) return (r.*M)[i];
  else return r.*M;
}
template <auto M>
std::string Text(const RecOf<M>& r, int i) {
  return TextRef<M>(r, i).Get();
}
template <auto M>
void SetText(RecOf<M>& r, int i, std::string_view text) {
  TextRef<M>(r, i).Set(text);
}

template <auto M>
constexpr FieldKind NumberKind() {
  using T = TypeOf<M>;
  if constexpr (std::is_same_v<T, LeI16>) return FieldKind::I16;
  else if constexpr (std::is_same_v<T, LeU16>) return FieldKind::U16;
  else {
    static_assert(std::is_same_v<T, uint8_t>, "a number field is a byte, an LeI16 or an LeU16");
    return FieldKind::U8;
  }
}

template <auto M>
constexpr RecField<RecOf<M>> Numeric(const char* name, FieldKind kind, int capacity, ScreenPlace screen) {
  return {name, kind, capacity, sizeof(TypeOf<M>), &Offset<M>, &Number<M>, &SetNumber<M>, nullptr, nullptr, screen};
}

}  // namespace recfield

// The rows of a field table, one maker for each kind of member.
template <auto M>
constexpr RecField<recfield::RecOf<M>> TextField(const char* name, ScreenPlace screen = {}) {
  using T = recfield::TypeOf<M>;
  return {name, FieldKind::Text, T::kCapacity, sizeof(T), &recfield::Offset<M>, nullptr, nullptr,
          &recfield::Text<M>, &recfield::SetText<M>, screen};
}
// A byte, an LeI16 or an LeU16: its kind follows from the member's type.
template <auto M>
constexpr RecField<recfield::RecOf<M>> NumberField(const char* name, ScreenPlace screen = {}) {
  return recfield::Numeric<M>(name, recfield::NumberKind<M>(), 0, screen);
}
template <auto M>
constexpr RecField<recfield::RecOf<M>> CharField(const char* name, ScreenPlace screen = {}) {
  static_assert(std::is_same_v<recfield::TypeOf<M>, uint8_t>);
  return recfield::Numeric<M>(name, FieldKind::Char, 1, screen);
}
template <auto M>
constexpr RecField<recfield::RecOf<M>> MeanField(const char* name, ScreenPlace screen = {}) {
  static_assert(std::is_same_v<recfield::TypeOf<M>, uint8_t>);
  return recfield::Numeric<M>(name, FieldKind::Mean, 0, screen);
}
template <auto M>
constexpr RecField<recfield::RecOf<M>> CodesField(const char* name, ScreenPlace screen = {}) {
  using T = recfield::TypeOf<M>;
  static_assert(std::is_array_v<T> && std::extent_v<T> == kCodeTexts);
  return {name, FieldKind::Codes, std::remove_extent_t<T>::kCapacity, sizeof(T), &recfield::Offset<M>, nullptr,
          nullptr, &recfield::Text<M>, &recfield::SetText<M>, screen};
}
