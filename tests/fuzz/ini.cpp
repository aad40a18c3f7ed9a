// SPDX-License-Identifier: MIT
// INI lookup and rewrite. The input is "section LF key LF value LF file-text";
// without the third LF there is no INI file at all. The target looks the
// key up, sets it to the value, and checks both calls against a model of
// the file written here from the format's rules:
//   - the lookup before the rewrite gives what the model finds;
//   - the rewritten file reads back as the lines the model expects (so
//     every line outside the target section is still there, in order and
//     meaning the same, and inside it only the key's line changed), every
//     old line but the one the key replaced is still there byte for byte
//     (its length and line end), and no temporary file is left;
//   - a lookup after the rewrite gives the value written.
// A header or key line longer than 255 bytes is never written (a cut line
// would mean something else): the rewrite is refused and the file stays as
// it was. The last check is skipped for an empty value (reads as missing). LF cannot occur in the three names by the input's own
// layout. A line that ends in CR (read from CR CR LF, or last in the file
// without LF) must read back the same after a rewrite, so it cannot be
// written as it was read (CR LF reads as LF).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "shared/dosini.h"
#include "shared/shfile.h"
#include "support/board.h"

namespace {

using Lines = std::vector<std::string>;

const char* const kIni = "fuzz.ini";

std::string Up(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

bool StartsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// The lines of a file as the format reads them: a UTF-8 byte order mark at
// the start is read past, a CR right before an LF belongs to the line end,
// lines keep their first 255 bytes, a last line without LF counts, nothing
// after a final LF does.
Lines Split(const std::string& text) {
  Lines lines;
  size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  if (start == 3 && text.size() == 3) lines.push_back("");  // the mark alone is an empty line
  while (start < text.size()) {
    size_t lf = text.find('\n', start);
    std::string line;
    if (lf == std::string::npos) {
      line = text.substr(start);
      start = text.size();
    } else {
      line = text.substr(start, lf - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      start = lf + 1;
    }
    if (line.size() > 255) line.resize(255);
    lines.push_back(line);
  }
  return lines;
}

// Index of the first line that is the header, or lines.size().
size_t FindHeader(const Lines& lines, const std::string& header) {
  size_t i = 0;
  while (i < lines.size() && Up(lines[i]) != Up(header)) ++i;
  return i;
}

bool IsKeyLine(const std::string& line, const std::string& key) { return StartsWith(Up(line), Up(key + "=")); }

// The lookup: the first key line anywhere after the first header; a header
// on the last line, a missing key and an empty value all give the default.
std::string Lookup(const Lines& lines, const std::string& section, const std::string& key, const std::string& def) {
  size_t h = FindHeader(lines, "[" + section + "]");
  if (h + 1 >= lines.size()) return def;
  for (size_t i = h + 1; i < lines.size(); ++i) {
    if (IsKeyLine(lines[i], key)) {
      std::string value = lines[i].substr(key.size() + 1);
      return value.empty() ? def : value;
    }
  }
  return def;
}

// The lines of the file a rewrite leaves: in the first matching section,
// the first key line or empty line becomes K; else K goes before the next
// line that starts with "["; else K and an empty line end the file. Replacing the file's last
// line, or inserting before a header on it, adds an empty line at the end.
// A missing section gets an empty line, H and K appended; a missing file
// becomes H, K and an empty line.
Lines Rewritten(const Lines* old, const std::string& section, const std::string& key, const std::string& value) {
  const std::string h = "[" + section + "]", k = key + "=" + value;
  Lines out;
  if (!old) {
    out = {h, k, ""};
  } else {
    const Lines& in = *old;
    const size_t n = in.size(), hd = FindHeader(in, h);
    out = in;
    if (hd == n) {
      out.insert(out.end(), {"", h, k});
    } else {
      size_t i = hd + 1;
      while (i < n && !IsKeyLine(in[i], key) && !in[i].empty() && in[i][0] != '[') ++i;
      if (i == n) {
        out.insert(out.end(), {k, ""});
      } else if (IsKeyLine(in[i], key) || in[i].empty()) {
        out[i] = k;
        if (i == n - 1) out.push_back("");
      } else {
        out.insert(out.begin() + static_cast<long>(i), k);
        if (i == n - 1) out.push_back("");
      }
    }
  }
  return out;
}

// The lines of a file as bytes, each with its line end.
Lines RawLines(const std::string& text) {
  Lines lines;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

// Whether the rewrite kept the old file's lines byte for byte: the new
// file is the old one with lines put in at one place, and at most one old
// line (the one the key took the place of) left out; a last line without a
// line end may have been given one.
bool KeptByteForByte(const std::string& before, const std::string& after) {
  const Lines old = RawLines(before), now = RawLines(after);
  auto same = [&](size_t i, size_t k) {
    const bool last = i + 1 == old.size() && old[i].back() != '\n';
    return now[k] == old[i] || (last && (now[k] == old[i] + "\n" || now[k] == old[i] + "\r\n"));
  };
  size_t p = 0, q = 0;
  while (p < old.size() && p < now.size() && same(p, p)) ++p;
  while (q < old.size() - p && q < now.size() - p && same(old.size() - 1 - q, now.size() - 1 - q)) ++q;
  return old.size() - p - q <= 1;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzzsupport::AbsolutePaths(argc, argv, {FUZZ_DICT});
  fuzzsupport::Board(false);
  // fsync costs milliseconds and proves nothing here.
  shfile::Sys.fsync = [](int) { return 0; };
  dosini::SpinCount = 7;
  // Each input's file is written just before the rewrite: no stand-still
  // time and no wait (the rewrite's rules are what is fuzzed here).
  shfile::IniStillMs = 0;
  shfile::IniWaitMs = 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string in = fuzzsupport::Text(data, size);
  std::string parts[3];
  size_t pos = 0;
  bool haveFile = true;
  for (std::string& p : parts) {
    size_t lf = in.find('\n', pos);
    if (lf == std::string::npos) {
      p = in.substr(pos);
      pos = in.size();
      haveFile = false;
      break;
    }
    p = in.substr(pos, lf - pos);
    pos = lf + 1;
  }
  const std::string &section = parts[0], &key = parts[1], &value = parts[2];
  const std::string fileText = haveFile ? in.substr(pos) : "";

  unlink(kIni);
  if (haveFile) testing_support::WriteText(kIni, fileText);
  const Lines old = Split(fileText);
  const std::string def = "\x01" "def";

  FUZZ_CHECK(dosini::GetProfileStr(kIni, section, key, def) == (haveFile ? Lookup(old, section, key, def) : def));

  const bool fits = section.size() + 2 <= 255 && key.size() + 1 + value.size() <= 255;
  if (!fits) {
    FUZZ_CHECK(dosini::WriteProfileStr(kIni, section, key, value) == shfile::kInvalidArg);
    FUZZ_CHECK(testing_support::Exists(kIni) == haveFile);
    FUZZ_CHECK(testing_support::ReadText(kIni) == fileText);
    FUZZ_CHECK(!testing_support::Exists(dosini::kTempName));
    return 0;
  }
  FUZZ_CHECK(dosini::WriteProfileStr(kIni, section, key, value) == 0);
  const std::string now = testing_support::ReadText(kIni);
  FUZZ_CHECK(Split(now) == Rewritten(haveFile ? &old : nullptr, section, key, value));
  FUZZ_CHECK(KeptByteForByte(fileText, now));
  FUZZ_CHECK(!testing_support::Exists(dosini::kTempName));

  if (!value.empty()) FUZZ_CHECK(dosini::GetProfileStr(kIni, section, key, def) == value);
  return 0;
}
