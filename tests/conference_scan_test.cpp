// End-to-end runs of the conference scan: the "Processing conf #" lines,
// passes of 500 conferences over CNAMES, blank groups, groups that the end
// of CNAMES cuts short, and the highest conference number.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "driver/zazeduv.h"
#include "tests/board_builder.h"

namespace {

using namespace board;

// Runs a board whose CNAMES holds the given bytes and whose conferences all
// name EMPTY.LST, a DIR.LST without records; returns the run. Checks that no
// file was written.
ChildResult runConferences(const std::string& cnames) {
  ScratchFolder folder;
  writeSettingsChain(folder, cnames);
  writeFile(folder.at("EMPTY.LST"), "");
  FileMap before = snapshot(folder.path());
  ChildResult run = runProgram(folder.path());
  expectFiles(folder.path(), before, {});
  return run;
}

// Every conference gets the separator line and a 103-character line: the
// number in five digits, the name field at its full 78 characters (cut from
// a longer line, padded from a shorter or blank one). A DIR.LST without
// records adds nothing for its conference.
TEST(ConferenceScan, AnnouncesEachConferenceWithNumberAndFullNameField) {
  const std::string name80 =
      "Conference with a name of eighty characters, longer than the name field: ENDXYZZ";
  ASSERT_EQ(name80.size(), 80u);
  ChildResult run = runConferences(
      cnamesFile({{name80, "EMPTY.LST"}, {"Main Board", "EMPTY.LST"}, {"", "EMPTY.LST"}}));
  EXPECT_EQ(run.exitStatus, 0);
  const std::string first = "Processing conf #00000 - " + name80.substr(0, 78) + "\n";
  ASSERT_EQ(first.size(), 104u);
  EXPECT_EQ(run.console, kSeparatorLine + first + conferenceLines(1, "Main Board") +
                             conferenceLines(2, "") + kEndLine);
}

TEST(ConferenceScan, EmptyCnamesPrintsOnlyTheEndLine) {
  ChildResult run = runConferences("");
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.console, kEndLine);
}

// Passes of 500: a full first pass does not end the run, the next pass
// starts behind it and numbers on from 500. A blank group (lines 1 and 31
// blank) is passed over without a line, in a full pass as in the last, and
// the conferences behind it keep their own numbers.
TEST(ConferenceScan, PassesOf500NumberOnAndPassOverBlankGroups) {
  struct Case {
    unsigned conferences;
    std::set<unsigned> blank;
  };
  const Case cases[] = {{500, {}}, {501, {}}, {502, {10, 500}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.conferences);
    std::vector<Conference> conferences;
    std::string expected;
    for (unsigned n = 0; n < c.conferences; ++n) {
      if (c.blank.count(n) != 0) {
        conferences.push_back({"", ""});
        continue;
      }
      const std::string name = "Conference number " + std::to_string(n);
      conferences.push_back({name, "EMPTY.LST"});
      expected += conferenceLines(n, name);
    }
    ChildResult run = runConferences(cnamesFile(conferences));
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.console, expected + kEndLine);
  }
}

// CNAMES may end inside a group. A last group that holds its line 31 is a
// whole conference; one that ends before line 31, like a group whose line 31
// is blank, is announced and then names no DIR.LST (length 0), which stops
// the run in the directory list reader.
TEST(ConferenceScan, GroupsCutShortOrWithoutDirListLocation) {
  struct Case {
    const char* name;
    std::string cnames;
    std::string console;
    int exitStatus;
  };
  auto groupLines = [](const Conference& conference, int lines) {
    return dosText(cnamesGroup(conference, lines));
  };
  const std::string first = groupLines({"First", "EMPTY.LST"}, 33);
  const std::string lostDirList = moduleFailure("iolst", kNotFound, "", "Error during open", false);
  const Case cases[] = {
      {"last group of 31 lines", first + groupLines({"Last", "EMPTY.LST"}, 31),
       conferenceLines(0, "First") + conferenceLines(1, "Last") + kEndLine, 0},
      {"last group of 30 lines", first + groupLines({"Last", "EMPTY.LST"}, 30),
       conferenceLines(0, "First") + conferenceLines(1, "Last") + lostDirList, kNotFound},
      {"blank line 31",
       first + groupLines({"No list", ""}, 33) + groupLines({"Never reached", "EMPTY.LST"}, 33),
       conferenceLines(0, "First") + conferenceLines(1, "No list") + lostDirList, kNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChildResult run = runConferences(c.cnames);
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    EXPECT_EQ(run.console, c.console);
  }
}

// Conference numbers never wrap. CNAMES's conferences are numbered from
// 65,035 on (the driver's test seam), as if 65,035 groups stood before them:
// 65,035 to 65,535 name conferences with an empty DIR.LST, the last of them
// the first of the second pass, and from 65,536 on every group is blank up
// to the first that names one again. The run announces conferences 65,035
// to 65,535 and passes the blank groups over. A group that names a
// conference past the highest number stops it with the abort block of the
// conference scan and exit status 1; where there is none, the run ends
// normally.
TEST(ConferenceScan, PastTheHighestNumberStopsTheRunEvenBehindBlankGroups) {
  constexpr std::uint32_t kFirst = 65035;
  constexpr std::uint32_t kEnd = 66100;  // the number the last group would have, plus one
  constexpr std::uint32_t kHighest = 65535;
  struct Case {
    const char* name;
    std::uint32_t firstAfterBlanks;  // the first number past the highest that a group names
    int exitStatus;
    std::string end;
  };
  const Case cases[] = {
      {"a conference behind 464 blank groups", 66000, 1,
       driverAbort("0040-PROCESS error", "Too many conferences in CNAMES")},
      {"only blank groups past the highest number", kEnd, 0, kEndLine},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    std::string cnames;
    std::string console;
    for (std::uint32_t n = kFirst; n < kEnd; ++n) {
      const bool blank = n > kHighest && n < c.firstAfterBlanks;
      const std::string name = blank ? "" : "Conference " + std::to_string(n);
      for (const std::string& line : cnamesGroup({name, blank ? "" : "EMPTY.LST"})) {
        cnames += line + "\r\n";
      }
      if (n <= kHighest) console += conferenceLines(n, name);
    }
    console += c.end;
    writeSettingsChain(folder.path(), cnames);
    writeFile(folder.at("EMPTY.LST"), "");
    const FileMap before = snapshot(folder.path());

    ChildResult run = testing_support::runInChild(
        [] {
          driver::setFirstConferenceNumberForTest(kFirst);
          driver::ZAZEDUV();
        },
        folder.path());
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    EXPECT_EQ(run.console.size(), console.size());
    if (run.console != console) {
      const auto differ =
          std::mismatch(console.begin(), console.end(), run.console.begin(), run.console.end());
      const std::size_t at = static_cast<std::size_t>(differ.first - console.begin());
      ADD_FAILURE() << "the console differs from byte " << at << ": expected\n"
                    << console.substr(at > 200 ? at - 200 : 0, 400) << "\nbut got\n"
                    << run.console.substr(at > 200 ? at - 200 : 0, 400);
    }
    expectFiles(folder.path(), before, {});
  }
}

}  // namespace
