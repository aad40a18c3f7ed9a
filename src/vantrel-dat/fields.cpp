// SPDX-License-Identifier: MIT
// The fields of the protocol record and of the level record by their text
// names, read and written through the record structs themselves.
#include <algorithm>
#include <cctype>
#include <string>
#include <type_traits>

#include "level-editor/level_record.h"
#include "protocol-editor/protocol_record.h"
#include "vantrel-dat/vdat.h"

namespace vdat {

namespace {

using protedit::TProtRec;

template <class T>
struct MemberOf;
template <class R, class M>
struct MemberOf<M R::*> {
  using Rec = R;
  using Type = M;
};

// The member P of the record whose bytes start at rec (records are packed
// structs of byte-sized parts, so any byte position will do).
template <auto P>
auto& Ref(uint8_t* rec) {
  return reinterpret_cast<typename MemberOf<decltype(P)>::Rec*>(rec)->*P;
}
template <auto P>
const auto& Ref(const uint8_t* rec) {
  return reinterpret_cast<const typename MemberOf<decltype(P)>::Rec*>(rec)->*P;
}

// The offset of member P in its record.
template <auto P>
int OffsetOf() {
  static const typename MemberOf<decltype(P)>::Rec r{};
  return static_cast<int>(reinterpret_cast<const uint8_t*>(&(r.*P)) - reinterpret_cast<const uint8_t*>(&r));
}

template <auto P>
constexpr int SizeOf() {
  return sizeof(typename MemberOf<decltype(P)>::Type);
}

template <auto P>
Field TextField(const char* name) {
  using S = typename MemberOf<decltype(P)>::Type;
  return {name, Type::Text, S::kCapacity, OffsetOf<P>(), SizeOf<P>(),
          [](const uint8_t* r) {
            Value v;
            v.text = Ref<P>(r).Get();
            return v;
          },
          [](uint8_t* r, const Value& v) { Ref<P>(r).Set(v.text); }};
}

// uint8_t members and the little-endian LeU16 / LeI16.
template <auto P>
Field NumberField(const char* name, Type type) {
  using M = typename MemberOf<decltype(P)>::Type;
  return {name, type, 0, OffsetOf<P>(), SizeOf<P>(),
          [](const uint8_t* r) {
            Value v;
            if constexpr (std::is_same_v<M, uint8_t>)
              v.num = Ref<P>(r);
            else
              v.num = Ref<P>(r).Get();
            return v;
          },
          [](uint8_t* r, const Value& v) {
            if constexpr (std::is_same_v<M, uint8_t>)
              Ref<P>(r) = static_cast<uint8_t>(v.num);
            else
              Ref<P>(r).Set(static_cast<decltype(Ref<P>(r).Get())>(v.num));
          }};
}

// Any non-zero byte means good; a changed value is written as 1 or 0.
template <auto P>
Field MeanField(const char* name) {
  return {name, Type::Mean, 0, OffsetOf<P>(), SizeOf<P>(),
          [](const uint8_t* r) {
            Value v;
            v.num = Ref<P>(r) != 0 ? 1 : 0;
            return v;
          },
          [](uint8_t* r, const Value& v) { Ref<P>(r) = v.num != 0 ? 1 : 0; }};
}

template <auto P>
Field CodesField(const char* name) {
  return {name, Type::Codes, 10, OffsetOf<P>(), SizeOf<P>(),
          [](const uint8_t* r) {
            Value v;
            for (const auto& code : Ref<P>(r)) v.codes.push_back(code.Get());
            return v;
          },
          [](uint8_t* r, const Value& v) {
            auto& codes = Ref<P>(r);
            for (int i = 0; i < protedit::kCodes; ++i)
              if (codes[i].Get() != v.codes[i]) codes[i].Set(v.codes[i]);
          }};
}

Layout MakeProtocol() {
  return {Kind::Protocol, "protocol", "protocol.dat", protedit::kProtRecSize,
          {
              TextField<&TProtRec::Name>("name"),
              NumberField<&TProtRec::Key>("key", Type::Char),
              NumberField<&TProtRec::Extra>("extra", Type::U8),
              TextField<&TProtRec::UploadLine>("upload"),
              TextField<&TProtRec::DownloadLine>("download"),
              TextField<&TProtRec::LogFile>("log"),
              MeanField<&TProtRec::CodesMean>("codes_mean"),
              CodesField<&TProtRec::UploadCodes>("upload_codes"),
              CodesField<&TProtRec::DownloadCodes>("download_codes"),
          }};
}

Layout MakeLevel() {
  return {Kind::Level, "level", "levels.dat", leveledit::kRecSize,
          {
              TextField<&TLevelRec::Description>("description"),
              TextField<&TLevelRec::UserNote>("user_note"),
              NumberField<&TLevelRec::DailyTime>("daily_time", Type::I16),
              NumberField<&TLevelRec::CallTime>("call_time", Type::I16),
              NumberField<&TLevelRec::MaxCalls>("max_calls", Type::U8),
              NumberField<&TLevelRec::MaxBankDaily>("max_bank_daily", Type::U8),
              NumberField<&TLevelRec::MaxBank>("max_bank", Type::U8),
              TextField<&TLevelRec::StartMenu>("start_menu"),
              NumberField<&TLevelRec::FilePoints>("file_points", Type::U16),
              NumberField<&TLevelRec::MaxDLs>("max_dls", Type::U16),
              NumberField<&TLevelRec::MaxDLKB>("max_dl_kb", Type::U16),
              NumberField<&TLevelRec::FileRatio>("file_ratio", Type::U8),
              NumberField<&TLevelRec::PostRatio>("post_ratio", Type::U8),
          }};
}

}  // namespace

const Layout& LayoutOf(Kind kind) {
  static const Layout protocol = MakeProtocol();
  static const Layout level = MakeLevel();
  return kind == Kind::Protocol ? protocol : level;
}

std::optional<Kind> KindOfName(std::string_view path) {
  size_t slash = path.rfind('/');
  std::string base(slash == std::string_view::npos ? path : path.substr(slash + 1));
  std::transform(base.begin(), base.end(), base.begin(), [](unsigned char c) { return std::tolower(c); });
  for (Kind k : {Kind::Protocol, Kind::Level})
    if (base == LayoutOf(k).file) return k;
  return std::nullopt;
}

void RangeOf(Type type, int64_t& lo, int64_t& hi) {
  switch (type) {
    case Type::I16: lo = INT16_MIN, hi = INT16_MAX; break;
    case Type::U16: lo = 0, hi = UINT16_MAX; break;
    default: lo = 0, hi = UINT8_MAX; break;
  }
}

}  // namespace vdat
