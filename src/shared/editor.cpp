// SPDX-License-Identifier: MIT
// The start and the end of both editors' main(), and their screens' command key.
#include "shared/editor.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/keys.h"
#include "shared/cmdline.h"
#include "shared/global.h"
#include "shared/strproc.h"

namespace editor {

namespace {

std::string UsageLine(const std::string& program) {
  return program + " [--board DIR] [-h | --help | --version]";
}

std::string Usage(const std::string& program, const char* about) {
  return "Usage: " + UsageLine(program) + "\n" + about +
         "\n"
         "  --board DIR  run on the board in DIR, as if started there (without it:\n"
         "               VANTREL_BOARD when set, else the current directory)\n"
         "  -h, --help   show this text and exit\n"
         "  --version    show the version and exit\n"
         "\n"
         "Keys, files and exit statuses: man " + program + "\n";
}

}  // namespace

int Start(int argc, char** argv, const char* program, const char* about) {
  // The command line is answered before the terminal or a file is touched.
  if (int status = cmdline::AnswerInfoOption(argc, argv, program, Usage(program, about).c_str()); status >= 0)
    return status;
  std::string board, from, why;
  if (!cmdline::ParseEditorOptions(argc, argv, board, why)) {
    std::fprintf(stderr, "%s: %s (usage: %s)\n", program, why.c_str(), UsageLine(program).c_str());
    return cmdline::kUsageError;
  }
  board = cmdline::ChosenBoard(board, from);
  global::GlobalStartup();  // the INI file's name, SoftID + ".ini"
  if (!board.empty() && !cmdline::EnterBoard(board, global::SoftID + ".ini", why)) {
    std::fprintf(stderr, "%s: %s: %s\n", program, from.c_str(), why.c_str());
    return 1;
  }
  if (!console::OpenTerminal(&why)) {
    std::fprintf(stderr, "%s: %s\n", program, why.c_str());
    return 1;
  }
  // A file-size limit must show as a failed write, not kill the process.
  std::signal(SIGXFSZ, SIG_IGN);
  return -1;
}

int Finish(int status) {
  console::Close();
  return status;
}

uint8_t CommandKey() { return strproc::UpCase(console::ReadKey()); }

bool IsLeaveKey(uint8_t key) { return key == 27 || key == 'Q'; }

bool IsHelpKey(uint8_t key) { return key == keys::kF1 && console::ReadKeyWasScanCode(); }

namespace {

// CP437 single-line box characters.
constexpr char kTopLeft = '\xda', kTopRight = '\xbf', kBottomLeft = '\xc0', kBottomRight = '\xd9';
constexpr char kLine = '\xc4', kSide = '\xb3';

// The box's lines between its sides, each as wide as the widest.
std::vector<std::string> HelpLines(const char* title, std::initializer_list<HelpRow> rows) {
  size_t keys = 0;
  for (const HelpRow& r : rows) keys = std::max(keys, std::string(r.keys).size());
  std::vector<std::string> lines = {std::string(title) + ": keys", ""};
  for (const HelpRow& r : rows) {
    std::string k = r.keys;
    lines.push_back(k + std::string(keys - k.size() + 2, ' ') + r.what);
  }
  lines.push_back("");
  lines.push_back("Any key closes this help.");
  size_t width = 0;
  for (const std::string& l : lines) width = std::max(width, l.size());
  for (std::string& l : lines) l = " " + l + std::string(width - l.size() + 1, ' ');
  return lines;
}

}  // namespace

void ShowHelp(const char* title, std::initializer_list<HelpRow> rows) {
  const std::vector<std::string> lines = HelpLines(title, rows);
  const int w = static_cast<int>(lines[0].size()) + 2, h = static_cast<int>(lines.size()) + 2;
  const int left = std::max(1, (console::Cols() - w) / 2 + 1), top = 3;
  // What the box covers, to be put back.
  const int x0 = console::WhereX(), y0 = console::WhereY();
  const uint8_t attr = console::TextAttr();
  std::vector<console::Cell> under;
  for (int y = top; y < top + h; ++y)
    for (int x = left; x < left + w; ++x) under.push_back(console::CellAt(x, y));

  for (int y = top; y < top + h; ++y) {
    console::GotoXY(left, y);
    std::string row;
    if (y == top || y == top + h - 1) {
      row = std::string(1, y == top ? kTopLeft : kBottomLeft).append(static_cast<size_t>(w - 2), kLine) +
            (y == top ? kTopRight : kBottomRight);
    } else {
      row = kSide + lines[static_cast<size_t>(y - top - 1)] + kSide;
    }
    console::WriteGlyphs(row);
  }
  console::GotoXY(left + 2, top + 1);
  // Pasted text closes no box: it is dropped.
  const bool tookPaste = console::TakePaste(false);
  if (console::ReadKey() == 0) console::ReadKey();
  console::TakePaste(tookPaste);

  size_t i = 0;
  for (int y = top; y < top + h; ++y)
    for (int x = left; x < left + w; ++x, ++i) {
      console::GotoXY(x, y);
      console::SetTextAttr(under[i].attr);
      console::WriteGlyphs(std::string(1, static_cast<char>(under[i].ch)));
    }
  console::SetTextAttr(attr);
  console::GotoXY(x0, y0);
  console::MarkFrameDue();
}

}  // namespace editor
