// SPDX-License-Identifier: MIT
// The file system under the board: statfs, then the mount's line of
// /proc/self/mountinfo for a network file system.
#include "shared/netfs.h"

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "shared/shfile.h"

namespace netfs {

namespace {

std::vector<std::string_view> Split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t at = 0;
  while (at <= s.size()) {
    size_t end = s.find(sep, at);
    if (end == std::string_view::npos) end = s.size();
    if (end > at) out.push_back(s.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

// Whether option name is in the list, alone or as name=value; its value
// (empty for a flag) in *value.
bool Option(const std::vector<std::string_view>& opts, std::string_view name, std::string_view* value = nullptr) {
  for (std::string_view o : opts) {
    if (o == name) {
      if (value) *value = {};
      return true;
    }
    if (o.size() > name.size() && o.substr(0, name.size()) == name && o[name.size()] == '=') {
      if (value) *value = o.substr(name.size() + 1);
      return true;
    }
  }
  return false;
}

bool Is(const std::vector<std::string_view>& opts, std::string_view name, std::string_view value) {
  std::string_view v;
  return Option(opts, name, &v) && v == value;
}

// statfs types of file systems that may be shared between machines.
bool MaybeShared(long type) {
  switch (static_cast<unsigned long>(type) & 0xffffffffUL) {
    case 0x65735546UL:  // FUSE
    case 0x6969UL:      // NFS
    case 0x517bUL:      // SMB
    case 0xff534d42UL:  // CIFS
    case 0xfe534d42UL:  // SMB2
    case 0x00c36400UL:  // Ceph
    case 0x01021997UL:  // 9P
    case 0x5346414fUL:  // AFS
    case 0x0bd00bd0UL:  // Lustre
    case 0x01161970UL:  // GFS2
    case 0x7461636fUL:  // OCFS2
      return true;
    default:
      return false;
  }
}

}  // namespace

Verdict Judge(std::string_view line) {
  Verdict v;
  // id parent major:minor root mount-point options [optional...] - type source super-options
  std::vector<std::string_view> f = Split(line, ' ');
  size_t dash = 6;
  while (dash < f.size() && f[dash] != "-") ++dash;
  if (dash + 1 >= f.size()) return v;
  v.type = std::string(f[dash + 1]);
  std::vector<std::string_view> opts = Split(f[5], ',');
  if (dash + 3 < f.size())
    for (std::string_view o : Split(f[dash + 3], ',')) opts.push_back(o);
  const std::string_view t = v.type;
  if (t == "fuse.sshfs" || t == "fuse.rclone" || t == "fuse.s3fs") {
    v.kind = Kind::Refuse;
    v.why = "its locks do not reach other machines";
  } else if (t == "nfs" || t == "nfs4") {
    if (Option(opts, "nolock") || Is(opts, "local_lock", "posix") || Is(opts, "local_lock", "all")) {
      v.kind = Kind::Refuse;
      v.why = "its locks stay on this machine (nolock or local_lock)";
      return v;
    }
    // noac, or actimeo=0, which the kernel shows as acregmin=0,acregmax=0.
    const bool noCache = Option(opts, "noac") || (Is(opts, "acregmin", "0") && Is(opts, "acregmax", "0"));
    const bool noLookupCache = Is(opts, "lookupcache", "none");
    v.kind = noCache && noLookupCache ? Kind::Shared : Kind::Warn;
    if (v.kind == Kind::Warn)
      v.why = std::string("mounted without ") + (noCache ? "" : "noac (or actimeo=0)") +
              (noCache || noLookupCache ? "" : " and ") + (noLookupCache ? "" : "lookupcache=none") +
              ": another machine's change may be seen late";
  } else if (t == "cifs" || t == "smb3") {
    v.kind = Option(opts, "nobrl") ? Kind::Refuse : Kind::Warn;
    v.why = v.kind == Kind::Refuse ? "its locks stay on this machine (nobrl)"
                                   : "not for more than one writing machine";
  } else if (t.substr(0, 4) == "fuse" || t == "glusterfs" || t == "ceph" || t == "9p" || t == "afs" ||
             t == "lustre" || t == "gfs2" || t == "ocfs2" || t == "smbfs") {
    v.kind = Kind::Shared;
  }
  return v;
}

Verdict Check(const std::string& dir) {
  struct statfs fs {};
  if (statfs(dir.c_str(), &fs) != 0 || !MaybeShared(static_cast<long>(fs.f_type))) return {};
  struct stat st {};
  Verdict v;
  v.kind = Kind::Shared;  // what statfs told, when mountinfo cannot say more
  if (stat(dir.c_str(), &st) != 0) return v;
  char want[32];
  std::snprintf(want, sizeof want, "%u:%u", major(st.st_dev), minor(st.st_dev));
  FILE* in = std::fopen("/proc/self/mountinfo", "re");
  if (!in) return v;
  char* buf = nullptr;
  size_t cap = 0;
  while (getline(&buf, &cap, in) > 0) {
    std::string_view line(buf);
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    std::vector<std::string_view> f = Split(line, ' ');
    if (f.size() > 2 && f[2] == want) {
      v = Judge(line);
      if (v.kind == Kind::Local) v.kind = Kind::Shared;
      break;
    }
  }
  std::free(buf);
  std::fclose(in);
  return v;
}

bool CheckBoard(std::initializer_list<std::string> dirs, std::string& refusal, std::string& warning) {
  refusal.clear();
  warning.clear();
  const char* single = std::getenv("VANTREL_SINGLE_MACHINE");
  const bool alone = single && std::string_view(single) == "1";
  for (const std::string& dir : dirs) {
    Verdict v = Check(dir);
    if (v.kind == Kind::Local) continue;
    shfile::SharedMount = true;
    const std::string said = dir + " is on " + v.type + ": " + v.why;
    if (v.kind == Kind::Refuse && !alone) {
      refusal = said + "; nothing is written (VANTREL_SINGLE_MACHINE=1 if only this machine uses the board)";
      return false;
    }
    if (v.kind == Kind::Warn && warning.empty()) warning = said;
  }
  return true;
}

}  // namespace netfs
