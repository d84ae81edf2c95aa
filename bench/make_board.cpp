// Board generator for the benchmark: writes a complete board into a folder,
// the same board for the same arguments on every machine.
//
//   make_board [--one-folder [--unrelated N]] SEED CONFERENCES DIRECTORIES LINES FOLDER
//
// SEED drives the pseudo-random choices, CONFERENCES is the number of
// conferences in CNAMES (1 to 65535), DIRECTORIES the number of file
// directories in each conference's DIR.LST (1 to 1000000), LINES the number
// of lines of each listing source QVFILES.BBS (at least 1). FOLDER receives:
//
//   zazeduv.cnf                   line 31 names C:\PCB\PCBOARD.DAT
//   C/PCB/PCBOARD.DAT             line 31 names C:\PCB\CNAMES
//   C/PCB/CNAMES                  33 lines per conference, line 31 its DIR.LST
//   C/PCB/CNF/nnnnn/DIR.LST       96-byte records, one per directory
//   C/FILES/nnnnn/Dd/QVFILES.BBS  the listing source of each directory
//   bench.lst                     the host paths of every listing source and
//                                 its DIR listing file C/PCB/CNF/nnnnn/DIRd,
//                                 one pair a line, for the copy baseline
//
// With --one-folder every DIR listing file of the board lies in the one
// folder C/PCB/DIR, as DIR1 to DIRn numbered across all conferences, the
// way many boards keep them. --unrelated N puts N empty files beside them in
// that folder, under names of the kind a board's upload area holds (8.3
// names in upper, lower and mixed case, no two alike ignoring case, none of
// them a DIR listing file's name), so that the folder is large while the
// board's own files in it are few.
//
// The folder C stands for drive C, as the program maps DOS names. Every text
// line ends in CR LF. Listing sources look like a board's own: a title block
// and a heading, then mostly file entries (name in 1-12, size in 13-21 with
// and without commas, date in 24-31, description from 34, up to 223 bytes,
// some cut into segments by 0x02), some text and blank lines, the odd tab
// and 8-bit byte. No line is longer than 256 bytes.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "fileio/record_format.h"

namespace {

constexpr std::size_t kMaxLineBytes = fileio::kListingSourceRecordLength;
constexpr std::size_t kDescriptionColumn = fileio::kDescriptionStart - 1;  // bytes in front of it
constexpr std::size_t kMaxDescription = kMaxLineBytes - kDescriptionColumn;
constexpr std::size_t kSettingsLines = 34;  // a few lines past the one that is used
using fileio::kDirDescriptionWidth;
using fileio::kDirectoryListRecordLength;
using fileio::kDirectoryPathWidth;
using fileio::kDirFileNameWidth;
using fileio::kSegmentSeparator;

// splitmix64: small, fast and the same everywhere.
struct Random {
  std::uint64_t state;
};

std::uint64_t next(Random& r) {
  std::uint64_t z = (r.state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// A whole number from 0 to bound - 1.
unsigned below(Random& r, unsigned bound) {
  return static_cast<unsigned>(next(r) % bound);
}
// True with a chance of percent in a hundred (tenths allowed: perMille).
bool chance(Random& r, unsigned perMille) {
  return below(r, 1000) < perMille;
}

const char* const kWords[] = {
    "the",      "of",        "and",         "for",       "with",        "utility",    "program",
    "game",     "version",   "shareware",   "freeware",  "registered",  "DOS",        "Windows",
    "VGA",      "EGA",       "CGA",         "Hercules",  "mouse",       "joystick",   "sound",
    "blaster",  "adventure", "arcade",      "puzzle",    "strategy",    "board",      "terminal",
    "modem",    "ZMODEM",    "protocol",    "door",      "BBS",         "sysop",      "mail",
    "reader",   "QWK",       "offline",     "archive",   "compression", "viewer",     "editor",
    "text",     "font",      "printer",     "laser",     "driver",      "memory",     "manager",
    "disk",     "cache",     "backup",      "restore",   "virus",       "scanner",    "clean",
    "batch",    "file",      "menu",        "shell",     "replacement", "command",    "line",
    "fast",     "small",     "complete",    "new",       "update",      "patch",      "fix",
    "source",   "code",      "included",    "Pascal",    "C",           "assembler",  "BASIC",
    "library",  "routines",  "graphics",    "animation", "demo",        "music",      "MOD",
    "player",   "tracker",   "spreadsheet", "database",  "word",        "processor",  "checkbook",
    "finance",  "tax",       "calendar",    "planner",   "address",     "book",       "label",
    "maker",    "chess",     "checkers",    "solitaire", "poker",       "trivia",     "quiz",
    "tutorial", "docs",      "manual",      "requires",  "286",         "386",        "EMS",
    "XMS",      "hard",      "floppy",      "format",    "tools",       "collection", "best",
    "award",    "winning",   "upgrade",     "from",      "previous",    "release",    "beta",
    "bugs",     "fixed",     "support",     "network",   "Novell",      "multiuser",  "nodes",
    "ANSI",     "colour",    "screens",     "editor",    "RIP",         "icons",      "clip",
    "art",      "GIF",       "PCX",         "images",    "pictures",    "scanned",    "by",
    "author",   "Jones",     "Smith",       "Miller",    "Software",    "Inc.",       "Ltd.",
};
constexpr unsigned kWordCount = sizeof kWords / sizeof kWords[0];

const char* const kTopics[] = {
    "Games of all kinds", "DOS utilities",        "Communications",
    "BBS doors",          "Offline mail readers", "Programming",
    "Graphics",           "Music and sound",      "Business",
    "Education",          "Windows programs",     "Text files",
    "Archivers",          "Virus scanners",       "Desktop publishing",
    "Hard disk tools",
};
constexpr unsigned kTopicCount = sizeof kTopics / sizeof kTopics[0];

const char kNameCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_-";
const char* const kOtherExtensions[] = {".TXT", ".EXE", ".ARC", ".LZH", ".DOC", ".ARJ", ".GIF"};

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "make_board: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

// A text file written through one large buffer.
struct Output {
  std::FILE* file;
  std::string path;
};

Output create(const std::string& path) {
  Output out{std::fopen(path.c_str(), "wb"), path};
  if (out.file == nullptr) fail("cannot create " + path);
  std::setvbuf(out.file, nullptr, _IOFBF, 1 << 20);
  return out;
}

void put(Output& out, const std::string& bytes) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), out.file) != bytes.size()) {
    fail("cannot write " + out.path);
  }
}

void putLine(Output& out, const std::string& line) {
  put(out, line + "\r\n");
}

void finish(Output& out) {
  if (std::fclose(out.file) != 0) fail("cannot close " + out.path);
}

void makeFolder(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error) {
    errno = error.value();
    fail("cannot create folder " + path);
  }
}

std::string padded(std::string text, std::size_t width, char fill = ' ') {
  text.resize(width, fill);
  return text;
}

std::string number(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*u", digits, value);
  return text;
}

std::string withCommas(unsigned value) {
  std::string digits = std::to_string(value);
  std::string text;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

std::string conferenceFolder(unsigned conference) {
  return number(conference, 5);
}

// --- listing sources -------------------------------------------------------

// Words up to about `length` bytes, never more than `limit`.
std::string words(Random& r, std::size_t length, std::size_t limit) {
  std::string text;
  while (text.size() < length) {
    std::string word = kWords[below(r, kWordCount)];
    if (chance(r, 60)) word += ',';
    std::size_t grown = text.size() + (text.empty() ? 0 : 1) + word.size();
    if (grown > limit) break;
    if (!text.empty()) text += ' ';
    text += word;
  }
  return text;
}

std::string description(Random& r) {
  unsigned kind = below(r, 100);
  std::size_t length;
  if (kind < 35) {
    length = 8 + below(r, 30);  // a few words
  } else if (kind < 70) {
    length = 38 + below(r, 20);  // about one piece
  } else if (kind < 90) {
    length = 50 + below(r, 80);  // two or three pieces
  } else {
    length = 150 + below(r, kMaxDescription - 150 + 1);  // up to the whole line
  }
  std::string text = words(r, length, kMaxDescription);
  if (text.size() > 45 && chance(r, 400)) {
    // Cut into segments where the uploader started a new line.
    for (std::size_t i = 20 + below(r, 20); i < text.size(); i += 25 + below(r, 40)) {
      std::size_t space = text.find(' ', i);
      if (space == std::string::npos) break;
      text[space] = kSegmentSeparator;
      i = space;
    }
  }
  if (chance(r, 15)) text[below(r, static_cast<unsigned>(text.size()))] = '\xFF';
  if (chance(r, 10)) text[0] = '\x82';  // a code page 437 letter
  if (chance(r, 3)) text[0] = kSegmentSeparator;
  return text;
}

std::string sizeField(Random& r) {
  // Sizes from a hundred bytes to a few megabytes, smaller ones more often.
  unsigned digits = 3 + below(r, 5);
  unsigned value = 1 + below(r, 9);
  for (unsigned i = 1; i < digits; ++i) value = value * 10 + below(r, 10);
  std::string text = chance(r, 350) ? withCommas(value) : std::to_string(value);
  if (chance(r, 80)) return padded(text, 9);        // left-aligned
  return std::string(9 - text.size(), ' ') + text;  // right-aligned, the usual way
}

std::string dateField(Random& r) {
  unsigned month = 1 + below(r, 12);
  unsigned day = 1 + below(r, 28);
  unsigned year = (85 + below(r, 19)) % 100;
  std::string monthText =
      chance(r, 50) ? std::string(month < 10 ? " " : "") + std::to_string(month) : number(month, 2);
  return monthText + "-" + number(day, 2) + "-" + number(year, 2);
}

std::string fileName(Random& r, bool zip) {
  std::string name;
  unsigned length = 1 + below(r, 8);
  name += kNameCharacters[below(r, 36)];  // a letter or a digit first
  for (unsigned i = 1; i < length; ++i) {
    name += kNameCharacters[below(r, sizeof kNameCharacters - 1)];
  }
  name += zip ? ".ZIP" : kOtherExtensions[below(r, 7)];
  return padded(name, 12);
}

std::string fileEntry(Random& r, bool zip) {
  return fileName(r, zip) + sizeField(r) + "  " + dateField(r) + "  " + description(r);
}

std::string textLine(Random& r) {
  unsigned kind = below(r, 100);
  if (kind < 55) {  // a continuation line of a listing that was already laid out once
    return std::string(31, ' ') + "| " + words(r, 10 + below(r, 36), 45);
  }
  if (kind < 70) {
    return padded("==========[ " + words(r, 12 + below(r, 20), 40) + " ]", 78, '=');
  }
  if (kind < 85) return "  (" + words(r, 20 + below(r, 40), 70) + ")";
  if (kind < 95) return std::string(1 + below(r, 6), ' ') + words(r, 20 + below(r, 150), 200);
  // The odd tab: the reader moves to the next tab stop.
  return (chance(r, 500) ? "\t" : "   Note:\t") + words(r, 10 + below(r, 40), 60);
}

void writeListingSource(Random& r, const std::string& path, unsigned lines, const char* topic,
                        unsigned directory) {
  Output out = create(path);
  // Title block, then the heading; none of it holds ".ZIP" in 2-9.
  std::string title = "=====[ Dir " + std::to_string(directory) + "  " + topic + " ]";
  std::string preamble[] = {
      padded(title, 78, '='),
      "",
      "  All files are checked for viruses before they are posted.",
      "  Please upload new files to the uploads directory.",
      "",
      "NAME             SIZE    DATE    DESCRIPTION",
      "------------ ---------  --------  ---------------------------------------------",
  };
  unsigned written = 0;
  for (const std::string& line : preamble) {
    if (written == lines) break;
    putLine(out, line);
    ++written;
  }
  for (; written < lines; ++written) {
    unsigned kind = below(r, 1000);
    std::string line;
    if (kind < 820) {
      line = fileEntry(r, true);
    } else if (kind < 860) {
      line = fileEntry(r, false);  // another extension: laid out as text
    } else if (kind < 970) {
      line = textLine(r);
    }  // else a blank line
    if (line.size() > kMaxLineBytes) line.resize(kMaxLineBytes);
    putLine(out, line);
  }
  finish(out);
}

// --- unrelated files ---------------------------------------------------------

const char* const kUploadExtensions[] = {"zip", "ZIP", "arj", "lzh", "exe", "txt", "gif", "1st"};
constexpr unsigned kUploadExtensionCount = sizeof kUploadExtensions / sizeof kUploadExtensions[0];

// The name of the serial-th unrelated file: up to four letters of a word, a
// four-character base-36 serial that keeps the names apart, and an
// extension, in one of the letter cases uploaders use. The extension keeps
// every such name apart from DIRn.
std::string uploadName(Random& r, unsigned serial) {
  std::string stem = kWords[below(r, kWordCount)];
  stem.resize(std::min<std::size_t>(stem.size(), 1 + below(r, 4)));
  const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  for (int place = 3; place >= 0; --place) {
    unsigned power = 1;
    for (int i = 0; i < place; ++i) power *= 36;
    stem += digits[(serial / power) % 36];
  }
  std::string name = stem + "." + kUploadExtensions[below(r, kUploadExtensionCount)];
  unsigned style = below(r, 4);
  for (std::size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (style == 0 || (style == 2 && i == 0)) {
      name[i] = static_cast<char>(std::toupper(c));
    } else if (style == 1 || style == 2) {
      name[i] = static_cast<char>(std::tolower(c));
    }  // style 3: the spelling as it came, mixed
  }
  return name;
}

void writeUnrelatedFiles(Random& r, const std::string& folder, unsigned count) {
  for (unsigned serial = 0; serial < count; ++serial) {
    Output out = create(folder + "/" + uploadName(r, serial));
    finish(out);
  }
}

// --- settings files, CNAMES, DIR.LST -------------------------------------

void writeSettingsFile(const std::string& path, const char* what, const std::string& line31) {
  Output out = create(path);
  for (std::size_t line = 1; line <= kSettingsLines; ++line) {
    if (line == 31) {
      putLine(out, line31);
    } else {
      putLine(out, std::string(what) + " setting " + std::to_string(line));
    }
  }
  finish(out);
}

void writeConferenceGroup(Output& out, unsigned conference, const char* topic) {
  std::string folder = conferenceFolder(conference);
  for (unsigned line = 1; line <= 33; ++line) {
    if (line == 1) {
      putLine(out, std::string(topic) + " " + std::to_string(conference));
    } else if (line == 31) {
      putLine(out, "C:\\PCB\\CNF\\" + folder + "\\DIR.LST");
    } else if (line % 5 == 0) {
      putLine(out, "C:\\PCB\\CNF\\" + folder + "\\MSGS" + std::to_string(line));
    } else {
      putLine(out, std::to_string(line % 3));
    }
  }
}

// The DIR listing file of a directory, as a path below the board's drive
// folder with '/' between its components.
std::string dirFilePath(unsigned conference, unsigned directory, unsigned serial, bool oneFolder) {
  if (oneFolder) return "PCB/DIR/DIR" + std::to_string(serial);
  return "PCB/CNF/" + conferenceFolder(conference) + "/DIR" + std::to_string(directory);
}

std::string dosPath(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return "C:\\" + path;
}

std::string dirListRecord(unsigned conference, unsigned directory, const std::string& dirFile,
                          const char* topic) {
  std::string folder = conferenceFolder(conference);
  std::string record = padded(dosPath(dirFile), kDirFileNameWidth);
  record += padded("C:\\FILES\\" + folder + "\\D" + std::to_string(directory) + "\\",
                   kDirectoryPathWidth);
  record +=
      padded(std::string(topic) + ", part " + std::to_string(directory), kDirDescriptionWidth);
  record += '\0';
  return record;
}

unsigned argument(const char* text, unsigned low, unsigned high, const char* what) {
  char* end = nullptr;
  unsigned long value = std::strtoul(text, &end, 10);
  if (*text == '\0' || *end != '\0' || value < low || value > high) {
    std::fprintf(stderr, "make_board: %s must be %u to %u, not %s\n", what, low, high, text);
    std::exit(2);
  }
  return static_cast<unsigned>(value);
}

}  // namespace

int main(int argc, char** argv) {
  const bool oneFolder = argc > 1 && std::strcmp(argv[1], "--one-folder") == 0;
  if (oneFolder) {
    --argc;
    ++argv;
  }
  unsigned unrelated = 0;
  if (oneFolder && argc > 2 && std::strcmp(argv[1], "--unrelated") == 0) {
    unrelated = argument(argv[2], 1, 1000000, "--unrelated");
    argc -= 2;
    argv += 2;
  }
  if (argc != 6) {
    std::fprintf(stderr,
                 "usage: make_board [--one-folder [--unrelated N]] SEED CONFERENCES DIRECTORIES "
                 "LINES FOLDER\n");
    return 2;
  }
  Random r{argument(argv[1], 0, 4000000000U, "SEED")};
  unsigned conferences = argument(argv[2], 1, 65535, "CONFERENCES");
  unsigned directories = argument(argv[3], 1, 1000000, "DIRECTORIES");
  unsigned lines = argument(argv[4], 1, 10000000, "LINES");
  std::string board = argv[5];

  makeFolder(board + "/C/PCB/CNF");
  if (oneFolder) makeFolder(board + "/C/PCB/DIR");
  if (unrelated > 0) {
    // Their own stream, so that the listing sources stay those of the same
    // board without them.
    Random names{r.state ^ 0x5DEECE66DULL};
    writeUnrelatedFiles(names, board + "/C/PCB/DIR", unrelated);
  }
  writeSettingsFile(board + "/zazeduv.cnf", "converter", "C:\\PCB\\PCBOARD.DAT  main settings");
  writeSettingsFile(board + "/C/PCB/PCBOARD.DAT", "board", "C:\\PCB\\CNAMES");

  Output names = create(board + "/C/PCB/CNAMES");
  Output manifest = create(board + "/bench.lst");
  unsigned serial = 0;  // the directory's number across all conferences
  for (unsigned conference = 0; conference < conferences; ++conference) {
    const char* topic = kTopics[conference % kTopicCount];
    std::string folder = conferenceFolder(conference);
    writeConferenceGroup(names, conference, topic);
    makeFolder(board + "/C/PCB/CNF/" + folder);
    Output dirList = create(board + "/C/PCB/CNF/" + folder + "/DIR.LST");
    for (unsigned directory = 1; directory <= directories; ++directory) {
      const char* dirTopic = kTopics[(conference + directory) % kTopicCount];
      const std::string dirFile = dirFilePath(conference, directory, ++serial, oneFolder);
      std::string record = dirListRecord(conference, directory, dirFile, dirTopic);
      if (record.size() != kDirectoryListRecordLength) {
        std::fprintf(stderr, "make_board: DIR.LST record of %zu bytes\n", record.size());
        return 1;
      }
      put(dirList, record);
      std::string sourceFolder = "C/FILES/" + folder + "/D" + std::to_string(directory);
      makeFolder(board + "/" + sourceFolder);
      writeListingSource(r, board + "/" + sourceFolder + "/QVFILES.BBS", lines, dirTopic,
                         directory);
      put(manifest, sourceFolder + "/QVFILES.BBS C/" + dirFile + "\n");
    }
    finish(dirList);
  }
  finish(manifest);
  finish(names);
  return 0;
}
