// The check past the point where the run would stop: standard output is the
// run's up to its abort block and nothing after it, every further problem is
// one line on standard error, the last line counts problems and warnings,
// and the exit status is that of the first stop. A quiet check (-q) prints
// only its problems and warnings and their count, and nothing at all where
// it has none.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "driver/zazeduv.h"
#include "tests/board_builder.h"

namespace {

using namespace board;
using testing::HasSubstr;
using testing_support::makeFolders;

ChildResult runCheck(const std::string& folder) {
  return testing_support::runInChild([] { driver::ZAZEDUV(driver::RunMode::kCheck); }, folder);
}

ChildResult runQuietCheck(const std::string& folder) {
  return testing_support::runInChild(
      [] { driver::ZAZEDUV(driver::RunMode::kCheck, textfile::Verbosity::kQuiet); }, folder);
}

const std::string kSource = dosText({"GAME.ZIP       12,345  01-02-93  A small puzzle game"});

// Three conferences, three problems: directory 1 has no listing source (the
// run stops there), conference 1's DIR.LST is missing, and conference 2's
// one directory would write its DIR listing file over its own listing
// source. Directory 2 of conference 0 and conference 3 are sound.
void writeThreeProblemBoard(const ScratchFolder& f) {
  writeSettingsChain(f, cnamesFile({{"Main Board", "MAIN.LST"},
                                    {"Games", "GAMES.LST"},
                                    {"Tools", "TOOLS.LST"},
                                    {"Ham Radio", "HAM.LST"}}));
  writeFile(f.at("MAIN.LST"), dirListFile({{"FILES\\FILES.DIR", "FILES\\", "New files"},
                                           {"OTHER\\OTHER.DIR", "OTHER\\", "Other files"}}));
  makeFolders(f.at("FILES"));
  writeFile(f.at("OTHER/QVFILES.BBS"), kSource);
  writeFile(f.at("TOOLS.LST"), dirListFile({{"TOOLS\\QVFILES.BBS", "TOOLS\\", "Tools"}}));
  writeFile(f.at("TOOLS/QVFILES.BBS"), kSource);
  writeFile(f.at("HAM.LST"), dirListFile({{"HAM\\HAM.DIR", "HAM\\", "Ham radio"}}));
  writeFile(f.at("HAM/QVFILES.BBS"), kSource);
}

TEST(CheckGoesOn, EveryProblemOfTheBoardInOnePass) {
  ScratchFolder checked;
  writeThreeProblemBoard(checked);
  const FileMap before = snapshot(checked.path());
  const ChildResult check = runCheck(checked.path());

  EXPECT_EQ(check.console, conferenceLines(0, "Main Board") + directoryLine("New files") +
                               moduleFailure("ioqvf", kNotFound, "", "Error during open", false));
  EXPECT_EQ(check.exitStatus, kNotFound);
  EXPECT_EQ(check.errors,
            "zazeduv: listing source \"FILES\\QVFILES.BBS\" (record 1 of directory list "
            "\"MAIN.LST\"): not found at host path \"FILES/QVFILES.BBS\"; no entry "
            "\"QVFILES.BBS\" in any letter case in folder \"FILES\"\n"
            "zazeduv: directory list \"GAMES.LST\" (conference 1, line 64 of CNAMES): not "
            "found at host path \"GAMES.LST\"; no entry \"GAMES.LST\" in any letter case in "
            "folder \".\" (the run's folder)\n"
            "zazeduv: DIR listing file \"TOOLS\\QVFILES.BBS\" (record 1 of directory list "
            "\"TOOLS.LST\"): it is a file that the run is reading (host path "
            "\"TOOLS/QVFILES.BBS\")\n"
            "zazeduv: check: 3 problems, 0 warnings\n");
  EXPECT_TRUE(snapshot(checked.path()) == before) << "the check changed the board";

  // The run on the same board: the same console, the same exit status.
  ScratchFolder converted;
  writeThreeProblemBoard(converted);
  const ChildResult run = runProgram(converted.path());
  EXPECT_EQ(run.console, check.console);
  EXPECT_EQ(run.exitStatus, check.exitStatus);
}

// A problem of a DIR.LST record ends that DIR.LST; the check goes on with the
// next conference. A settings file it cannot read ends the check, with its
// count.
TEST(CheckGoesOn, ARecordWithoutItsSpaceEndsItsDirListAndABrokenCnamesEndsTheCheck) {
  ScratchFolder folder;
  writeSettingsChain(folder, cnamesFile({{"Main Board", "MAIN.LST"}, {"Games", "GAMES.LST"}}));
  writeFile(folder.at("MAIN.LST"), dirListFile({{std::string(30, 'X'), "FILES\\", "New files"},
                                                {"MISSING\\M.DIR", "MISSING\\", "Never read"}}));
  writeFile(folder.at("GAMES.LST"), dirListFile({{"GAMES\\G.DIR", "GAMES\\", "Games"}}));
  const ChildResult check = runCheck(folder.path());
  EXPECT_EQ(check.console,
            conferenceLines(0, "Main Board") +
                driverAbort("0230-SCAN-CNM error", "No space at end of LST directory definition"));
  EXPECT_EQ(check.exitStatus, 1);
  EXPECT_EQ(check.errors,
            "zazeduv: directory list \"MAIN.LST\" (conference 0, line 31 of CNAMES): record 1: "
            "its DIR listing file name fills all 30 of its characters with no space after it\n"
            "zazeduv: listing source \"GAMES\\QVFILES.BBS\" (record 1 of directory list "
            "\"GAMES.LST\"): not found at host path \"GAMES/QVFILES.BBS\"; no entry \"GAMES\" in "
            "any letter case in folder \".\" (the run's folder)\n"
            "zazeduv: check: 2 problems, 0 warnings\n");

  // CNAMES without the CR of its last line: the check stops at it, before
  // any conference, as the run does.
  std::string cnames = cnamesFile({{"Main Board", "MAIN.LST"}, {"Games", "GAMES.LST"}});
  cnames.resize(cnames.size() - 2);
  writeFile(folder.at("CNAMES"), cnames);
  const ChildResult broken = runCheck(folder.path());
  EXPECT_EQ(broken.console,
            moduleFailure("iocnm", kBadLastLine, "", "Error during CNAMES read", true));
  EXPECT_EQ(broken.exitStatus, kBadLastLine);
  EXPECT_EQ(broken.errors,
            "zazeduv: conference names \"CNAMES\": line 66 has no line end (CR LF): the file ends "
            "before the line's CR (host path \"CNAMES\")\n"
            "zazeduv: check: 1 problem, 0 warnings\n");
}

// Without a problem the check exits 0, or 3 where it warned, and says so.
TEST(CheckGoesOn, TheCountLineOfACleanAndOfAWarnedBoard) {
  ScratchFolder folder;
  writeSettingsChain(folder, cnamesFile({{"Main Board", "MAIN.LST"}}));
  writeFile(folder.at("MAIN.LST"), dirListFile({{"FILES\\FILES.DIR", "FILES\\", "New files"}}));
  writeFile(folder.at("FILES/QVFILES.BBS"), kSource);
  const ChildResult clean = runCheck(folder.path());
  EXPECT_EQ(clean.exitStatus, 0);
  EXPECT_EQ(clean.errors,
            "zazeduv: check: DIR listing file \"FILES\\FILES.DIR\" at host path "
            "\"FILES/FILES.DIR\": the run would create it (3 lines)\n"
            "zazeduv: check: 0 problems, 0 warnings\n");

  writeFile(folder.at("MAIN.LST"), dirListFile({{"FILES\\FILES.DIR", "FILES\\", "New files"},
                                                {"files\\files.dir", "FILES\\", "Again"}}));
  const ChildResult warned = runCheck(folder.path());
  EXPECT_EQ(warned.exitStatus, 3);
  const std::string last = "zazeduv: check: 0 problems, 1 warning\n";
  ASSERT_GE(warned.errors.size(), last.size());
  EXPECT_EQ(warned.errors.substr(warned.errors.size() - last.size()), last) << warned.errors;
}

}  // namespace

// -q on boards with neither problems nor warnings (but notes, and DIR listing
// files to create and to replace), with a warning, with problems the check
// goes on past, and with one it cannot go on past: standard output stays
// empty, and standard error holds only the problems, the warnings and the
// count line.
TEST(CheckGoesOn, AQuietCheckShowsOnlyProblemsAndWarnings) {
  struct Case {
    const char* name;
    void (*write)(const ScratchFolder&);
    std::string errors;
    int exitStatus;
  };
  const Case cases[] = {
      {"clean, with notes",
       [](const ScratchFolder& f) {
         writeSettingsChain(f, cnamesFile({{"Main Board", "MAIN.LST"}}));
         writeFile(f.at("MAIN.LST"), dirListFile({{"FILES\\FILES.DIR", "FILES\\", "New files"},
                                                  {"FILES\\OLD.DIR", "FILES\\", "Old files"}}));
         writeFile(f.at("FILES/QVFILES.BBS"), dosText({"GAME.ZIP       12,345  01-02-93",
                                                       "TOOL.EXE          10  01-02-93  A tool"}));
         writeFile(f.at("FILES/OLD.DIR"), dosText({"the old listing"}));
       },
       "", 0},
      {"a DIR listing file named twice",
       [](const ScratchFolder& f) {
         writeSettingsChain(f, cnamesFile({{"Main Board", "MAIN.LST"}}));
         writeFile(f.at("MAIN.LST"), dirListFile({{"FILES\\FILES.DIR", "FILES\\", "New files"},
                                                  {"files\\files.dir", "FILES\\", "Again"}}));
         writeFile(f.at("FILES/QVFILES.BBS"), kSource);
       },
       "zazeduv: check: warning: DIR listing file \"files\\files.dir\" is also the DIR listing "
       "file of directory 1, whose listing the run would replace\n"
       "zazeduv: check: 0 problems, 1 warning\n",
       3},
      {"three problems", writeThreeProblemBoard,
       "zazeduv: listing source \"FILES\\QVFILES.BBS\" (record 1 of directory list "
       "\"MAIN.LST\"): not found at host path \"FILES/QVFILES.BBS\"; no entry "
       "\"QVFILES.BBS\" in any letter case in folder \"FILES\"\n"
       "zazeduv: directory list \"GAMES.LST\" (conference 1, line 64 of CNAMES): not "
       "found at host path \"GAMES.LST\"; no entry \"GAMES.LST\" in any letter case in "
       "folder \".\" (the run's folder)\n"
       "zazeduv: DIR listing file \"TOOLS\\QVFILES.BBS\" (record 1 of directory list "
       "\"TOOLS.LST\"): it is a file that the run is reading (host path "
       "\"TOOLS/QVFILES.BBS\")\n"
       "zazeduv: check: 3 problems, 0 warnings\n",
       kNotFound},
      {"a CNAMES the check cannot go on past",
       [](const ScratchFolder& f) {
         std::string cnames = cnamesFile({{"Main Board", "MAIN.LST"}});
         cnames.resize(cnames.size() - 2);
         writeSettingsChain(f, cnames);
       },
       "zazeduv: conference names \"CNAMES\": line 33 has no line end (CR LF): the file ends "
       "before the line's CR (host path \"CNAMES\")\n"
       "zazeduv: check: 1 problem, 0 warnings\n",
       kBadLastLine},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    c.write(folder);
    const FileMap before = snapshot(folder.path());
    const ChildResult check = runQuietCheck(folder.path());
    EXPECT_EQ(check.console, "");
    EXPECT_EQ(check.errors, c.errors);
    EXPECT_EQ(check.exitStatus, c.exitStatus);
    EXPECT_TRUE(snapshot(folder.path()) == before) << "the check changed the board";
    // What -q leaves out: the console, the notes and the line of each DIR
    // listing file.
    const ChildResult usual = runCheck(folder.path());
    EXPECT_NE(usual.console, "");
    if (c.exitStatus == 0) {
      EXPECT_THAT(usual.errors, HasSubstr("zazeduv: check: note: "));
      EXPECT_THAT(usual.errors, HasSubstr(": the run would create it"));
      EXPECT_THAT(usual.errors, HasSubstr(": the run would replace it"));
    }
  }
}
