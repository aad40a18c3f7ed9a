// The data files through the board's file layer: whole reads, and the
// writes of an import in place, as the editors write them.
#include <algorithm>
#include <climits>
#include <string>

#include "shared/shfile.h"
#include "vantrel-dat/vdat.h"

namespace vdat {

namespace {

std::string Reason() { return shfile::LastErrorText(); }

}  // namespace

bool OpenData(DataFile& d, const std::string& path, bool forWriting, std::string& why) {
  d.path = path;
  bool ok = forWriting ? shfile::ShOpenOrCreate(d.f, path) : shfile::ShOpenReadOnly(d.f, path);
  if (!ok) {
    d.missing = !forWriting && shfile::RyFileError == shfile::kNotFound;
    why = Reason();
    return false;
  }
  return true;
}

bool ReadData(DataFile& d, Bytes& out, std::string& why) {
  out.clear();
  if (!shfile::ShSeekFile(d.f, 0)) {
    why = "cannot seek to the start";
    return false;
  }
  uint8_t buf[65535];
  for (;;) {
    uint16_t got = 0;
    if (!shfile::ShRead(d.f, buf, sizeof buf, got)) {
      why = "cannot read: " + Reason();
      return false;
    }
    out.insert(out.end(), buf, buf + got);
    if (got < sizeof buf) return true;
  }
}

bool WritePlan(DataFile& d, const Plan& p, std::string& why) {
  for (const Range& r : p.writes) {
    if (r.at > INT32_MAX || !shfile::ShSeekFile(d.f, static_cast<int32_t>(r.at))) {
      why = "cannot seek to byte " + std::to_string(r.at);
      return false;
    }
    if (!shfile::ShWrite(d.f, p.image.data() + r.at, static_cast<uint16_t>(r.size))) {
      why = "cannot write bytes " + std::to_string(r.at) + " to " + std::to_string(r.at + r.size - 1) + ": " +
            Reason();
      return false;
    }
  }
  if (p.truncate) {
    int64_t end = static_cast<int64_t>(p.image.size());
    int16_t code = end > INT32_MAX || !shfile::ShSeekFile(d.f, static_cast<int32_t>(end))
                       ? shfile::kInvalidArg
                       : shfile::TruncateHere(d.f);
    if (code != shfile::kOk) {
      why = "cannot cut the file at byte " + std::to_string(end) + ": " +
            (shfile::LastErrno ? Reason() : shfile::CodeText(code));
      return false;
    }
  }
  return true;
}

void CloseData(DataFile& d) { shfile::ShCloseFile(d.f); }

}  // namespace vdat
