// SPDX-License-Identifier: MIT
// Messages that wrap instead of being cut: console::WriteMessage on the
// headless console.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/message.h"
#include "support/cases.h"
#include "support/protocol_fixture.h"

namespace {

TEST(ConsoleMessage, WrapsAtBlanksClearsBelowAndShowsControlBytesAsGlyphs) {
  const std::string path = "/srv/Board/" + std::string(60, 'd') + "/levels.dat";  // 82 characters, no blank
  struct Case {
    const char* what;
    int cols, y;
    std::string text;
    std::vector<std::string> rows;  // from row y on; the rest of the screen is blank
    int cursorX, cursorY;
  };
  const std::vector<Case> cases = {
      {"fits on its row", 80, 10, "levels.dat was not saved: Permission denied",
       {"levels.dat was not saved: Permission denied"}, 44, 10},
      {"broken at the last blank that fits", 20, 3, "one two three four five six",
       {"one two three four", "five six"}, 9, 4},
      {"a word longer than a row is broken where the row ends", 80, 10, path + " was not saved: No space left",
       {path.substr(0, 79), path.substr(79) + " was not saved: No space left"}, 33, 11},
      {"a word as wide as a row keeps the blank after it", 20, 1, std::string(19, 'x') + " y",
       {std::string(19, 'x'), " y"}, 3, 2},
      {"a blank just inside the row", 20, 1, std::string(18, 'x') + " yz", {std::string(18, 'x'), "yz"}, 3, 2},
      {"empty: only clears", 80, 10, "", {}, 1, 10},
      {"control bytes are cells, not cursor moves", 80, 5, std::string("a\r\nb\x1b[2Jc", 9),
       {std::string("a\r\nb\x1b[2Jc", 9)}, 10, 5},
  };
  testing_support::ForEachCase(cases, [&](const Case& c) {
    console::OpenHeadless(c.cols, 25);
    // Text left from before, above, on and below the message's rows.
    for (int y = 1; y <= 25; ++y) {
      console::GotoXY(1, y);
      console::Write(std::string(static_cast<size_t>(c.cols - 1), '#'));
    }
    console::WriteMessage(c.y, c.text);
    for (int y = 1; y <= 25; ++y) {
      std::string want = std::string(static_cast<size_t>(c.cols - 1), '#');
      if (y >= c.y) {
        size_t i = static_cast<size_t>(y - c.y);
        want = i < c.rows.size() ? c.rows[i] : "";
      }
      EXPECT_EQ(console::RowText(y), want) << "row " << y;
    }
    EXPECT_EQ(console::WhereX(), c.cursorX);
    EXPECT_EQ(console::WhereY(), c.cursorY);
  });
}

TEST(ConsoleMessage, OnTheLastRowScrollsTheScreenForItsFurtherRows) {
  console::OpenHeadless(20, 5);
  console::GotoXY(1, 1);
  console::Write("top");
  console::SetTextAttr(0x4F);
  console::WriteMessage(5, "first second third fourth");
  EXPECT_EQ(console::RowText(3), "");
  EXPECT_EQ(console::RowText(4), "first second third");
  EXPECT_EQ(console::RowText(5), "fourth");
  EXPECT_EQ(console::RowText(1), "");  // "top" scrolled away
  EXPECT_EQ(console::CellAt(1, 5).attr, 0x4F);
  EXPECT_EQ(console::CellAt(20, 4).attr, 0x4F);  // the rows are cleared in the message's attribute
}

// A write to protocol.dat that fails with a reason long enough to wrap.
ssize_t ShutdownWrite(int fd, const void* buf, size_t n, off_t at) {
  if (fd != protedit::E.F.fd) return ::pwrite(fd, buf, n, at);
  errno = ESHUTDOWN;
  return -1;
}

TEST(ConsoleMessage, ProtocolListShowsALongFailureWhole) {
  protofix::Board b(protofix::Join(protofix::Samples(3)));
  {
    shfile::SysRestore restore;
    shfile::Sys.pwrite = ShutdownWrite;
    EXPECT_EQ(protofix::RunKeys("i1\r"), protofix::kKeysUsedUp);  // back at the list, waiting for a key
  }
  const std::string line = "insert failed: cannot write record 4: Cannot send after transport endpoint shutdown";
  ASSERT_GT(line.size(), 80u);
  EXPECT_EQ(console::RowText(5), "3:Proto 3");
  EXPECT_EQ(console::RowText(6), line.substr(0, line.rfind(' ')));
  EXPECT_EQ(console::RowText(7), "shutdown");
  EXPECT_EQ(console::WhereX(), 1);  // the next prompt goes under the message
  EXPECT_EQ(console::WhereY(), 8);
}

}  // namespace
