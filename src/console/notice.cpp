// SPDX-License-Identifier: MIT
// The notice shown instead of the screens in a window too small for them.
#include "console/notice.h"

#include <algorithm>

#include "console/render.h"

namespace console {

namespace {

// Words of text in lines of at most cols characters (a longer word is cut).
std::vector<std::string> Wrap(const std::string& text, int cols) {
  std::vector<std::string> lines;
  std::string line;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    std::string word = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? text.size() : end + 1;
    if (!line.empty() && line.size() + 1 + word.size() > static_cast<size_t>(cols)) {
      lines.push_back(line);
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    while (line.size() > static_cast<size_t>(cols)) {
      lines.push_back(line.substr(0, static_cast<size_t>(cols)));
      line.erase(0, static_cast<size_t>(cols));
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

// The longest wording whose words fit the window's width and whose lines
// fit its height; the shortest one fits 10x3.
std::vector<std::string> NoticeLines(int termCols, int termRows) {
  const std::string need = std::to_string(kNeedCols) + "x" + std::to_string(kNeedRows);
  const std::string now = std::to_string(termCols) + "x" + std::to_string(termRows);
  const std::string wordings[] = {
      "This screen needs a terminal of at least " + need + " (now " + now +
          "). Make the window larger; the keys still work (Q or Esc to go back).",
      "Needs at least " + need + " (now " + now + "). Enlarge the window, or Q or Esc to go back.",
      "Need " + need + " now " + now + " Q/Esc back",
  };
  std::vector<std::string> lines;
  for (const std::string& text : wordings) {
    lines = Wrap(text, std::max(termCols, 1));
    if (static_cast<int>(lines.size()) <= termRows) break;
  }
  if (static_cast<int>(lines.size()) > termRows) lines.resize(static_cast<size_t>(std::max(termRows, 0)));
  return lines;
}

}  // namespace console
