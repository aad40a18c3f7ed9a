// SPDX-License-Identifier: MIT
// A small program on the console for the terminal tests: draws cells in
// colours (one holding byte 0xC9, one holding byte 27), then shows every
// key it reads as its PC bytes, on screen and, when a file is named on the
// command line, one key per line in that file.
//
// Keys with a meaning: q ends normally; l reads a line with ReadLn;
// g writes junk to the terminal behind the console's back (Ctrl-L repairs
// it); ! raises SIGSEGV. A second file named on the command line gets,
// after the console is closed, whether SIGINT is ignored then.
#include <signal.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "console/console.h"

namespace {

void DrawStatic() {
  console::SetTextAttr(7);
  console::ClrScr();
  console::Write("console probe");
  const std::pair<uint8_t, const char*> samples[] = {
      {0x4F, "white-on-red"}, {0x1E, "yellow-on-blue"}, {0x0A, "green"}, {0x8C, "blink"}, {0x70, "inverse"}};
  console::GotoXY(1, 2);
  for (auto [attr, text] : samples) {
    console::SetTextAttr(attr);
    console::Write(text);
    console::SetTextAttr(7);
    console::Write(' ');
  }
  console::GotoXY(1, 3);
  console::Write("box[");
  console::Write(0xC9);
  console::Write("] esc[");
  console::Write(27);
  console::Write("] end");
  console::GotoXY(1, 24);
  console::Write("bottom row");
}

void ShowSize() {
  console::GotoXY(1, 4);
  console::SetTextAttr(7);
  console::Write("size " + std::to_string(console::Cols()) + "x" + std::to_string(console::Rows()));
  console::ClrEol();
}

// The bytes of one key: "27", "113", or "0 72" for an extended key.
std::string ReadOneKey() {
  uint8_t b = console::ReadKey();
  std::string text = std::to_string(b);
  if (b == 0) text += " " + std::to_string(console::ReadKey());
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  std::string why;
  if (!console::OpenTerminal(&why)) {
    std::fprintf(stderr, "console-probe: %s\n", why.c_str());
    return 2;
  }
  FILE* log = argc > 1 ? std::fopen(argv[1], "w") : nullptr;
  DrawStatic();
  for (int count = 1;; ++count) {
    ShowSize();
    console::GotoXY(1, 6);
    console::Write("ready> ");
    console::ClrEol();
    console::GotoXY(8, 6);
    std::string key = ReadOneKey();
    console::GotoXY(1, 7);
    console::Write("key #" + std::to_string(count) + ": " + key);
    console::ClrEol();
    if (log) {
      std::fprintf(log, "%s\n", key.c_str());
      std::fflush(log);
    }
    if (key == "113") break;  // q
    if (key == "108") {       // l
      console::GotoXY(1, 9);
      console::Write("line: ");
      console::ClrEol();
      std::string line = console::ReadLn();
      console::GotoXY(1, 10);
      console::Write("got line [" + line + "]");
      console::ClrEol();
    } else if (key == "103") {  // g
      std::fputs("\x1b[12;1HJUNK JUNK JUNK", stdout);
      std::fflush(stdout);
    } else if (key == "33") {  // !
      std::raise(SIGSEGV);
    }
  }
  console::Close();
  if (log) std::fclose(log);
  if (argc > 2) {
    if (FILE* after = std::fopen(argv[2], "w")) {
      struct sigaction now {};
      sigaction(SIGINT, nullptr, &now);
      std::fputs(now.sa_handler == SIG_IGN ? "SIGINT ignored\n" : "SIGINT not ignored\n", after);
      std::fclose(after);
    }
  }
  return 0;
}
