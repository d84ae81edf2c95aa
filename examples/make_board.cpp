// Writes the example board into a folder (examples/board in the
// repository), through the board-file generator that the tests use too.
//
//   make_example_board FOLDER
//
// The board's files hold CR LF line ends, 0x02 segment separators, a byte
// above 0x7F and fixed 96-byte DIR.LST records, which are awkward to keep by
// hand; this program is their source. The files it writes are committed too,
// so the board can be read in the repository without running it, and a test
// checks that they are what this program writes.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fileio/record_format.h"
#include "tests/support/board_files.h"

namespace {

using board_files::dosText;
using board_files::padded;
using Lines = std::vector<std::string>;

const std::string kSep(1, board_files::kSeparator);

std::string gFolder;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "make_example_board: %s\n", what.c_str());
  std::exit(1);
}

void write(const std::string& path, const std::string& bytes) {
  if (!board_files::writeBoardFile(gFolder + "/" + path, bytes)) {
    fail("cannot write " + path + ": " + std::strerror(errno));
  }
}

// A text file whose lines are at most maxWidth bytes and hold no line end.
void textFile(const std::string& path, const Lines& lines, std::size_t maxWidth) {
  for (const std::string& line : lines) {
    if (line.size() > maxWidth || line.find_first_of("\r\n") != std::string::npos) {
      fail(path + ": line too long or holding a line end: " + line);
    }
  }
  write(path, dosText(lines));
}

// zazeduv.cnf, PCBOARD.DAT and CNAMES are read as 80-character lines: a
// longer line would be taken as two and move every line behind it.
void settingsFile(const std::string& path, const Lines& lines) {
  textFile(path, lines, fileio::kSettingsRecordLength);
}

// --- zazeduv.cnf: the converter's own configuration, in the board's folder --

Lines configuration() {
  Lines lines = {
      "; ZAZEDUV configuration - Riverside Data Exchange",
      ";",
      "; ZAZEDUV reads this file from the folder it is started in.  Only line 31",
      "; is used: it names the board's main settings file PCBOARD.DAT.  The name",
      "; is the text in front of the first space of that line, so a remark may",
      "; follow it.  Lines 1 to 30 are free for notes such as these, and nothing",
      "; after line 31 is read.",
      ";",
      "; Drive letters name folders of the board: C:\\PCB\\PCBOARD.DAT is the file",
      "; C/PCB/PCBOARD.DAT below the folder ZAZEDUV runs in.",
      ";",
      "; Board:    Riverside Data Exchange",
      "; Sysop:    Martha Keller",
      "; Updated:  03-20-93",
      ";",
  };
  lines.resize(lines.size() + 15, ";");
  lines.insert(lines.end(),
               {
                   "C:\\PCB\\PCBOARD.DAT   main board settings (this remark is ignored)",
                   ";",
                   "; end of zazeduv.cnf",
               });
  return lines;
}

// --- PCBOARD.DAT: the board's main settings; line 31 names CNAMES ------------

const Lines kBoardSettings = {
    "Riverside Data Exchange",
    "Martha Keller",
    "RIVER93",
    "COM1",
    "2400",
    "AT&F&C1&D2",
    "C:\\PCB\\MAIN\\USERS",
    "C:\\PCB\\MAIN\\USERS.INF",
    "C:\\PCB\\MAIN\\MSGS",
    "C:\\PCB\\HELP\\",
    "C:\\PCB\\GEN\\",
    "C:\\PCB\\MAIN\\NEWS",
    "C:\\PCB\\MAIN\\BLT.LST",
    "C:\\PCB\\MAIN\\BLT",
    "C:\\PCB\\MAIN\\SCRIPT.LST",
    "C:\\PCB\\MAIN\\DOORS.LST",
    "C:\\PCB\\MAIN\\WELCOME",
    "C:\\PCB\\MAIN\\NEWUSER",
    "C:\\PCB\\MAIN\\CLOSED",
    "C:\\PCB\\MAIN\\WARNING",
    "C:\\PCB\\MAIN\\EXPIRED",
    "C:\\PCB\\MAIN\\CALLER",
    "C:\\PCB\\MAIN\\DOWNLOAD.TXT",
    "C:\\PCB\\MAIN\\UPLOAD\\",
    "C:\\FILES\\UPLOADS\\",
    "10",
    "60",
    "Y",
    "N",
    "Y",
    "C:\\PCB\\CNAMES",
    "C:\\PCB\\PWRD",
    "C:\\PCB\\TCAN",
    "C:\\PCB\\FSEC",
    "08:00",
    "23:00",
};

// --- CNAMES: 33 lines per conference; line 1 its name, line 31 its DIR.LST --

Lines conference(const std::string& name, const std::string& folder) {
  const std::string c = "C:\\PCB\\" + folder + "\\";
  return {
      name,  // 1: conference name
      "Y",   // 2: public conference
      "10",  // 3: security level to join
      c + "MSGS",
      c + "NEWS",
      c + "INTRO",
      c + "BLT.LST",
      c + "BLT",
      c + "SCRIPT.LST",
      c + "SCRIPT",
      c + "DOORS.LST",
      c + "DOORS",
      c + "MENU",
      c + "DIR.MNU",
      "0",
      "0",
      "N",
      "Y",
      "N",
      "0",
      "100",
      "30",
      "0",
      "N",
      "N",
      "",
      "",
      "",
      "C:\\FILES\\UPLOADS\\",
      c + "PRIVUPLD\\",
      c + "DIR.LST",  // 31: the conference's directory list
      c + "DLPATH.LST",
      "",
  };
}

const std::pair<const char*, const char*> kConferences[] = {
    {"Main Board", "MAIN"},
    {"Games", "GAMES"},
    {"Programming", "PROG"},
    {"Ham Radio", "HAM"},
};

// --- DIR.LST: one 96-byte record per directory ------------------------------

struct Record {
  const char* dirFile;
  const char* directory;  // QVFILES.BBS is appended as it stands: it ends in '\'
  const char* description;
};

// The Games conference's list lies on disk as dir.lst, in lower case, as a DOS
// tree copied to another system often does; CNAMES names it DIR.LST.
const std::pair<const char*, std::vector<Record>> kDirLists[] = {
    {"C/PCB/MAIN/DIR.LST",
     {
         {"C:\\PCB\\MAIN\\DIR1", "C:\\FILES\\UTILS\\", "General Utilities"},
         {"C:\\PCB\\MAIN\\DIR2", "C:\\FILES\\UPLOADS\\", "New Uploads (not yet checked)"},
     }},
    {"C/PCB/GAMES/dir.lst",
     {
         {"C:\\PCB\\GAMES\\DIR1", "C:\\FILES\\ARCADE\\", "Arcade and Puzzle Games"},
         {"C:\\PCB\\GAMES\\DIR2", "C:\\FILES\\ADVENTURE\\", "Adventure and Role Playing Games"},
     }},
    {"C/PCB/PROG/DIR.LST",
     {
         {"C:\\PCB\\PROG\\DIR1", "C:\\FILES\\LANG\\", "Compilers, Languages and Tools"},
     }},
    {"C/PCB/HAM/DIR.LST",
     {
         {"C:\\PCB\\HAM\\DIR1", "C:\\FILES\\HAM\\", "Packet, Logging and Antennas"},
     }},
};

// --- QVFILES.BBS: the listing source of every directory ---------------------

// A file entry: name in 1-12, size in 13-21 written any way the uploader
// liked, date in 24-31, description from 34.
std::string entry(const std::string& name, const std::string& size, const std::string& date,
                  const std::string& description = "") {
  if (name.size() > 12 || size.size() != 9 || date.size() != 8) fail("entry " + name);
  std::string line = padded(name, 12) + size + "  " + date + "  " + description;
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

const std::pair<const char*, Lines> kListings[] = {
    // General Utilities: an archive of another type and an .EXE are text to
    // the converter, so their whole lines go under "| ".
    {"C/FILES/UTILS/QVFILES.BBS",
     {
         " ------------------------------------------------------------",
         "           General Utilities - Riverside Data Exchange",
         " ------------------------------------------------------------",
         "",
         entry("DISKCAT.ZIP", "   23,552", "04-11-93",
               "Disk catalog: keeps a list of the files on every floppy you own" + kSep +
                   "Prints labels for 5.25 and 3.5 inch disks"),
         entry("LISTER.ZIP", "8,192    ", "06-06-92", "Text file viewer with search and print"),
         entry("UNARC.EXE", "   14,336", "09-30-90", "Self-extracting archive tool"),
         entry("OLDTOOLS.ARC", "  201,728", "01-15-89", "Collection of older DOS tools"),
         "\tSee also the Programming conference.",
         entry("SWEEP.ZIP", "    31744", "02-17-93",
               "Directory tree sweeper: finds and removes"
               " empty folders and zero-length files"),
     }},
    // New Uploads: a title and a note, but no file entry yet.
    {"C/FILES/UPLOADS/QVFILES.BBS",
     {
         " ====================[ New Uploads ]====================",
         "",
         "   Nothing is listed here yet.  Files you upload appear in",
         "   this directory once the sysop has checked them.",
     }},
    // Arcade and Puzzle Games: the directory that make demo shows.
    {"C/FILES/ARCADE/QVFILES.BBS",
     {
         " ===================[ Arcade and Puzzle Games ]===================",
         "         Games conference, directory 1 - updated 03-20-93",
         "   Every file here has been checked for viruses before posting.",
         "   The list of the whole Games conference is in GAMELIST.ZIP.",
         "",
         "Filename       Size      Date    Description of File Contents",
         "============ ========  ========  ============================================",
         entry("ASTEROID.ZIP", "   48,213", "03-14-93",
               "Asteroid field shooter with smooth scrolling, joystick support"
               " and digitised sound"),
         entry("BLOCKS.ZIP", "    12345", "11-02-92",
               "Falling blocks puzzle for one or two players" + kSep +
                   "Seven speeds and a high score table" + kSep + "Needs EGA or VGA"),
         "    Registered version adds a level editor",
         entry("TETRA3.ZIP", "98765    ", "01-05-93", "Tetra puzzle, version 3"),
         "",
         "  --- Card and board games ---",
         entry("SOLITR.ZIP", "  102 400", "12-24-92",
               "Nine solitaire games in one, with mouse support and an undo key" + kSep +
                   "Shareware, $10 to register"),
         entry("CHESS40.ZIP", "1,234,567", "02-28-93", "Chess with a large opening book"),
         entry("PONG.ZIP", "    5,120", "07-04-91"),
         "",
         "  Ask the sysop for games that are not listed here.",
     }},
    // Adventure and Role Playing Games: folder and file are in lower case on
    // disk; DIR.LST names them C:\FILES\ADVENTURE\ and QVFILES.BBS.
    {"C/FILES/Adventure/qvfiles.bbs",
     {
         " ==========[ Adventure and Role Playing Games ]==========",
         "",
         entry("DUNGEON.ZIP", "  310,272", "10-10-92",
               "Dungeon crawl with 20 levels, spells and a shop" + kSep + "Save anywhere"),
         entry("QUEST2.ZIP", "   96,000", "08-19-92", "Text adventure in a haunted lighthouse"),
     }},
    // Compilers, Languages and Tools: an upload named in lower case is text.
    {"C/FILES/LANG/QVFILES.BBS",
     {
         "   Compilers, Languages and Tools",
         "",
         entry("SMALLC.ZIP", "   45,056", "05-02-92",
               "Small C compiler for 8086, with library source and a short manual"),
         entry("tinybas.zip", "   12,800", "01-30-93", "Tiny BASIC interpreter"),
         entry(
             "ASM86.ZIP", "    77824", "11-11-91",
             "Two-pass 8086 assembler" + kSep + kSep + "Macro support; writes .COM and .EXE files"),
     }},
    // Packet, Logging and Antennas: an old date with a space in front of the
    // month, and a byte above 0x7F (0x87, c with cedilla) in a description.
    {"C/FILES/HAM/QVFILES.BBS",
     {
         "   Amateur Radio - Packet, Logging and Antennas",
         "",
         entry("DXLOG.ZIP", "   61,440", " 5-10-85",
               "Contest and DX logger" + kSep + "Prints QSL labels"),
         entry("YAGI.ZIP", "   17,408", "02-02-93",
               "Yagi antenna designer: gain, front to back ratio and SWR for 2 to"
               " 10 elements"),
         entry("PACKET.ZIP", "   39,936", "09-09-92",
               "Packet radio terminal (English/Fran\x87"
               "ais)"),
     }},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_example_board FOLDER\n");
    return 2;
  }
  gFolder = argv[1];
  const Lines cnf = configuration();
  if (cnf.size() < board_files::kLocationLine) fail("zazeduv.cnf ends before line 31");
  settingsFile("zazeduv.cnf", cnf);
  settingsFile("C/PCB/PCBOARD.DAT", kBoardSettings);
  Lines cnames;
  for (const auto& [name, folder] : kConferences) {
    const Lines group = conference(name, folder);
    if (group.size() != board_files::kConferenceGroupLines)
      fail("CNAMES group of " + std::string(name));
    cnames.insert(cnames.end(), group.begin(), group.end());
  }
  settingsFile("C/PCB/CNAMES", cnames);
  for (const auto& [path, records] : kDirLists) {
    std::string bytes;
    for (const Record& r : records) {
      bytes += board_files::dirListRecord(r.dirFile, r.directory, r.description);
    }
    write(path, bytes);
  }
  for (const auto& [path, lines] : kListings) {
    textFile(path, lines, fileio::kListingSourceRecordLength);
  }
  return 0;
}
