// End-to-end runs of the whole sequence: the settings chain zazeduv.cnf ->
// PCBOARD.DAT -> CNAMES -> DIR.LST -> QVFILES.BBS, the console report of a
// run that goes through, the driver's own aborts and the module aborts that
// stop a run, with their exit statuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/board_builder.h"

namespace {

using namespace board;

// A board of several conferences named with drive letters and with letter
// case that differs from the files on disk: every directory is converted,
// the old DIR listing file is replaced, a missing one is created, and only
// DIR listing files are written.
TEST(RunSequence, NormalRunConvertsEveryDirectoryAndEndsWithStatusZero) {
  ScratchFolder folder;
  // Line 31 carries a remark behind the location; lines 32 to 40 name other
  // files and are never read.
  writeFile(folder.at("zazeduv.cnf"),
            settingsFile("C:\\PCB\\PCBOARD.DAT   main settings of the board", 40));
  writeFile(folder.at("c/pcb/pcboard.dat"), settingsFile("C:\\PCB\\CNAMES"));
  writeFile(folder.at("c/pcb/Cnames"),
            cnamesFile({{"Main Board", "C:\\PCB\\MAIN\\DIR.LST"},
                        {"Games Conference", "C:\\PCB\\GAMES\\DIR.LST"}}));
  writeFile(folder.at("c/pcb/main/dir.lst"),
            dirListFile({{"C:\\PCB\\MAIN\\UPLOADS", "C:\\FILES\\UPLOADS\\", "New uploads"},
                         {"C:\\PCB\\MAIN\\UTILS", "C:\\FILES\\UTILS\\", "Utilities"}}));
  const std::string arcade = "Arcade, puzzle and adventure games.";
  ASSERT_EQ(arcade.size(), 35u);
  writeFile(folder.at("c/pcb/games/DIR.LST"), dirListFile({{"GAMES.DIR", "GAMEFILES\\", arcade}}));

  writeFile(folder.at("c/files/uploads/QVFILES.BBS"),
            dosText({"NEWGAME.ZIP    45,000  03-04-93  A new game" + kSep + "uploaded by the sysop",
                     "    Shareware, register for the full version"}));
  writeFile(folder.at("c/pcb/main/UPLOADS"), dosText({"an old listing", "of the uploads"}));
  writeFile(folder.at("c/files/utils/qvfiles.bbs"),
            dosText({"       Utilities of all kinds", "",
                     "ZIPFIX.ZIP      1,234  05-06-93  Mends broken archives"}));
  writeFile(folder.at("GAMEFILES/QVFILES.BBS"), "");

  FileMap before = snapshot(folder.path());
  ChildResult run = runProgram(folder.path());

  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.console, conferenceLines(0, "Main Board") + directoryLine("New uploads") +
                             directoryLine("Utilities") + conferenceLines(1, "Games Conference") +
                             directoryLine(arcade) + kNoInputLine + kEndLine);
  expectFiles(
      folder.path(), before,
      {{"c/pcb/main/UPLOADS",
        dirListing({"NEWGAME.ZIP     45000  03-04-93  A new game",
                    continuationLine("uploaded by the sysop"),
                    continuationLine("    Shareware, register for the full version")})},
       {"c/pcb/main/UTILS", dirListing({"ZIPFIX.ZIP       1234  05-06-93  Mends broken archives"})},
       {"GAMES.DIR", dirListing({})}});
}

// The board every abort case starts from: one conference, one directory
// FILES\ with a listing source and an old DIR listing file.
void writeStandardBoard(const ScratchFolder& folder) {
  writeSettingsChain(folder, cnamesFile({{"Main Board", "MAIN.LST"}}));
  writeFile(folder.at("MAIN.LST"),
            dirListFile({{"FILES\\GAMES.DIR", "FILES\\", "Games of all kinds"}}));
  writeFile(folder.at("FILES/QVFILES.BBS"),
            dosText({"GAME.ZIP       12,345  01-02-93  A small puzzle game"}));
  writeFile(folder.at("FILES/GAMES.DIR"), dosText({"the old listing, left as it was"}));
}

struct AbortCase {
  const char* name;
  std::function<void(const ScratchFolder&)> change;  // what differs from the standard board
  std::string console;
  int exitStatus;
};

// Every abort stops the run before any DIR listing file is touched: each
// case checks the whole console, the exit status and that no file changed.
void expectAborts(const std::vector<AbortCase>& cases) {
  for (const AbortCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    writeStandardBoard(folder);
    c.change(folder);
    FileMap before = snapshot(folder.path());
    ChildResult run = runProgram(folder.path());
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    EXPECT_EQ(run.console, c.console);
    expectFiles(folder.path(), before, {});
  }
}

// A driver abort exits with 1, whatever the latest module call returned.
TEST(RunSequence, LocationIntakeAbortsPrintTheirBlockAndExitWithOne) {
  const std::string noSpace80 = repeat('X', 80);
  expectAborts({
      {"configuration file of 30 lines",
       [](const ScratchFolder& f) {
         writeFile(f.at("zazeduv.cnf"), settingsFile("PCBOARD.DAT", 30));
       },
       driverAbort("0020-PROCESS error", "Premature EOF on ZAZEDUV.CNF"), 1},
      {"empty configuration file",
       [](const ScratchFolder& f) { writeFile(f.at("zazeduv.cnf"), ""); },
       driverAbort("0020-PROCESS error", "Premature EOF on ZAZEDUV.CNF"), 1},
      {"configuration line 31 of 80 characters without a space",
       [&](const ScratchFolder& f) { writeFile(f.at("zazeduv.cnf"), settingsFile(noSpace80)); },
       driverAbort("0020-PROCESS error", "No space at end of CNAMES file definition"), 1},
      {"PCBOARD.DAT of 30 lines",
       [](const ScratchFolder& f) { writeFile(f.at("PCBOARD.DAT"), settingsFile("CNAMES", 30)); },
       driverAbort("0040-PROCESS error", "Premature EOF on PCBOARD.DAT"), 1},
      {"PCBOARD.DAT line 31 of 80 characters without a space",
       [&](const ScratchFolder& f) { writeFile(f.at("PCBOARD.DAT"), settingsFile(noSpace80)); },
       driverAbort("0040-PROCESS error", "No space at end of PCBOAR0D file definition"), 1},
  });
}

// A module that meets a failure prints its own block and ends the run with
// its error number; for a file that does not exist that is 13.
TEST(RunSequence, MissingBoardFilesStopTheRunInTheirModuleWithStatus13) {
  const std::string location79 = "C:\\PCB\\SETTINGS\\" + repeat('P', 63);
  ASSERT_EQ(location79.size(), 79u);
  const std::string inMain = conferenceLines(0, "Main Board");
  expectAborts({
      {"no zazeduv.cnf",
       [](const ScratchFolder& f) { std::filesystem::remove(f.at("zazeduv.cnf")); },
       moduleFailure("iocnf", kNotFound, "Dataset = zazeduv.cnf ", "Error during open", false),
       kNotFound},
      {"no PCBOARD.DAT",
       [](const ScratchFolder& f) { std::filesystem::remove(f.at("PCBOARD.DAT")); },
       moduleFailure("iodat", kNotFound, "", "Error during open", false), kNotFound},
      // A blank line 31 gives a location of length 0, passed on unchanged.
      {"blank configuration line 31",
       [](const ScratchFolder& f) { writeFile(f.at("zazeduv.cnf"), settingsFile("")); },
       moduleFailure("iodat", kNotFound, "", "Error during open", false), kNotFound},
      // A space in position 80 makes a location of 79 characters, more than
      // the 30-character name place holds; the file named by its first 30
      // characters is not the one meant and must not be opened.
      {"location of 79 characters",
       [&](const ScratchFolder& f) {
         writeFile(f.at("zazeduv.cnf"), settingsFile(location79 + " "));
         writeFile(f.at("c/PCB/SETTINGS/" + repeat('P', 14)), settingsFile("CNAMES"));
       },
       moduleFailure("iodat", kNotFound, "", "Error during open", false), kNotFound},
      {"no CNAMES", [](const ScratchFolder& f) { std::filesystem::remove(f.at("CNAMES")); },
       moduleFailure("iocnm", kNotFound, "", "Error during open", false), kNotFound},
      {"no DIR.LST", [](const ScratchFolder& f) { std::filesystem::remove(f.at("MAIN.LST")); },
       inMain + moduleFailure("iolst", kNotFound, "", "Error during open", false), kNotFound},
      // The listing source is opened before the DIR listing file is deleted,
      // so the old listing stays as it was.
      {"no QVFILES.BBS",
       [](const ScratchFolder& f) { std::filesystem::remove(f.at("FILES/QVFILES.BBS")); },
       inMain + directoryLine("Games of all kinds") +
           moduleFailure("ioqvf", kNotFound, "", "Error during open", false),
       kNotFound},
  });
}

// A listing source whose last line has no CR fails on that read: the block
// names the listing source, the run exits with 18, and the DIR listing file
// is left as it was: the lines written before the failure are not kept.
TEST(RunSequence, ListingSourceReadFailureNamesTheSourceAndExitsWith18) {
  ScratchFolder folder;
  writeStandardBoard(folder);
  writeFile(folder.at("FILES/QVFILES.BBS"),
            dosText({"GAME.ZIP       12,345  01-02-93  A small puzzle game"}) +
                "a last line without its CR");
  FileMap before = snapshot(folder.path());
  ChildResult run = runProgram(folder.path());
  EXPECT_EQ(run.exitStatus, kBadLastLine);
  EXPECT_EQ(run.console,
            conferenceLines(0, "Main Board") + directoryLine("Games of all kinds") +
                moduleFailure("ioqvf", kBadLastLine, "dsn = " + padded("FILES\\QVFILES.BBS", 43),
                              "Error during QVFILES.BBS read", true));
  expectFiles(folder.path(), before, {});
}

// A DIR file name field of 30 characters without a space stops the run in
// the directory-list scan: directories before it are converted, it and
// everything after it (later records, later conferences) are not.
TEST(RunSequence, DirFileNameWithoutSpaceAbortsTheScanWithStatusOne) {
  ScratchFolder folder;
  writeSettingsChain(folder,
                     cnamesFile({{"Main Board", "MAIN.LST"}, {"Second Board", "SECOND.LST"}}));
  const std::string noSpace30 = "FILES\\" + repeat('D', 24);
  ASSERT_EQ(noSpace30.size(), 30u);
  writeFile(folder.at("MAIN.LST"),
            dirListFile({{"FILES\\GAMES.DIR", "FILES\\", "Games of all kinds"},
                         {noSpace30, "FILES\\", "A name field without a space"},
                         {"OTHER\\OTHER.DIR", "OTHER\\", "Never reached"}}));
  writeFile(folder.at("SECOND.LST"),
            dirListFile({{"OTHER\\SECOND.DIR", "OTHER\\", "Never reached either"}}));
  writeFile(folder.at("FILES/QVFILES.BBS"),
            dosText({"GAME.ZIP       12,345  01-02-93  A small puzzle game"}));
  writeFile(folder.at("OTHER/QVFILES.BBS"),
            dosText({"OTHER.ZIP         100  01-02-93  Another file"}));
  writeFile(folder.at("OTHER/OTHER.DIR"), dosText({"old listing of the other directory"}));

  FileMap before = snapshot(folder.path());
  ChildResult run = runProgram(folder.path());

  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.console,
            conferenceLines(0, "Main Board") + directoryLine("Games of all kinds") +
                driverAbort("0230-SCAN-CNM error", "No space at end of LST directory definition"));
  expectFiles(
      folder.path(), before,
      {{"FILES/GAMES.DIR", dirListing({"GAME.ZIP        12345  01-02-93  A small puzzle game"})}});
}

}  // namespace
