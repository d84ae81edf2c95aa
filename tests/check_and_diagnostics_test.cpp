// The sysop's side of a run: the line on standard error after an abort
// block (which file, where its name led, why), and the dry run, which reads
// the board as a run does, says what the run would do to each DIR listing
// file, warns of hazards and changes nothing.
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "driver/zazeduv.h"
#include "tests/board_builder.h"

namespace {

using namespace board;
using testing_support::ChildResult;
using testing_support::makeFolders;

ChildResult runCheck(const std::string& folder) {
  return testing_support::runInChild([] { driver::ZAZEDUV(driver::RunMode::kCheck); }, folder);
}

// ---------------------------------------------------------------------------
// The line after an abort block.

struct DiagnosticCase {
  const char* name;
  std::function<void(const ScratchFolder&)> writeBoard;
  int exitStatus;
  std::string errors;  // all of standard error
};

const std::string kSource = dosText({"GAME.ZIP       12,345  01-02-93  A small puzzle game"});
// The stopped run's last line where it had not put a DIR listing file in place.
const std::string kNoneInPlace = "zazeduv: stopped with no DIR listing file replaced or created\n";
const std::string kRecord1 = " (record 1 of directory list \"MAIN.LST\")";

std::vector<DiagnosticCase> diagnosticCases() {
  return {
      {"MissingFileNamesTheFolderWhereTheNameStopped",
       [](const ScratchFolder& f) {
         writeFile(f.at("zazeduv.cnf"), settingsFile("PCBOARD.DAT"));
         writeFile(f.at("PCBOARD.DAT"), settingsFile("C:\\PCB\\CNAMES"));
         makeFolders(f.at("C/pcb"));
       },
       13,
       "zazeduv: conference names \"C:\\PCB\\CNAMES\": not found at host path \"C/pcb/CNAMES\"; "
       "no entry \"CNAMES\" in any letter case in folder \"C/pcb\"\n" +
           kNoneInPlace},
      {"MissingDriveFolder",
       [](const ScratchFolder& f) {
         writeFile(f.at("zazeduv.cnf"), settingsFile("D:\\PCBOARD.DAT"));
       },
       13,
       "zazeduv: settings file \"D:\\PCBOARD.DAT\": not found at host path \"D/PCBOARD.DAT\"; "
       "no entry \"D\" in any letter case in folder \".\" (the run's folder)\n" +
           kNoneInPlace},
      {"LocationLongerThanItsField",
       [](const ScratchFolder& f) {
         writeFile(f.at("zazeduv.cnf"), settingsFile("PCBOARD.DAT"));
         writeFile(f.at("PCBOARD.DAT"), settingsFile("C:\\A_VERY_LONG_FOLDER\\NAME\\CNAMES"));
       },
       13,
       "zazeduv: conference names \"C:\\A_VERY_LONG_FOLDER\\NAME\\CNA\": the name's length 33 is "
       "over its field's width of 30 characters\n" +
           kNoneInPlace},
      {"LineWithoutItsLineEndGivesItsNumber",
       [](const ScratchFolder& f) {
         writeOneDirectoryBoard(f, kSource + "SECOND.ZIP      1  01-02-93  no CR");
       },
       18,
       "zazeduv: listing source \"FILES\\QVFILES.BBS\"" + kRecord1 +
           ": line 2 has no line end (CR LF): the file ends before the line's CR (host path "
           "\"FILES/QVFILES.BBS\")\n" +
           kNoneInPlace},
      {"RefusedDirListingFileSaysWhy",
       [](const ScratchFolder& f) {
         writeSettingsChain(f, cnamesFile({{"Main Board", "MAIN.LST"}}));
         writeFile(f.at("MAIN.LST"),
                   dirListFile({{"files\\qvfiles.bbs", "FILES\\", "Its own source"}}));
         writeFile(f.at("FILES/QVFILES.BBS"), kSource);
       },
       37,
       "zazeduv: DIR listing file \"files\\qvfiles.bbs\"" + kRecord1 +
           ": it is a file that the run is reading (host path \"FILES/QVFILES.BBS\")\n" +
           kNoneInPlace},
      // A name planted by another user cannot drive the sysop's terminal.
      {"ControlBytesInANameAreEscaped",
       [](const ScratchFolder& f) {
         writeSettingsChain(f, cnamesFile({{"Main Board", "MAIN.LST"}}));
         writeFile(f.at("MAIN.LST"),
                   dirListFile({{"NO\x1b]2;x\x07\\D\xe9", "FILES\\", "Planted name"}}));
         writeFile(f.at("FILES/QVFILES.BBS"), kSource);
       },
       13,
       "zazeduv: DIR listing file \"NO\\x1B]2;x\\x07\\D\\xE9\"" + kRecord1 +
           ": not found at host path \"NO\\x1B]2;x\\x07/D\\xE9\"; no entry \"NO\\x1B]2;x\\x07\" in "
           "any letter case in folder \".\" (the run's folder)\n" +
           kNoneInPlace},
      {"DriverAbortNamesTheSettingsFile",
       [](const ScratchFolder& f) {
         writeFile(f.at("zazeduv.cnf"), settingsFile("PCBOARD.DAT", 30));
       },
       1,
       "zazeduv: settings file \"zazeduv.cnf\": it ends before line 31, which locates "
       "PCBOARD.DAT\n" +
           kNoneInPlace},
  };
}

// A failing case shows its name, not the bytes of its struct.
void PrintTo(const DiagnosticCase& c, std::ostream* out) {
  *out << c.name;
}

class Diagnostic : public ::testing::TestWithParam<DiagnosticCase> {};

TEST_P(Diagnostic, OneLineOnStandardErrorAfterTheBlock) {
  const DiagnosticCase& c = GetParam();
  ScratchFolder folder;
  c.writeBoard(folder);
  const FileMap before = snapshot(folder.path());
  const ChildResult run = runProgram(folder.path());
  EXPECT_EQ(run.exitStatus, c.exitStatus);
  EXPECT_EQ(run.errors, c.errors);
  // Standard output still ends with the abort block's line of one space.
  ASSERT_GE(run.console.size(), 2u);
  EXPECT_EQ(run.console.substr(run.console.size() - 2), " \n");
  EXPECT_TRUE(snapshot(folder.path()) == before);
}

INSTANTIATE_TEST_SUITE_P(AfterAbort, Diagnostic, ::testing::ValuesIn(diagnosticCases()),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// ---------------------------------------------------------------------------
// The dry run.

// A board of two directories; the second one's DIR listing file is given.
void writeTwoDirectoryBoard(const ScratchFolder& f, const std::string& secondDirFile) {
  writeSettingsChain(f, cnamesFile({{"Main Board", "MAIN.LST"}}));
  writeFile(f.at("MAIN.LST"), dirListFile({{"FILES\\GAMES.DIR", "FILES\\", "Games"},
                                           {secondDirFile, "OTHER\\", "Other files"}}));
  writeFile(f.at("FILES/QVFILES.BBS"), kSource);
  writeFile(f.at("OTHER/QVFILES.BBS"), dosText({"OTHER.ZIP         100  01-02-93  Another file"}));
}

// The check's console and exit status are the run's, on the same board.
TEST(Check, SameConsoleAndExitStatusAsTheRunAndNothingChanges) {
  const std::vector<std::pair<const char*, std::function<void(const ScratchFolder&)>>> boards = {
      {"example board",
       [](const ScratchFolder& f) {
         std::filesystem::copy(std::string(ZAZEDUV_SOURCE_DIR) + "/examples/board", f.path(),
                               std::filesystem::copy_options::recursive);
       }},
      {"source without its last CR",
       [](const ScratchFolder& f) { writeOneDirectoryBoard(f, kSource + "no CR"); }},
      {"missing listing source",
       [](const ScratchFolder& f) {
         writeTwoDirectoryBoard(f, "OTHER\\OTHER.DIR");
         std::filesystem::remove(f.at("OTHER/QVFILES.BBS"));
       }},
      {"DIR listing file that is its own source",
       [](const ScratchFolder& f) { writeTwoDirectoryBoard(f, "OTHER\\QVFILES.BBS"); }},
      {"DIR listing file in a missing folder",
       [](const ScratchFolder& f) { writeTwoDirectoryBoard(f, "NOWHERE\\OTHER.DIR"); }},
  };
  for (const auto& [name, writeBoard] : boards) {
    SCOPED_TRACE(name);
    ScratchFolder checked;
    ScratchFolder converted;
    writeBoard(checked);
    writeBoard(converted);
    const FileMap before = snapshot(checked.path());
    const ChildResult check = runCheck(checked.path());
    const ChildResult run = runProgram(converted.path());
    EXPECT_EQ(check.console, run.console);
    EXPECT_EQ(check.exitStatus, run.exitStatus);
    EXPECT_TRUE(snapshot(checked.path()) == before) << "the check changed the board";
  }
}

TEST(Check, SaysWhatTheRunWouldDoToEachDirListingFile) {
  ScratchFolder folder;
  writeTwoDirectoryBoard(folder, "OTHER\\OTHER.DIR");
  writeFile(folder.at("FILES/GAMES.DIR"), "old listing\r\n");
  const ChildResult check = runCheck(folder.path());
  EXPECT_EQ(check.exitStatus, 0);
  EXPECT_EQ(check.errors,
            "zazeduv: check: DIR listing file \"FILES\\GAMES.DIR\" at host path "
            "\"FILES/GAMES.DIR\": the run would replace it: 1 line now, 3 after, first "
            "difference at line 1\n"
            "zazeduv: check: DIR listing file \"OTHER\\OTHER.DIR\" at host path "
            "\"OTHER/OTHER.DIR\": the run would create it (3 lines)\n"
            "zazeduv: check: 0 problems, 0 warnings\n");
  EXPECT_EQ(readFile(folder.at("FILES/GAMES.DIR")), "old listing\r\n");
  EXPECT_FALSE(testing_support::fileExists(folder.at("OTHER/OTHER.DIR")));
}

// Hazards that would not stop the run are warned of; the check goes on and
// exits with 3, so that `zazeduv --check && zazeduv` runs only on a clean
// board.
TEST(Check, WarnsOfHazardsAndExitsWithThree) {
  struct Case {
    const char* name;
    std::string secondDirFile;
    std::string warning;
  };
  // A DIR listing file that is a file the run reads is no longer a warning
  // but a refusal, which the check foresees (inputs_kept_test.cpp).
  const std::vector<Case> cases = {
      {"an earlier directory's DIR listing file", "files\\games.dir",
       "zazeduv: check: warning: DIR listing file \"files\\games.dir\" is also the DIR listing "
       "file of directory 1, whose listing the run would replace\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    writeTwoDirectoryBoard(folder, c.secondDirFile);
    const FileMap before = snapshot(folder.path());
    const ChildResult check = runCheck(folder.path());
    EXPECT_EQ(check.exitStatus, 3);
    EXPECT_NE(check.errors.find(c.warning), std::string::npos) << check.errors;
    EXPECT_EQ(check.console, conferenceLines(0, "Main Board") + directoryLine("Games") +
                                 directoryLine("Other files") + kEndLine);
    EXPECT_TRUE(snapshot(folder.path()) == before);
  }
}

TEST(Check, WarnsOfANameThatClimbsAboveTheRunsFolder) {
  ScratchFolder outer;
  const std::string board = outer.at("board");
  makeFolders(board);
  writeFile(board + "/zazeduv.cnf", settingsFile("PCBOARD.DAT"));
  writeFile(board + "/PCBOARD.DAT", settingsFile("CNAMES"));
  writeFile(board + "/CNAMES", cnamesFile({{"Main Board", "MAIN.LST"}}));
  writeFile(board + "/MAIN.LST", dirListFile({{"..\\GAMES.DIR", "FILES\\", "Games"}}));
  writeFile(board + "/FILES/QVFILES.BBS", kSource);
  const ChildResult check = runCheck(board);
  EXPECT_EQ(check.exitStatus, 3);
  EXPECT_NE(check.errors.find("zazeduv: check: warning: DIR listing file \"..\\GAMES.DIR\" "
                              "climbs above the run's folder with \"..\" (host path "
                              "\"../GAMES.DIR\")\n"),
            std::string::npos)
      << check.errors;
  EXPECT_FALSE(testing_support::fileExists(outer.at("GAMES.DIR")));
}

}  // namespace
