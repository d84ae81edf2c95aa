// Builds small boards on the real disk for the end-to-end runs, and the
// console lines and DIR listing file lines that a run is expected to give.
//
// A board is a scratch folder holding zazeduv.cnf (line 31 names
// PCBOARD.DAT), PCBOARD.DAT (line 31 names CNAMES), CNAMES (33 lines per
// conference: line 1 its name, line 31 its DIR.LST), DIR.LST files of 96-byte
// records and the directories' QVFILES.BBS listing sources. The tests run the
// built program in that folder and compare the console, the exit status and
// every file of the folder afterwards.
//
// The expected texts are composed here from the board's own line layouts
// (the column positions of the entry, continuation, heading and rule lines);
// nothing is taken from a run of the program.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "fileio/record_format.h"
#include "tests/support/abort_texts.h"
#include "tests/support/test_support.h"
#include "textfile/board_lock.h"
#include "textfile/run.h"

namespace board {

using testing_support::ChildResult;
using testing_support::driverAbort;
using testing_support::moduleFailure;
using testing_support::padded;
using testing_support::readFile;
using testing_support::repeat;
using testing_support::runProgram;
using testing_support::ScratchFolder;
using testing_support::writeFile;
using textfile::kBoardLockName;

// ---------------------------------------------------------------------------
// Text helpers.

// The text without its trailing spaces, as a line is stored in a text file.
inline std::string trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

using board_files::dosText;

// The segment separator of a listing source description.
inline const std::string kSep(1, board_files::kSeparator);

// ---------------------------------------------------------------------------
// Board files.

// A settings file (zazeduv.cnf or PCBOARD.DAT) of lineCount lines whose line
// 31 is line31. The other lines hold names of files that do not exist, so a
// run that takes its location from the wrong line stops on a failed open.
inline std::string settingsFile(const std::string& line31, int lineCount = 31) {
  std::vector<std::string> lines;
  for (int n = 1; n <= lineCount; ++n) {
    lines.push_back("WRONG" + std::to_string(n) + ".DAT setting of line " + std::to_string(n));
  }
  return dosText(board_files::settingsLines(lines, line31));
}

struct Conference {
  std::string name;             // line 1 of the group
  std::string dirListLocation;  // line 31 of the group
};

// The 33 lines of one conference's CNAMES group. Lines other than 1 and 31
// hold names of files that do not exist, as in settingsFile.
inline std::vector<std::string> cnamesGroup(const Conference& conference, int lineCount = 33) {
  std::vector<std::string> lines;
  for (int n = 1; n <= lineCount; ++n) lines.push_back("WRONG" + std::to_string(n) + ".LST");
  return board_files::conferenceGroup(conference.name, conference.dirListLocation, lines);
}

inline std::string cnamesFile(const std::vector<Conference>& conferences) {
  std::vector<std::string> lines;
  for (const Conference& conference : conferences) {
    for (std::string& line : cnamesGroup(conference)) lines.push_back(std::move(line));
  }
  return dosText(lines);
}

struct Directory {
  std::string dirFile;      // positions 1-30: the DIR listing file
  std::string path;         // positions 31-60: the directory, QVFILES.BBS appended as it stands
  std::string description;  // positions 61-95
};

// One 96-byte DIR.LST record. Position 96 is not read by the driver; it holds
// a non-space byte so that a run that reads it shows it.
inline std::string dirListRecord(const Directory& directory) {
  return board_files::dirListRecord(directory.dirFile, directory.path, directory.description, '#');
}

inline std::string dirListFile(const std::vector<Directory>& directories) {
  std::string bytes;
  for (const Directory& directory : directories) bytes += dirListRecord(directory);
  return bytes;
}

// zazeduv.cnf naming PCBOARD.DAT and PCBOARD.DAT naming CNAMES, all three in
// the board folder, with the given CNAMES content.
inline void writeSettingsChain(const std::string& root, const std::string& cnames) {
  writeFile(root + "/zazeduv.cnf", settingsFile("PCBOARD.DAT"));
  writeFile(root + "/PCBOARD.DAT", settingsFile("CNAMES"));
  writeFile(root + "/CNAMES", cnames);
}
inline void writeSettingsChain(const ScratchFolder& folder, const std::string& cnames) {
  writeSettingsChain(folder.path(), cnames);
}

// ---------------------------------------------------------------------------
// Expected console lines. Every line the program prints ends with "\n".

inline const std::string kSeparatorLine = repeat('/', 40) + "\n";
inline const std::string kNoInputLine = "         *****  no input to process  *****\n";
inline const std::string kEndLine = "*****  end of input processing  *****\n";

// The separator line and the 103-character "Processing conf #" line.
inline std::string conferenceLines(unsigned number, const std::string& name) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%05u", number);
  return kSeparatorLine + "Processing conf #" + digits + " - " +
         padded(name, fileio::kConferenceFieldWidth) + "\n";
}

// Five spaces and the 35-character directory description.
inline std::string directoryLine(const std::string& description) {
  return "     " + padded(description, fileio::kDirDescriptionWidth) + "\n";
}

// The statuses a run exits with, the service's own.
using textfile::kBadLastLine;
using textfile::kHostFailure;
using textfile::kNoRoom;
using textfile::kNotFound;
using textfile::kRefused;

// ---------------------------------------------------------------------------
// Expected DIR listing file lines, stored without trailing spaces.

inline const std::string kHeadingLine =
    "Filename       Size      Date    Description of File Contents";
inline const std::string kRuleLine =
    repeat('=', 12) + " " + repeat('=', 8) + "  " + repeat('=', 8) + "  " + repeat('=', 44);

// An entry line: name in columns 1-12, the size (already compacted) right
// aligned in 14-21, the date in 24-31, the first piece in 34-78.
inline std::string entryLine(const std::string& name, const std::string& size,
                             const std::string& date, const std::string& piece) {
  std::string size8 = std::string(8 - size.size(), ' ') + size;
  return trimmed(padded(name, 12) + " " + size8 + "  " + padded(date, 8) + "  " + piece);
}

// A continuation line: 31 spaces, "| " and the piece.
inline std::string continuationLine(const std::string& piece) {
  return trimmed(repeat(' ', 31) + "| " + piece);
}

// A whole DIR listing file: heading, rule, then the given lines.
inline std::string dirListing(const std::vector<std::string>& lines) {
  std::vector<std::string> all{kHeadingLine, kRuleLine};
  all.insert(all.end(), lines.begin(), lines.end());
  return dosText(all);
}

// ---------------------------------------------------------------------------
// Every file of a folder, by its path relative to the folder. The board's
// lock file, which every run creates beside zazeduv.cnf and never writes,
// is left out wherever the board lies in the folder: the run's lock tests look at it on their own.

using FileMap = std::map<std::string, std::string>;

inline FileMap snapshot(const std::string& root) {
  FileMap files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    // A link that leads nowhere, or into a loop, is no file.
    std::error_code unreadable;
    if (!entry.is_regular_file(unreadable)) continue;
    if (entry.path().filename() == kBoardLockName) continue;
    files[std::filesystem::relative(entry.path(), root).generic_string()] =
        readFile(entry.path().string());
  }
  return files;
}

// The folder holds exactly the files of before, with the files of written
// added or replaced: nothing else was created, changed or removed.
inline void expectFiles(const std::string& root, const FileMap& before, const FileMap& written) {
  FileMap expected = before;
  for (const auto& [path, bytes] : written) expected[path] = bytes;
  FileMap after = snapshot(root);
  for (const auto& [path, bytes] : expected) {
    auto found = after.find(path);
    if (found == after.end()) {
      ADD_FAILURE() << "missing after the run: " << path;
    } else {
      EXPECT_EQ(found->second, bytes) << "content of " << path;
    }
  }
  for (const auto& [path, bytes] : after) {
    if (expected.count(path) == 0) ADD_FAILURE() << "unexpected file after the run: " << path;
  }
}

// ---------------------------------------------------------------------------
// The board of one conference with one directory, for the listing tests.
//
// Conference 0 "Main Board" lists, in MAIN.LST, one directory FILES\ whose
// DIR listing file is FILES\GAMES.DIR and whose description is
// "Games of all kinds".

inline const std::string kOneConferenceName = "Main Board";
inline const std::string kOneDirectoryDescription = "Games of all kinds";
inline const std::string kOneDirectoryDirFile = "FILES/GAMES.DIR";
inline const std::string kOneDirectorySource = "FILES/QVFILES.BBS";

inline void writeOneDirectoryBoard(const ScratchFolder& folder, const std::string& listingSource) {
  writeSettingsChain(folder, cnamesFile({{kOneConferenceName, "MAIN.LST"}}));
  writeFile(folder.at("MAIN.LST"),
            dirListFile({{"FILES\\GAMES.DIR", "FILES\\", kOneDirectoryDescription}}));
  writeFile(folder.at(kOneDirectorySource), listingSource);
}

// Console of a normal run of that board; noInput adds the note for a
// listing source without an entry candidate.
inline std::string oneDirectoryConsole(bool noInput) {
  return conferenceLines(0, kOneConferenceName) + directoryLine(kOneDirectoryDescription) +
         (noInput ? kNoInputLine : "") + kEndLine;
}

// Runs the one-directory board on listingSource and checks a normal end
// (exit 0, the console, only the DIR listing file written, holding the
// heading, the rule and expectedLines). An entry candidate always writes a
// line, since it holds ".ZIP"; so no lines at all means that the source had
// none, and the console then shows the "no input to process" note.
inline void expectConversion(const std::string& listingSource,
                             const std::vector<std::string>& expectedLines) {
  const bool noInput = expectedLines.empty();
  ScratchFolder folder;
  writeOneDirectoryBoard(folder, listingSource);
  FileMap before = snapshot(folder.path());
  ChildResult run = runProgram(folder.path());
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.console, oneDirectoryConsole(noInput));
  expectFiles(folder.path(), before, {{kOneDirectoryDirFile, dirListing(expectedLines)}});
}

}  // namespace board
