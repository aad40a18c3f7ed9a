// SPDX-License-Identifier: MIT
// Every screen and prompt of the two built programs, as the terminal tests
// reach them in a tmux pane: the keys that lead there, the keys that would
// act on that screen (so that a test typing junk can leave them out), and
// the keys that lead from there to a normal end. A board for each program
// with files whose bytes the tests compare afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "level-editor/program.h"
#include "support/board.h"
#include "support/protocol_fixture.h"
#include "support/tmux.h"

namespace termscreens {

using testing_support::Bytes;
using testing_support::Step;
using testing_support::Tmux;
using testing_support::Walk;

enum class Program { Protocol, Level };

inline std::string BinaryOf(Program p) {
  return testing_support::BinPath(p == Program::Protocol ? "protocol-editor" : "level-editor");
}

struct Screen {
  const char* name;
  Program program;
  std::vector<Step> reach;
  std::string commands;  // PC key bytes that act here (leave, open, move)
  std::vector<Step> leave;  // from here to the program's end (status 0)
};

// The level editor's way out from its menu with item 1 highlighted: save
// (the table must come out as it went in), then quit.
inline std::vector<Step> SaveAndQuit(std::vector<Step> before = {}) {
  before.push_back({"", {"Down", "Enter"}, "", ""});
  before.push_back({"", {"Down", "Enter"}, "", ""});
  return before;
}

inline const std::vector<Screen>& Screens() {
  const std::string listed = "3:Proto 3";
  const Step editScreen = {"2", {"Enter"}, "A. Name           : Proto 2", ""};
  static const std::vector<Screen> screens = {
      {"ProtocolList", Program::Protocol, {{"", {}, listed, ""}}, "CIDEQcide\x1bq",
       {{"i", {}, "Insert before base :", ""}, {"", {"Enter"}, listed, "Insert before base"}, {"q", {}, "", ""}}},
      {"ProtocolInsertPrompt", Program::Protocol, {{"", {}, listed, ""}, {"i", {}, "Insert before base :", ""}}, "\r",
       {{"", {"Enter"}, listed, "Insert before base"}, {"q", {}, "", ""}}},
      {"ProtocolDeletePrompt", Program::Protocol, {{"", {}, listed, ""}, {"d", {}, "Delete base :", ""}}, "\r",
       {{"", {"Enter"}, listed, "Delete base"}, {"q", {}, "", ""}}},
      {"ProtocolEditPrompt", Program::Protocol, {{"", {}, listed, ""}, {"e", {}, "edit 1-3 :", ""}}, "\r",
       {{"", {"Enter"}, "", ""}, {"q", {}, "", ""}}},
      {"ProtocolEditScreen", Program::Protocol, {{"", {}, listed, ""}, {"e", {}, "edit 1-3 :", ""}, editScreen},
       "ABCDEFGHQabcdefghq\x1b",
       {{"q", {}, listed, "A. Name"}, {"q", {}, "", ""}}},
      {"ProtocolFieldEdit", Program::Protocol,
       {{"", {}, listed, ""}, {"e", {}, "edit 1-3 :", ""}, editScreen, {"A", {"C-y"}, "", "Proto 2"},
        {"Zq9", {}, "A. Name           : Zq9", ""}},
       "\r\x1b",
       {{"", {"Escape"}, "A. Name           : Proto 2\n", ""}, {"q", {}, listed, "A. Name"}, {"q", {}, "", ""}}},
      {"LevelMenu", Program::Level, {{"", {}, "quit", ""}}, "\r 28HP", SaveAndQuit()},
      {"LevelEditScreen", Program::Level, {{"", {}, "quit", ""}, {"", {"Enter"}, "Command :", ""}},
       "123456789ABDEabde[]JjQq\x1b", SaveAndQuit({{"q", {}, "edit levels", "Command :"}})},
      {"LevelFieldEdit", Program::Level,
       {{"", {}, "quit", ""}, {"", {"Enter"}, "Command :", ""}, {"1", {"C-y"}, "", ""},
        {"Zq9", {}, "1] Description       :Zq9", ""}},
       "\r\x1b", SaveAndQuit({{"", {"Escape"}, "", "Zq9"}, {"q", {}, "edit levels", "Command :"}})},
      {"LevelJumpPrompt", Program::Level,
       {{"", {}, "quit", ""}, {"", {"Enter"}, "Command :", ""}, {"J", {}, "Jump to which level?", ""}}, "\r",
       SaveAndQuit({{"", {"Enter"}, "[  1/255]", "Jump to which level?"}, {"q", {}, "edit levels", "Command :"}})},
  };
  return screens;
}

// A board with the program's data file: three sample protocols, or the
// sample level table. The INI names every key, so no run rewrites it.
struct TermBoard {
  explicit TermBoard(Program p)
      : dat(board.DataDir() + (p == Program::Protocol ? "protocol.dat" : "levels.dat")) {
    if (p == Program::Protocol) {
      testing_support::WriteFile(dat, protofix::Join(protofix::Samples(3)));
    } else {
      leveledit::WriteSampleFile(dat);
    }
    data = testing_support::ReadFile(dat);
    ini = testing_support::ReadFile(board.Path("vantrel.ini"));
  }

  // The data file and the INI hold the bytes they had, and no temporary
  // INI file is left.
  void ExpectUntouched() const {
    EXPECT_EQ(testing_support::ReadFile(dat), data) << dat;
    EXPECT_EQ(testing_support::ReadFile(board.Path("vantrel.ini")), ini);
    EXPECT_FALSE(testing_support::Exists(board.Path("DOSINI$$.$$$")));
  }

  testing_support::TempBoard board;
  std::string dat;
  Bytes data;
  Bytes ini;
};

// Names for parameterised tests: the screen's name.
inline std::string ScreenName(int index) { return Screens()[static_cast<size_t>(index)].name; }

}  // namespace termscreens
