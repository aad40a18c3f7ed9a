// SPDX-License-Identifier: MIT
// vantrel-dat check of a text alone, without any data file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol-editor/program.h"
#include "support/cases.h"
#include "support/vantrel_dat_samples.h"

namespace {

using namespace datrun;

// ---- check -------------------------------------------------------------------

TEST(DatCheck, ATextIsCheckedAloneWithoutAnyDataFile) {
  TempBoard board(false);
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> flags;
    int status;
    std::string out, err;
  };
  const Case cases[] = {
      {"levels", "[[level]]\nnumber = 3\nmax_dls = 1\n\n[[level]]\nnumber = 4\n", {}, 0,
       "in.toml: 2 level records, no errors\n", ""},
      {"protocols", kProtocol + kProtocol + kProtocol, {}, 0, "in.toml: 3 protocol records, no errors\n", ""},
      {"protocols given as levels", kProtocol, {"--kind", "level"}, 1, "",
       "in.toml:1:3: unknown key 'protocol': this text is for levels.dat, which holds only [[level]] tables\n"
       "vantrel-dat: 1 error in in.toml\n"},
      {"every error", "[[level]]\nnumber = 300\n\n[[level]]\nnumber = 2\nmax_dl = 3\n", {}, 1, "",
       "in.toml:2:10: level number = 300 is out of range 1 to 255\n"
       "in.toml:6:1: level 2: unknown key 'max_dl' (did you mean 'max_dls'?)\n"
       "vantrel-dat: 2 errors in in.toml\n"},
      {"no TOML", "[[level]\n", {}, 1, "",
       "in.toml:1:9: missing ']'? a table's header ends with ]]\nvantrel-dat: 1 error in in.toml\n"},
      {"empty", "", {"--kind", "protocol"}, 1, "",
       "in.toml:1:1: no [[protocol]] table (an empty text is never imported)\nvantrel-dat: 1 error in in.toml\n"},
      {"no kind", "# only a comment\n", {}, 1, "",
       "vantrel-dat: in.toml holds neither [[protocol]] nor [[level]] tables alone; give --kind\n"},
  };
  testing_support::ForEachCase(cases, [&](const Case& c) {
    WriteText("in.toml", c.text);
    std::vector<std::string> args = {"check", "in.toml"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    Result r = Dat(args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  });
  EXPECT_EQ(Listing("."), "in.toml\n");  // nothing else read or made
}

}  // namespace
