// End-to-end runs of the listing conversion: the preamble skip up to the
// first entry candidate, the heading and rule lines, the "no input to
// process" note, and how the DIR.LST record names the DIR listing file and
// the listing source of each directory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/board_builder.h"

namespace {

using namespace board;

struct ListingCase {
  const char* name;
  std::vector<std::string> source;
  std::vector<std::string> lines;  // DIR listing file lines behind the heading and rule
};

void expectListings(const std::vector<ListingCase>& cases) {
  for (const ListingCase& c : cases) {
    SCOPED_TRACE(c.name);
    expectConversion(dosText(c.source), c.lines);
  }
}

// Records before the first one with ".ZIP" (upper case) starting in
// positions 2 to 9 write nothing; without such a record the DIR listing file
// holds the heading and rule only and the console shows the note.
TEST(ListingConversion, PreambleIsSkippedUpToTheFirstEntryCandidate) {
  const std::vector<std::string> noCandidate = {
      "       *** Games of all kinds ***",
      "",
      "GAME.ARJ       12,345  01-02-93  An archive of another type",
      "game.zip       12,345  01-02-93  Extension in lower case",
      "GAME.Zip       12,345  01-02-93  Extension in mixed case",
      ".ZIP           12,345  01-02-93  Extension in position 1",
      "LONGNAME1.ZIP  12,345  01-02-93  Extension in position 10",
  };
  std::vector<std::string> withEntry = noCandidate;
  withEntry.push_back("A.ZIP              10  01-02-93  Extension in position 2");
  withEntry.push_back("    Text after the first entry is laid out");
  withEntry.push_back("GAME.ARJ       12,345  01-02-93  So is an entry of another type");

  expectListings({
      {"empty listing source", {}, {}},
      {"blank lines only", {"", "", ""}, {}},
      {"no entry candidate", noCandidate, {}},
      {"extension in position 2 ends the preamble",
       withEntry,
       {entryLine("A.ZIP", "10", "01-02-93", "Extension in position 2"),
        continuationLine("    Text after the first entry is laid out"),
        continuationLine("GAME.ARJ       12,345  01-02-93  So is an ent"),
        continuationLine("ry of another type")}},
      {"extension in position 9 ends the preamble",
       {"Title", "ABCDEFGH.ZIP      999  01-02-93  Extension in position 9"},
       {entryLine("ABCDEFGH.ZIP", "999", "01-02-93", "Extension in position 9")}},
      // The record that ends the preamble is laid out even when it is not a
      // file entry: it becomes text.
      {"candidate that is not an entry",
       {"Titles:", " A.ZIP listing of the board follows",
        "GAME.ZIP       12,345  01-02-93  A game"},
       {continuationLine(" A.ZIP listing of the board follows"),
        entryLine("GAME.ZIP", "12345", "01-02-93", "A game")}},
  });
}

// How one DIR.LST record names its files: the DIR file name ends at the
// first space of positions 1-30 (29 characters and a space is accepted),
// QVFILES.BBS is glued to the directory path as it stands (a path of 30
// characters gives a name of 41, one without a trailing backslash gets none,
// a blank one names the board folder's QVFILES.BBS). An old DIR listing
// file is replaced, a missing one created; the description of 35 characters
// is printed whole. Directories are converted in record order.
TEST(ListingConversion, DirListRecordNamesTheDirFileAndTheListingSource) {
  ScratchFolder folder;
  writeSettingsChain(folder, cnamesFile({{"Main Board", "MAIN.LST"}}));
  const std::string dirFile29 = "C:\\BOARD\\DIR\\GAMESARCHIVE1.DR";
  const std::string path30 = "C:\\BOARD\\FILES\\ARCHIVE\\GAMES1\\";
  const std::string description35 = "Games of every kind, old and new!!!";
  ASSERT_EQ(dirFile29.size(), 29u);
  ASSERT_EQ(path30.size(), 30u);
  ASSERT_EQ(description35.size(), 35u);
  writeFile(folder.at("MAIN.LST"),
            dirListFile({{"FILES\\GAMES.DIR OLD COPY", "FILES\\", description35},
                         {dirFile29, path30, "Archive"},
                         {"C:\\FILES.DIR", "C:\\FILES", "Glued"},
                         {"ROOT.DIR", "", "Board folder"}}));
  writeFile(folder.at("FILES/QVFILES.BBS"),
            dosText({"ONE.ZIP             1  01-02-93  First directory"}));
  writeFile(folder.at("FILES/GAMES.DIR"), dosText({"old listing", "with two lines"}));
  writeFile(folder.at("c/BOARD/FILES/ARCHIVE/GAMES1/QVFILES.BBS"),
            dosText({"TWO.ZIP             2  01-02-93  Second directory"}));
  testing_support::makeFolders(folder.at("c/BOARD/DIR"));
  writeFile(folder.at("c/FILESQVFILES.BBS"),
            dosText({"THREE.ZIP           3  01-02-93  Third directory"}));
  writeFile(folder.at("c/FILES/QVFILES.BBS"),
            dosText({"WRONG.ZIP           9  01-02-93  Not this one"}));
  writeFile(folder.at("QVFILES.BBS"), "");

  FileMap before = snapshot(folder.path());
  ChildResult run = runProgram(folder.path());

  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.console, conferenceLines(0, "Main Board") + directoryLine(description35) +
                             directoryLine("Archive") + directoryLine("Glued") +
                             directoryLine("Board folder") + kNoInputLine + kEndLine);
  expectFiles(
      folder.path(), before,
      {{"FILES/GAMES.DIR", dirListing({entryLine("ONE.ZIP", "1", "01-02-93", "First directory")})},
       {"c/BOARD/DIR/GAMESARCHIVE1.DR",
        dirListing({entryLine("TWO.ZIP", "2", "01-02-93", "Second directory")})},
       {"c/FILES.DIR", dirListing({entryLine("THREE.ZIP", "3", "01-02-93", "Third directory")})},
       {"ROOT.DIR", dirListing({})}});
}

}  // namespace
