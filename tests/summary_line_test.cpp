// The summary line of --summary where no terminal watches (standard error a
// pipe): what a run did and a check would do, counted; the time it took,
// from the steady clock; none after a run that stops, with -q, or on
// standard output. The line on a terminal is tested with the progress line.
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <regex>
#include <string>

#include "driver/zazeduv.h"
#include "tests/board_builder.h"
#include "textfile/host.h"

namespace {

using namespace board;
using testing_support::makeFolders;
using textfile::Verbosity;

ChildResult runBoard(const std::string& folder, driver::RunMode mode, Verbosity verbosity) {
  return testing_support::runInChild([mode, verbosity] { driver::ZAZEDUV(mode, verbosity); },
                                     folder);
}

// The time at the end of a summary line, which no test can know, as " T s".
std::string withoutTime(const std::string& errors) {
  static const std::regex time(", [0-9]+\\.[0-9] s\n");
  return std::regex_replace(errors, time, ", T s\n");
}

const std::vector<std::string> kGames = {"GAME.ZIP       12,345  01-02-93  A small puzzle game"};
const std::vector<std::string> kTools = {"TOOL.ZIP          100  01-02-93  A tool"};

// A listing source of 50 entries and the DIR listing file the run makes of
// it: a heading of 63 bytes and a rule of 79, 48 entry lines of 80 bytes
// (a description of 45 characters) and 2 of 57 (22): 4,096 bytes, a block.
struct BlockListing {
  std::string source;
  std::string listing;
};
BlockListing blockListing() {
  std::vector<std::string> sourceLines;
  std::vector<std::string> lines;
  for (int i = 0; i < 50; ++i) {
    const std::string name = std::string("F").append(std::to_string(10 + i)).append(".ZIP");
    const std::string description = std::string(i < 48 ? 45 : 22, static_cast<char>('a' + i % 26));
    sourceLines.push_back(padded(name, 13) + "     100  01-02-93  " + description);
    lines.push_back(entryLine(name, "100", "01-02-93", description));
  }
  return {dosText(sourceLines), dirListing(lines)};
}

// Two conferences with a blank one between them (which is no conference the
// run goes through), four directories: FILES's A.DIR holds what the run
// writes (unchanged), B.DIR something else (changed), C.DIR is new; GAMES's
// D.DIR holds what the run writes, one block, followed by a hole up to
// 1 TiB: changed, though every byte the run writes is the same and the
// first read of the old file ends with them.
void writeFourListingBoard(const ScratchFolder& f) {
  writeSettingsChain(f, cnamesFile({{"Main Board", "MAIN.LST"}, {"", ""}, {"Games", "GAMES.LST"}}));
  writeFile(f.at("MAIN.LST"), dirListFile({{"FILES\\A.DIR", "FILES\\", "Same"},
                                           {"FILES\\B.DIR", "FILES\\", "Changed"},
                                           {"FILES\\C.DIR", "FILES\\", "New"}}));
  writeFile(f.at("GAMES.LST"), dirListFile({{"GAMES\\D.DIR", "GAMES\\", "Grown"}}));
  writeFile(f.at("FILES/QVFILES.BBS"), dosText(kTools));
  const BlockListing block = blockListing();
  ASSERT_EQ(block.listing.size(), 4096u);
  writeFile(f.at("GAMES/QVFILES.BBS"), block.source);
  writeFile(f.at("FILES/A.DIR"), dirListing({entryLine("TOOL.ZIP", "100", "01-02-93", "A tool")}));
  writeFile(f.at("FILES/B.DIR"), dirListing({entryLine("TOOL.ZIP", "101", "01-02-93", "A tool")}));
  writeFile(f.at("GAMES/D.DIR"), block.listing);
  ASSERT_EQ(::truncate(f.at("GAMES/D.DIR").c_str(), off_t{1} << 40), 0);
}

TEST(SummaryLine, CountsWhatTheRunDidAndTheCheckWouldDo) {
  struct Case {
    const char* name;
    driver::RunMode mode;
    std::string errors;
  };
  const Case cases[] = {
      {"run", driver::RunMode::kConvert,
       "zazeduv: 2 conferences, 4 directories: 3 DIR listing files replaced (2 changed), 1 "
       "created, T s\n"},
      {"check", driver::RunMode::kCheck,
       "zazeduv: check: 2 conferences, 4 directories: would replace 3 DIR listing files (2 "
       "changed), would create 1, T s\n"
       "zazeduv: check: 0 problems, 0 warnings\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    writeFourListingBoard(folder);
    const ChildResult run = runBoard(folder.path(), c.mode, Verbosity::kSummary);
    EXPECT_EQ(run.exitStatus, 0) << run.errors;
    EXPECT_EQ(run.console.find("zazeduv"), std::string::npos) << run.console;
    std::string errors = withoutTime(run.errors);
    if (c.mode == driver::RunMode::kCheck) {
      // Only the summary and the count line are pinned here.
      const std::size_t from = errors.find("zazeduv: check: 2 conferences");
      ASSERT_NE(from, std::string::npos) << errors;
      errors.erase(0, from);
    }
    EXPECT_EQ(errors, c.errors);
    if (c.mode == driver::RunMode::kConvert) {
      EXPECT_EQ(readFile(folder.at("GAMES/D.DIR")), blockListing().listing);
    }
  }
}

// One of each: no "s" and no "(N changed)" behind a count of no replaced
// file.
TEST(SummaryLine, OneConferenceOneDirectoryNoneReplaced) {
  ScratchFolder folder;
  writeOneDirectoryBoard(folder, dosText(kGames));
  const ChildResult run = runBoard(folder.path(), driver::RunMode::kConvert, Verbosity::kSummary);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(withoutTime(run.errors),
            "zazeduv: 1 conference, 1 directory: 0 DIR listing files replaced, 1 created, T s\n");
  const ChildResult again = runBoard(folder.path(), driver::RunMode::kCheck, Verbosity::kSummary);
  EXPECT_EQ(again.exitStatus, 0);
  EXPECT_NE(withoutTime(again.errors)
                .find("zazeduv: check: 1 conference, 1 directory: would replace 1 DIR listing "
                      "file (0 changed), would create 0, T s\n"
                      "zazeduv: check: 0 problems, 0 warnings\n"),
            std::string::npos)
      << again.errors;
}

// A run that stops prints its stop line and no summary; a check that goes
// on past the stop counts the conferences and directories it went through,
// and the DIR listing files the run would have put in place before it
// stopped: none here, as the run stops at the first directory. -q wins over
// --summary.
TEST(SummaryLine, NoneAfterAStoppedRunNorWithQuiet) {
  ScratchFolder folder;
  writeFourListingBoard(folder);
  std::remove(folder.at("FILES/QVFILES.BBS").c_str());
  const ChildResult run = runBoard(folder.path(), driver::RunMode::kConvert, Verbosity::kSummary);
  EXPECT_EQ(run.exitStatus, kNotFound);
  EXPECT_EQ(run.errors.find(" conferences, "), std::string::npos) << run.errors;
  EXPECT_NE(run.errors.find("zazeduv: stopped with no DIR listing file replaced or created\n"),
            std::string::npos)
      << run.errors;

  const ChildResult check = runBoard(folder.path(), driver::RunMode::kCheck, Verbosity::kSummary);
  EXPECT_EQ(check.exitStatus, kNotFound);
  const std::string last =
      "zazeduv: check: 2 conferences, 4 directories: would replace 0 DIR listing files, would "
      "create 0, T s\n"
      "zazeduv: check: 3 problems, 0 warnings\n";
  const std::string errors = withoutTime(check.errors);
  ASSERT_GE(errors.size(), last.size()) << errors;
  EXPECT_EQ(errors.substr(errors.size() - last.size()), last) << errors;

  writeFile(folder.at("FILES/QVFILES.BBS"), dosText(kTools));
  const ChildResult quiet = runBoard(folder.path(), driver::RunMode::kConvert, Verbosity::kQuiet);
  EXPECT_EQ(quiet.exitStatus, 0);
  EXPECT_EQ(quiet.errors, "");
}

// The steady clock, as a test sets it: the first read is the run's start,
// every later one its end, elapsed nanoseconds after; a read fails where
// the test says so.
struct FakeClock {
  std::int64_t elapsed;
  bool failAtStart;
  bool failAtEnd;
  int reads;
};
FakeClock fakeClock;

int fakeClockGettime(clockid_t clock, struct timespec* now) {
  if (clock != CLOCK_MONOTONIC) return ::clock_gettime(clock, now);
  const bool start = fakeClock.reads++ == 0;
  if (start ? fakeClock.failAtStart : fakeClock.failAtEnd) {
    errno = EINVAL;
    return -1;
  }
  constexpr std::int64_t kStart = 500 * 1000000000LL + 999999999;  // 500.999999999 s
  const std::int64_t at = start ? kStart : kStart + fakeClock.elapsed;
  now->tv_sec = static_cast<time_t>(at / 1000000000);
  now->tv_nsec = static_cast<long>(at % 1000000000);
  return 0;
}

// The time in tenths of a second, rounded half up; nothing where the clock
// cannot be read.
TEST(SummaryLine, TheTimeTakenInTenthsOfASecond) {
  struct Case {
    std::int64_t elapsed;
    bool failAtStart;
    bool failAtEnd;
    std::string shown;
  };
  const Case cases[] = {
      {0, false, false, ", 0.0 s"},
      {49999999, false, false, ", 0.0 s"},
      {50000000, false, false, ", 0.1 s"},
      {1250000000, false, false, ", 1.3 s"},
      {61960000000, false, false, ", 62.0 s"},
      {3600 * 1000000000LL + 1, false, false, ", 3600.0 s"},
      {1250000000, true, false, ""},
      {1250000000, false, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.elapsed);
    ScratchFolder folder;
    writeOneDirectoryBoard(folder, dosText(kGames));
    const ChildResult run = testing_support::runInChild(
        [c] {
          fakeClock = FakeClock{c.elapsed, c.failAtStart, c.failAtEnd, 0};
          textfile::hostCalls.clock_gettime = fakeClockGettime;
          driver::ZAZEDUV(driver::RunMode::kConvert, Verbosity::kSummary);
        },
        folder.path());
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.errors,
              "zazeduv: 1 conference, 1 directory: 0 DIR listing files replaced, 1 "
              "created" +
                  c.shown + "\n");
  }
}

}  // namespace
