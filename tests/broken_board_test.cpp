// Randomized runs on broken boards. Each case builds a board in a folder of
// its own inside a scratch folder: settings chain, CNAMES, DIR.LST files and
// listing sources under a drive folder C (or c), with names spelled every way
// the name mapping allows (either letter case, "\" or "/", doubled
// separators, "X:NAME", rooted names, ".." at the drive's root). Then one to
// three kinds of damage are done to it (truncated or binary settings files,
// garbage CNAMES, DIR.LST of any length and content, listing sources with
// awkward bytes, missing files and folders, a folder where a file should be,
// DIR file names that name a folder, the listing source or the DIR.LST being
// read, locations too long or without a space, a CNAMES of more than one
// pass). Whatever the damage, the run must:
//   - end within the time bound and not be killed by a signal;
//   - end with the closing line last and exit status 0, or with a complete
//     abort block (its last lines "aborting", a slash line of 40, 41 or 42
//     '/', and a line of one space) and a nonzero exit status;
//   - leave every file of the board byte-identical, but for the DIR listing
//     files that the board's DIR.LST records name; a file that the run
//     created or replaced is a whole DIR listing file, lines of the board's
//     layout behind its heading and rule, and no temporary file is left;
//   - create no folder, and nothing outside the board's own folder.
// The seed is fixed, so every run of the test builds the same boards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/board_builder.h"
#include "textfile/temporary_name.h"

namespace {

using namespace board;
namespace fs = std::filesystem;

constexpr int kCases = 150;
constexpr int kTimeBoundSeconds = 30;
constexpr std::uint32_t kSeed = 0x5EED0006;

// ---------------------------------------------------------------------------
// The random source, and the board that a case builds.

struct Random {
  std::mt19937 engine;
  unsigned below(unsigned n) { return n == 0 ? 0 : static_cast<unsigned>(engine() % n); }
  bool chance(unsigned percent) { return below(100) < percent; }
  char byte() { return static_cast<char>(below(256)); }
  std::string bytes(std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += byte();
    return out;
  }
  template <class T>
  const T& pick(const std::vector<T>& from) {
    return from[below(static_cast<unsigned>(from.size()))];
  }
};

// A file of the board: its path under the board folder as it is on disk,
// and its bytes.
struct BoardFile {
  std::string path;
  std::string bytes;
};

struct DirectoryPlan {
  std::string dirTarget;    // on-disk path of its DIR listing file
  std::string sourcePath;   // on-disk path of its QVFILES.BBS
  std::string dirFileName;  // as the DIR.LST record spells it
  std::string pathField;    // as the DIR.LST record spells it, QVFILES.BBS appended by the run
  std::string description;
};

struct ConferencePlan {
  std::string name;
  std::string listPath;      // on-disk path of its DIR.LST
  std::string listLocation;  // as CNAMES line 31 spells it
  std::vector<DirectoryPlan> directories;
};

struct Board {
  char drive;  // the drive folder on disk: 'C' or 'c'
  std::vector<BoardFile> files;
  std::vector<std::string> folders;
  std::vector<ConferencePlan> conferences;
  std::string datPath;  // on-disk paths of PCBOARD.DAT and CNAMES
  std::string cnamesPath;
  std::string cnfLine31;  // line 31 of zazeduv.cnf and of PCBOARD.DAT
  std::string datLine31;
  // Lower-case on-disk paths of the DIR listing files the run may write.
  std::vector<std::string> mayWrite;
  std::vector<std::string> damage;  // what was done, for the failure message
};

std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The run may no longer write the DIR listing file at path.
void forget(Board& board, const std::string& path) {
  std::erase(board.mayWrite, lower(path));
}

BoardFile* fileAt(Board& board, const std::string& path) {
  for (BoardFile& file : board.files) {
    if (file.path == path) return &file;
  }
  return nullptr;
}

void putFile(Board& board, const std::string& path, const std::string& bytes) {
  if (BoardFile* file = fileAt(board, path)) {
    file->bytes = bytes;
  } else {
    board.files.push_back({path, bytes});
  }
}

// ---------------------------------------------------------------------------
// Names as the board's files spell them.

// The components of an on-disk path below the drive folder, spelled as a DOS
// name: a drive in either case or a rooted name, letters in either case,
// "\" or "/" and doubled separators, "." and ".." that resolve back. Kept
// within maxLength characters where it can be: 30 for a name field, 29 for a
// DIR file name, which needs a space in its 30.
std::string spellName(Random& random, const std::vector<std::string>& parts, bool folder,
                      std::size_t maxLength) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    const bool plain = attempt >= 6;
    std::string name;
    switch (plain ? 0 : random.below(7)) {
      case 0:
        name = "C:\\";
        break;
      case 1:
        name = "c:\\";
        break;
      case 2:
        name = "C:";
        break;
      case 3:
        name = "\\";
        break;
      case 4:
        name = "c:/";
        break;
      case 5:
        name = "C:\\..\\";
        break;
      default:
        name = "/";
        break;
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
      std::string part = parts[i];
      for (char& c : part) {
        if (!plain && random.chance(30)) c = lower(std::string(1, c))[0];
      }
      if (!plain && random.chance(8)) name += ".\\";
      if (!plain && random.chance(8)) name += "X\\..\\";
      name += part;
      if (i + 1 < parts.size() || folder) {
        name += plain ? "\\" : random.pick(std::vector<std::string>{"\\", "\\", "/", "\\\\"});
      }
    }
    if (name.size() <= maxLength) return name;
  }
  return "C:\\" + parts.back();
}

std::vector<std::string> split(const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : path) {
    if (c == '/') {
      parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  parts.push_back(part);
  return parts;
}

// The name of an on-disk path "C/PCB/CNAMES" as the board spells it.
std::string spellPath(Random& random, const std::string& path, bool folder = false,
                      std::size_t maxLength = 30) {
  std::vector<std::string> parts = split(path);
  parts.erase(parts.begin());  // the drive folder
  return spellName(random, parts, folder, maxLength);
}

std::string spellDirFileName(Random& random, const std::string& path) {
  return spellPath(random, path, false, 29);
}

// ---------------------------------------------------------------------------
// Listing sources.

// Lines of two file lists published by DOS boards, with their 8-bit bytes.
const std::vector<std::string> kRealLines = {
    "=====[ Dir 2 Birmingham Telecommunications News ]=============================",
    "BTN033.TXT     102540  01-28-91  33rd issue of BTN. contains survey results",
    "                               | Anniversary Issue, Wowie Zowie!",
    "1DIR.ZIP         7979   5-10-85  A SAMPLE OF THIS 'WONDER' DOS SHELL PROGRAM",
    "                               | Shareware ($35) from MicroFox Company. <ASP>",
    "       5 DTPublishing/Presentation      22 Educational",
    "        For \"Daytime\" CDROM file listing download \"Daytime.zip\"",
    "                                |is totally integrated with the other DAYO ",
    "DAYO_PB.ZIP    239854  07-24-91  Price book is a system of creating and ",
    "ALPHAQTE.ZIP   108101  07-24-91  ALPHAQUOTE is a typesetting, estimating and ",
    "CALTRV.ZIP      77545  07-24-91  CALTRV was designed to be a Traveling ",
    "                               | an\xFF\xFF"
    "ICEX\xFF\xFF"
    "user,\xFF\xFF"
    "you\xFF\xFF"
    "will\xFF\xFF"
    "love\xFF\xFF"
    "this",
    "VPIC48.ZIP     128093  07-27-92  Gif viewer utility",
    "                               | Uploaded by: Brett Lawler",
};

std::string entryRecord(Random& random) {
  static const std::vector<std::string> sizes = {"    12,345", "    12345 ", "12 345    ",
                                                 "         1", "123456789 ", "  1,0,0,0 "};
  std::string name = "F" + std::to_string(random.below(10000000)) + ".ZIP";
  std::string record = padded(name, 12) + padded(random.pick(sizes), 9).substr(0, 9) + "  " + "0" +
                       std::to_string(1 + random.below(9)) + "-1" +
                       std::to_string(random.below(10)) + "-9" + std::to_string(random.below(10));
  record = padded(record, 33);
  const unsigned words = random.below(40);
  for (unsigned w = 0; w < words; ++w) {
    record += random.chance(10) ? kSep : std::string(" ");
    record += random.pick(std::vector<std::string>{"game", "utility", "text", "archive", "version",
                                                   "of", "the", "board"});
  }
  return record;
}

// Bytes that mean something to the line reader or the layout, and others.
std::string awkwardBytes(Random& random) {
  static const std::vector<std::string> kinds = {
      "\t",        "\t\t\t\t\t\t\t\t",
      "\x1A",      "\n",
      "\x0C",      std::string(1, '\0'),
      "\xFF\xFF",  kSep,
      kSep + kSep, "\r",
      "\r\n",      std::string(300, 'L'),
      ".ZIP",      "  -  -  ",
  };
  return random.chance(20) ? random.bytes(1 + random.below(20)) : random.pick(kinds);
}

std::string listingSource(Random& random) {
  std::string bytes;
  const unsigned preamble = random.below(4);
  for (unsigned i = 0; i < preamble; ++i)
    bytes += "  Files of the board, part " + std::to_string(i) + "\r\n";
  const unsigned records = random.below(25);
  for (unsigned i = 0; i < records; ++i) {
    const unsigned kind = random.below(10);
    if (kind < 4) {
      bytes += random.pick(kRealLines);
    } else if (kind < 8) {
      bytes += entryRecord(random);
    } else {
      bytes += "    text of line " + std::to_string(i);
    }
    bytes += "\r\n";
  }
  return bytes;
}

// ---------------------------------------------------------------------------
// The board before any damage: one to three conferences with up to three
// directories each, and every name spelled at random.

Board buildBoard(Random& random) {
  Board board;
  board.drive = random.chance(50) ? 'C' : 'c';
  const std::string drive(1, board.drive);
  const std::string pcb = drive + (random.chance(50) ? "/PCB" : "/pcb");
  board.folders = {drive, pcb, pcb + "/LISTS", drive + "/FILES"};

  board.datPath = pcb + "/PCBOARD.DAT";
  board.cnamesPath = pcb + (random.chance(50) ? "/CNAMES" : "/Cnames");
  board.cnfLine31 = spellPath(random, board.datPath) + (random.chance(30) ? "  main settings" : "");
  board.datLine31 = spellPath(random, board.cnamesPath);

  const unsigned conferenceCount = 1 + random.below(3);
  for (unsigned n = 0; n < conferenceCount; ++n) {
    ConferencePlan conference;
    conference.name = "Conference " + std::to_string(n);
    conference.listPath = pcb + "/CONF" + std::to_string(n) + ".LST";
    conference.listLocation = spellPath(random, conference.listPath);
    const unsigned directoryCount = random.below(4);
    for (unsigned d = 0; d < directoryCount; ++d) {
      DirectoryPlan directory;
      const std::string folder = drive + "/FILES/D" + std::to_string(n) + std::to_string(d);
      board.folders.push_back(folder);
      directory.sourcePath = folder + "/QVFILES.BBS";
      directory.dirTarget = random.chance(50)
                                ? folder + "/FILES.DIR"
                                : pcb + "/LISTS/" + std::to_string(n) + std::to_string(d) + ".DIR";
      directory.dirFileName = spellDirFileName(random, directory.dirTarget);
      directory.pathField = spellPath(random, folder, true);
      directory.description = "Directory " + std::to_string(n) + "." + std::to_string(d);
      putFile(board, directory.sourcePath, listingSource(random));
      // An old DIR listing file is replaced by the run.
      if (random.chance(30)) putFile(board, directory.dirTarget, "old listing\r\n");
      board.mayWrite.push_back(lower(directory.dirTarget));
      conference.directories.push_back(directory);
    }
    board.conferences.push_back(conference);
  }
  return board;
}

// The settings chain, CNAMES and DIR.LST files from the board's plan.
void writePlanFiles(Board& board) {
  putFile(board, "zazeduv.cnf", settingsFile(board.cnfLine31));
  putFile(board, board.datPath, settingsFile(board.datLine31));
  std::vector<Conference> groups;
  for (const ConferencePlan& conference : board.conferences) {
    groups.push_back({conference.name, conference.listLocation});
    std::vector<Directory> records;
    for (const DirectoryPlan& directory : conference.directories) {
      records.push_back({directory.dirFileName, directory.pathField, directory.description});
    }
    // Conferences that share a DIR.LST share its records.
    if (fileAt(board, conference.listPath) == nullptr) {
      putFile(board, conference.listPath, dirListFile(records));
    }
  }
  putFile(board, board.cnamesPath, cnamesFile(groups));
}

// ---------------------------------------------------------------------------
// Damage.

std::string truncated(Random& random, const std::string& bytes) {
  return bytes.substr(0, random.below(static_cast<unsigned>(bytes.size()) + 1));
}

std::string withBytesChanged(Random& random, std::string bytes, unsigned count) {
  if (bytes.empty()) return random.bytes(count);
  for (unsigned i = 0; i < count; ++i)
    bytes[random.below(static_cast<unsigned>(bytes.size()))] = random.byte();
  return bytes;
}

std::string withInsertions(Random& random, std::string bytes, unsigned count) {
  for (unsigned i = 0; i < count; ++i) {
    bytes.insert(random.below(static_cast<unsigned>(bytes.size()) + 1), awkwardBytes(random));
  }
  return bytes;
}

BoardFile* pickFile(Random& random, Board& board, const std::string& suffix) {
  std::vector<BoardFile*> matching;
  for (BoardFile& file : board.files) {
    if (lower(file.path).size() >= suffix.size() &&
        lower(file.path).compare(lower(file.path).size() - suffix.size(), suffix.size(),
                                 lower(suffix)) == 0) {
      matching.push_back(&file);
    }
  }
  return matching.empty() ? nullptr : random.pick(matching);
}

DirectoryPlan* pickDirectory(Random& random, Board& board, ConferencePlan** owner = nullptr) {
  std::vector<std::pair<ConferencePlan*, DirectoryPlan*>> all;
  for (ConferencePlan& conference : board.conferences) {
    for (DirectoryPlan& directory : conference.directories)
      all.push_back({&conference, &directory});
  }
  if (all.empty()) return nullptr;
  auto chosen = random.pick(all);
  if (owner != nullptr) *owner = chosen.first;
  return chosen.second;
}

// Damage to the plan, done before its files are written.
void damagePlan(Random& random, Board& board, unsigned kind) {
  ConferencePlan* conference = nullptr;
  DirectoryPlan* directory = nullptr;
  switch (kind) {
    case 0:
      board.cnfLine31 = "C:\\" + std::string(40, 'P') + "\\PCBOARD.DAT";
      board.damage.push_back("location of PCBOARD.DAT longer than its name field");
      break;
    case 1:
      board.datLine31 = std::string(80, 'N');
      board.damage.push_back("line 31 of PCBOARD.DAT without a space");
      break;
    case 2:
      if ((directory = pickDirectory(random, board, &conference)) == nullptr) break;
      // The DIR file name names the listing source of its own directory.
      directory->dirFileName = spellDirFileName(random, directory->sourcePath);
      forget(board, directory->dirTarget);
      directory->dirTarget = directory->sourcePath;
      board.damage.push_back("DIR file name names its listing source");
      break;
    case 3:
      if ((directory = pickDirectory(random, board, &conference)) == nullptr) break;
      directory->dirFileName = spellDirFileName(random, conference->listPath);
      forget(board, directory->dirTarget);
      directory->dirTarget = conference->listPath;
      board.damage.push_back("DIR file name names the DIR.LST being read");
      break;
    case 4:
      if ((directory = pickDirectory(random, board)) == nullptr) break;
      directory->dirFileName = random.chance(50) ? std::string(30, 'D') : std::string();
      board.damage.push_back("DIR file name without a space, or empty");
      break;
    case 5:
      if ((directory = pickDirectory(random, board)) == nullptr) break;
      directory->dirFileName = spellDirFileName(random, board.folders[random.below(4)]);
      board.damage.push_back("DIR file name names a folder");
      break;
    case 6: {
      // More conferences than one pass holds, all with one DIR.LST
      // without records.
      ConferencePlan extra;
      extra.listPath = board.folders[1] + "/EXTRA.LST";
      extra.listLocation = spellPath(random, extra.listPath);
      const unsigned count = 495 + random.below(15);
      for (unsigned n = 0; n < count; ++n) {
        extra.name = "Extra conference " + std::to_string(n);
        board.conferences.push_back(extra);
      }
      board.damage.push_back("CNAMES of more than one pass");
      break;
    }
    default:
      if ((directory = pickDirectory(random, board)) == nullptr) break;
      directory->pathField = spellPath(random, "C/" + std::string(35, 'Q'), true);
      board.damage.push_back("directory path longer than its field");
      break;
  }
}

// Damage to the files, done after they are written into the plan.
void damageFiles(Random& random, Board& board, unsigned kind) {
  BoardFile* file = nullptr;
  switch (kind) {
    case 0:
      if ((file = fileAt(board, "zazeduv.cnf")) == nullptr) break;
      file->bytes =
          random.chance(50) ? truncated(random, file->bytes) : random.bytes(random.below(3000));
      board.damage.push_back("zazeduv.cnf truncated or binary");
      break;
    case 1:
      if ((file = fileAt(board, board.datPath)) == nullptr) break;
      file->bytes = random.chance(50) ? truncated(random, file->bytes)
                                      : withBytesChanged(random, file->bytes, 1 + random.below(30));
      board.damage.push_back("PCBOARD.DAT truncated or binary");
      break;
    case 2:
      if ((file = fileAt(board, board.cnamesPath)) == nullptr) break;
      if (random.chance(30)) {
        file->bytes = random.bytes(random.below(5000));
      } else if (random.chance(50)) {
        file->bytes = truncated(random, file->bytes);
      } else {
        file->bytes = withInsertions(random, file->bytes, 1 + random.below(6));
      }
      board.damage.push_back("CNAMES garbage, truncated or with awkward bytes");
      break;
    case 3:
      if ((file = pickFile(random, board, ".LST")) == nullptr) break;
      if (random.chance(40)) {
        file->bytes = random.bytes(random.below(400));
      } else if (random.chance(50)) {
        file->bytes = truncated(random, file->bytes);
      } else {
        file->bytes = withBytesChanged(random, file->bytes, 1 + random.below(10));
      }
      board.damage.push_back("DIR.LST of another length or content");
      break;
    case 4:
    case 5:
      if ((file = pickFile(random, board, "QVFILES.BBS")) == nullptr) break;
      file->bytes = withInsertions(random, file->bytes, 1 + random.below(8));
      if (random.chance(20) && file->bytes.size() >= 2) file->bytes.resize(file->bytes.size() - 2);
      board.damage.push_back("listing source with awkward bytes");
      break;
    case 6: {
      if (board.files.empty()) break;
      const unsigned at = random.below(static_cast<unsigned>(board.files.size()));
      board.damage.push_back("missing file " + board.files[at].path);
      board.files.erase(board.files.begin() + at);
      break;
    }
    case 7: {
      // A missing folder takes what lies in it along.
      const std::string folder =
          board.folders[1 + random.below(static_cast<unsigned>(board.folders.size()) - 1)];
      board.folders.erase(std::find(board.folders.begin(), board.folders.end(), folder));
      std::erase_if(board.folders,
                    [&](const std::string& f) { return f.rfind(folder + "/", 0) == 0; });
      std::erase_if(board.files,
                    [&](const BoardFile& f) { return f.path.rfind(folder + "/", 0) == 0; });
      board.damage.push_back("missing folder " + folder);
      break;
    }
    default: {
      // A folder where a file should be: a board file or a DIR listing file.
      std::string path;
      if (random.chance(50) && !board.files.empty()) {
        const unsigned at = random.below(static_cast<unsigned>(board.files.size()));
        path = board.files[at].path;
        board.files.erase(board.files.begin() + at);
      } else if (DirectoryPlan* directory = pickDirectory(random, board)) {
        path = directory->dirTarget;
        if (BoardFile* old = fileAt(board, path)) {
          board.files.erase(board.files.begin() + (old - board.files.data()));
        }
      }
      if (path.empty()) break;
      board.folders.push_back(path);
      board.damage.push_back("folder in place of " + path);
      break;
    }
  }
}

Board makeCase(Random& random) {
  Board board = buildBoard(random);
  // Now and then a board is left whole, so that some runs go all the way.
  const unsigned damages = random.chance(15) ? 0 : 1 + random.below(3);
  std::vector<unsigned> fileDamage;
  for (unsigned i = 0; i < damages; ++i) {
    if (random.chance(35)) {
      damagePlan(random, board, random.below(8));
    } else {
      fileDamage.push_back(random.below(9));
    }
  }
  writePlanFiles(board);
  for (unsigned kind : fileDamage) damageFiles(random, board, kind);
  return board;
}

// ---------------------------------------------------------------------------
// What the run left behind.

struct Entry {
  bool folder;
  std::string bytes;
};
using Tree = std::map<std::string, Entry>;

Tree treeOf(const std::string& root) {
  Tree tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string path = fs::relative(entry.path(), root).generic_string();
    if (entry.is_directory()) {
      tree[path] = {true, ""};
    } else {
      tree[path] = {false, readFile(entry.path().string())};
    }
  }
  return tree;
}

// Whole CR LF lines: the heading, the rule, then entry and continuation lines
// of 78 characters at most. A DIR listing file is replaced whole or not at
// all, so one that a run changed always has its heading and rule.
bool isDirListing(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) return false;
    lines.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  if (lines.size() < 2 || lines[0] != kHeadingLine || lines[1] != kRuleLine) return false;
  for (std::size_t i = 2; i < lines.size(); ++i) {
    const std::string line = padded(lines[i], fileio::kDirLineLength);
    if (lines[i].size() > fileio::kDirLineLength || lines[i].empty()) return false;
    const bool continuation = line.compare(0, 33, std::string(31, ' ') + "| ") == 0;
    const bool entry =
        line[12] == ' ' && line.compare(21, 2, "  ") == 0 && line.compare(31, 2, "  ") == 0;
    if (!continuation && !entry) return false;
  }
  return true;
}

std::vector<std::string> consoleLines(const std::string& console) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < console.size()) {
    std::size_t end = console.find('\n', start);
    if (end == std::string::npos) end = console.size();
    lines.push_back(console.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

void expectCleanEnd(const ChildResult& run) {
  ASSERT_EQ(run.signal, 0) << "killed by a signal (SIGALRM: over the time bound)";
  ASSERT_FALSE(run.console.empty());
  ASSERT_EQ(run.console.back(), '\n') << "the console ends inside a line";
  const std::vector<std::string> lines = consoleLines(run.console);
  const std::size_t n = lines.size();
  if (lines[n - 1] == "*****  end of input processing  *****") {
    EXPECT_EQ(run.exitStatus, 0) << "a normal end with a nonzero status";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), lines[n - 1]), 1);
    return;
  }
  ASSERT_GE(n, 3u) << run.console;
  EXPECT_EQ(lines[n - 3], "aborting") << run.console;
  const std::string& slashes = lines[n - 2];
  EXPECT_TRUE(slashes == repeat('/', 40) || slashes == repeat('/', 41) ||
              slashes == repeat('/', 42))
      << "slash line: " << slashes;
  EXPECT_EQ(lines[n - 1], " ");
  EXPECT_NE(run.exitStatus, 0) << "an aborted run with status 0";
}

void expectBoardUnharmed(const Board& board, const Tree& before, const Tree& after) {
  const std::string boardFolder = "board/";
  auto mayWrite = [&](const std::string& path) {
    if (path.rfind(boardFolder, 0) != 0) return false;
    const std::string inBoard = path.substr(boardFolder.size());
    return std::find(board.mayWrite.begin(), board.mayWrite.end(), lower(inBoard)) !=
           board.mayWrite.end();
  };
  for (const auto& [path, entry] : before) {
    auto found = after.find(path);
    if (entry.folder) {
      EXPECT_TRUE(found != after.end() && found->second.folder) << "folder gone: " << path;
      continue;
    }
    if (mayWrite(path)) continue;
    if (found == after.end()) {
      ADD_FAILURE() << "board file gone: " << path;
    } else {
      EXPECT_TRUE(found->second.bytes == entry.bytes) << "board file changed: " << path;
    }
  }
  for (const auto& [path, entry] : after) {
    EXPECT_TRUE(path == "board" || path.rfind(boardFolder, 0) == 0)
        << "created outside the board: " << path;
    EXPECT_EQ(path.find(textfile::kTemporaryMark), std::string::npos)
        << "temporary file left: " << path;
    if (path == boardFolder + kBoardLockName) {
      EXPECT_TRUE(!entry.folder && entry.bytes.empty()) << "the board's lock file written";
      continue;
    }
    const bool changed = before.count(path) == 0 || before.at(path).bytes != entry.bytes;
    if (!changed) continue;
    EXPECT_FALSE(entry.folder) << "folder created: " << path;
    EXPECT_TRUE(isDirListing(entry.bytes)) << "not a DIR listing file: " << path;
  }
}

TEST(BrokenBoard, EveryDamagedBoardEndsCleanlyAndLeavesItsFilesAlone) {
  Random random{std::mt19937(kSeed)};
  for (int n = 0; n < kCases; ++n) {
    Board board = makeCase(random);
    std::string description = "case " + std::to_string(n) + ":";
    for (const std::string& damage : board.damage) description += " [" + damage + "]";
    SCOPED_TRACE(description);

    ScratchFolder scratch;
    const std::string root = scratch.at("board");
    testing_support::makeFolders(root);
    for (const std::string& folder : board.folders)
      testing_support::makeFolders(root + "/" + folder);
    for (const BoardFile& file : board.files) {
      // A file whose folder became a file or went missing is not written.
      std::error_code error;
      const fs::path parent = fs::path(root + "/" + file.path).parent_path();
      if (!fs::is_directory(parent, error)) continue;
      if (fs::exists(root + "/" + file.path, error)) continue;
      writeFile(root + "/" + file.path, file.bytes);
    }
    const Tree before = treeOf(scratch.path());
    const ChildResult run = runProgram(root, kTimeBoundSeconds);
    expectCleanEnd(run);
    expectBoardUnharmed(board, before, treeOf(scratch.path()));
    if (HasFailure()) {
      ADD_FAILURE() << "console of the failing case:\n" << run.console;
      return;
    }
  }
}

}  // namespace
