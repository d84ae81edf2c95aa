// What the check says of the bytes of the board: what each DIR listing file
// would become, compared with the file there now; the content of listing
// sources and DIR.LST files that the run would read wrongly without
// stopping; notes on what the layout makes of a listing. And the line after
// the abort block for a text file whose lines end with LF alone.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "driver/zazeduv.h"
#include "tests/board_builder.h"
#include "tests/support/host_faults.h"
#include "textfile/dry_run.h"
#include "textfile/host.h"

namespace {

using namespace board;
using testing_support::ChildResult;

ChildResult runCheck(const std::string& folder) {
  return testing_support::runInChild([] { driver::ZAZEDUV(driver::RunMode::kCheck); }, folder);
}

// The lines stand on standard error one after another, whole (the check
// may add lines of its own, as its count at the end).
void expectLines(const std::string& errors, const std::string& lines) {
  EXPECT_NE(errors.find(lines), std::string::npos) << errors;
  EXPECT_TRUE(errors.starts_with(lines) || errors.find("\n" + lines) != std::string::npos)
      << errors;
}

const std::string kEntry = "GAME.ZIP       12,345  01-02-93  A small puzzle game";
const std::string kListing =
    dirListing({entryLine("GAME.ZIP", "12345", "01-02-93", "A small puzzle game")});
const std::string kWould =
    "zazeduv: check: DIR listing file \"FILES\\GAMES.DIR\" at host path \"FILES/GAMES.DIR\": the "
    "run would ";
const std::string kSourceWarning =
    "zazeduv: check: warning: listing source \"FILES\\QVFILES.BBS\": ";
const std::string kSourcePath = " (host path \"FILES/QVFILES.BBS\")\n";
// The same for a source whose lines end with LF alone, with the line that
// gives each its CR (README "Line ends").
const std::string kSourcePathAndMend =
    " (host path \"FILES/QVFILES.BBS\"); to give every line its CR: sed -i 's/\\r*$/\\r/' "
    "FILES/QVFILES.BBS\n";

std::string withoutCarriageReturns(std::string text) {
  std::erase(text, '\r');
  return text;
}

// A listing source of count entries, and the DIR listing file it makes: one
// entry line each, more than the buffers of the service and the comparison
// hold.
std::string manyEntries(int count) {
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "F%07d.ZIP    1,000  01-02-93  File number %d", i, i);
    lines.push_back(line);
  }
  return dosText(lines);
}
std::string manyEntriesListing(int count, const std::string& lastDescription) {
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%07d.ZIP", i);
    lines.push_back(
        entryLine(name, "1000", "01-02-93",
                  i + 1 < count ? "File number " + std::to_string(i) : lastDescription));
  }
  return dirListing(lines);
}

TEST(CheckContent, SaysWhetherEachDirListingFileWouldChange) {
  struct Case {
    const char* name;
    bool exists;
    std::string old;  // the DIR listing file there now
    std::string would;
    std::string source = dosText({kEntry});
  };
  // The new listing is 3 lines: heading, rule and the entry line. Lines are
  // counted by CR LF ends; bytes behind the last one are one line more.
  constexpr int kMany = 40000;
  const std::vector<Case> cases = {
      {"no file there", false, "", "create it (3 lines)"},
      {"the same bytes", true, kListing, "replace it: unchanged"},
      {"the last line differs", true,
       dirListing({entryLine("GAME.ZIP", "12345", "01-02-93", "A small puzzle gamE")}),
       "replace it: 3 lines now, 3 after, first difference at line 3"},
      {"one line more now", true, kListing + "old line\r\n",
       "replace it: 4 lines now, 3 after, first difference at line 4"},
      {"the heading and the rule only", true, dirListing({}),
       "replace it: 2 lines now, 3 after, first difference at line 3"},
      {"the last line without its CR LF", true, kListing.substr(0, kListing.size() - 2),
       "replace it: 3 lines now, 3 after, first difference at line 3"},
      {"the last line without its LF", true, kListing.substr(0, kListing.size() - 1),
       "replace it: 3 lines now, 3 after, first difference at line 3"},
      {"an empty file", true, "", "replace it: 0 lines now, 3 after, first difference at line 1"},
      // No CR LF at all: one line, which differs at its first line end.
      {"the same text with LF ends", true, withoutCarriageReturns(kListing),
       "replace it: 1 line now, 3 after, first difference at line 1"},
      // Megabytes, read alongside in parts: only the last line differs.
      {"a long listing that differs in its last line", true,
       manyEntriesListing(kMany, "File number 4000O"),
       "replace it: 40002 lines now, 40002 after, first difference at line 40002",
       manyEntries(kMany)},
      {"a long listing, unchanged", true, manyEntriesListing(kMany, "File number 39999"),
       "replace it: unchanged", manyEntries(kMany)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    writeOneDirectoryBoard(folder, c.source);
    if (c.exists) writeFile(folder.at(kOneDirectoryDirFile), c.old);
    const FileMap before = snapshot(folder.path());
    const ChildResult check = runCheck(folder.path());
    EXPECT_EQ(check.exitStatus, 0);
    expectLines(check.errors, kWould + c.would + "\n");
    EXPECT_EQ(check.errors.find("check: warning"), std::string::npos) << check.errors;
    EXPECT_EQ(check.console, oneDirectoryConsole(false));
    EXPECT_TRUE(snapshot(folder.path()) == before) << "the check changed the board";
  }
}

// Bytes of a listing source that the run reads wrongly without stopping;
// the others, which the reader passes over as it should, are no warning.
TEST(CheckContent, WarnsOfListingSourceBytesTheRunReadsWrongly) {
  const std::string lost = "LOST.ZIP          100  01-02-93  Never read\r\n";
  const std::string next = "NEXT.ZIP          100  01-02-93  Another file\r\n";
  struct Case {
    const char* name;
    std::string source;
    std::string warning;    // "" for none
    int lines;              // of the new listing
    bool lineEnds = false;  // the warning is of lines that end with LF alone
  };
  const std::vector<Case> cases = {
      {"clean", dosText({kEntry}) + next, "", 4},
      {"an LF alone inside a line",
       dosText({kEntry}) + "NEXT.ZIP          100  01-02-93  first\nsecond\r\n",
       "line 2 ends with LF alone, not CR LF (lines counted by LF ends): the run joins the next "
       "line to it, and the LF goes into the DIR listing file as data",
       4, true},
      {"three LFs alone",
       dosText({kEntry}) + "NEXT.ZIP          100  01-02-93  a\nb\r\n" +
           "LAST.ZIP          100  01-02-93  c\nd\ne\r\n",
       "line 2 and 2 later lines end with LF alone, not CR LF (lines counted by LF ends): the "
       "run joins the next line to it, and the LF goes into the DIR listing file as data",
       5, true},
      // An LF where a record begins (a blank line with LF alone) is passed
      // over by the reader.
      {"an LF alone behind a CR LF", dosText({kEntry}) + "\n" + next, "", 4},
      // A line longer than the record comes in records of 256 positions; an
      // LF where the next one begins is passed over, one a byte earlier is
      // data. Each 256-character record is six continuation lines.
      {"an LF where a long line's next record begins",
       dosText({kEntry}) + std::string(256, 'x') + "\nmore\r\n", "", 10},
      {"an LF where a line of tabs fills its record",
       dosText({kEntry}) + std::string(32, '\t') + "\nmore\r\n", "", 4},
      {"an LF at the last position of a record",
       dosText({kEntry}) + std::string(255, 'x') + "\nmore\r\n",
       "line 2 ends with LF alone, not CR LF (lines counted by LF ends): the run joins the next "
       "line to it, and the LF goes into the DIR listing file as data",
       10, true},
      {"a 0x1A before the end", dosText({kEntry}) + "\x1a" + lost,
       "a 0x1A, the DOS end-of-file mark, begins line 2 (lines counted by LF ends): the run "
       "reads no further, and the " +
           std::to_string(lost.size()) + " bytes after it are not converted",
       3},
      {"a 0x1A as the last byte", dosText({kEntry}) + "\x1a", "", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    writeOneDirectoryBoard(folder, c.source);
    const ChildResult check = runCheck(folder.path());
    const std::string would = kWould + "create it (" + std::to_string(c.lines) + " lines)\n";
    if (c.warning.empty()) {
      EXPECT_EQ(check.exitStatus, 0);
      expectLines(check.errors, would);
      EXPECT_EQ(check.errors.find("check: warning"), std::string::npos) << check.errors;
    } else {
      EXPECT_EQ(check.exitStatus, 3);
      expectLines(check.errors, kSourceWarning + c.warning +
                                    (c.lineEnds ? kSourcePathAndMend : kSourcePath) + would);
    }
    EXPECT_EQ(check.console, oneDirectoryConsole(false));
  }
}

TEST(CheckContent, WarnsOfADirListThatIsNoWholeRecords) {
  const std::string warning = "zazeduv: check: warning: directory list \"MAIN.LST\": ";
  const std::string path = " (host path \"MAIN.LST\")";
  // A DIR.LST has no lines to give a CR: the warning of its line ends points
  // at the README's recipe for one.
  const std::string recipe =
      "; mend a DIR.LST that a text editor saved with line ends as the README's \"Writing a "
      "DIR.LST record\" shows";
  const std::string record = dirListFile({{"FILES\\GAMES.DIR", "FILES\\", "Games of all kinds"}});
  const std::string other = dirListFile({{"FILES\\OTHER.DIR", "FILES\\", "Other files"}});
  ASSERT_EQ(record.size(), 96u);
  std::string withLineEnd = record;
  withLineEnd.replace(94, 2, "\r\n");  // the end of the description field
  struct Case {
    const char* name;
    std::string dirList;
    std::vector<std::string> warnings;  // each with what follows its host path
  };
  const std::vector<Case> cases = {
      {"97 bytes",
       record + "X",
       {"its size, 97 bytes, is no multiple of its record of 96: a byte too many or too few "
        "shifts every record behind it, and the last record is cut short" +
        path}},
      {"a CR LF inside a record",
       withLineEnd,
       {"record 1 holds CR or LF bytes: a DIR.LST has none, and line ends that a text editor "
        "put in shift every record behind them" +
        path + recipe}},
      // Saved as text: CR LF behind each record, in records 2 and 3 as
      // the run counts them.
      {"saved as text",
       record + "\r\n" + other + "\r\n",
       {"its size, 196 bytes, is no multiple of its record of 96: a byte too many or too few "
        "shifts every record behind it, and the last record is cut short" +
            path,
        "record 2 and 1 later record hold CR or LF bytes: a DIR.LST has none, and line ends "
        "that a text editor put in shift every record behind them" +
            path + recipe}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    writeOneDirectoryBoard(folder, dosText({kEntry}));
    writeFile(folder.at("MAIN.LST"), c.dirList);
    const ChildResult check = runCheck(folder.path());
    EXPECT_NE(check.exitStatus, 0);
    for (const std::string& w : c.warnings) {
      expectLines(check.errors, warning + w + "\n");
    }
  }
}

// Notes change no exit status.
TEST(CheckContent, NotesTextEntriesAndEntriesWithoutADescription) {
  ScratchFolder folder;
  writeOneDirectoryBoard(folder, dosText({
                                     kEntry,
                                     "GAME.ARJ       12,345  01-02-93  The same in another packer",
                                     "BARE.ZIP          100  01-02-93",
                                     "    an indented line of text",
                                     "OTHER.ARJ         100  01-02-93  And one more",
                                 }));
  const std::string note = "zazeduv: check: note: listing source \"FILES\\QVFILES.BBS\": ";
  const ChildResult check = runCheck(folder.path());
  EXPECT_EQ(check.exitStatus, 0);
  // Heading, rule, GAME.ZIP, GAME.ARJ as text in two pieces, the entry
  // line of BARE.ZIP, the line of text, OTHER.ARJ as text in one piece.
  EXPECT_EQ(check.errors.find("check: warning"), std::string::npos) << check.errors;
  expectLines(check.errors,
              note +
                  "2 lines shaped like file entries have no \".ZIP\" in positions 2-9: the run "
                  "lays them out as text\n" +
                  note + "1 file entry has no description\n" + kWould + "create it (8 lines)\n");
}

// Lines shaped like file entries in the title block, in front of the first
// ".ZIP" entry, are left out of the DIR listing file with the rest of the
// title block: the note counts them and gives the line of the first.
TEST(CheckContent, NotesEntriesInTheTitleBlockThatTheRunLeavesOut) {
  const std::string tool = "PKZ204G.EXE   202,574  07-01-93  PKZIP 2.04g";
  const std::string note = "zazeduv: check: note: listing source \"FILES\\QVFILES.BBS\": ";
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::string says;  // "" where there is no note
  };
  const std::vector<Case> cases = {
      {"two, behind a title",
       {"The board's files", "", tool, "  an indented line", tool, kEntry},
       "2 lines shaped like file entries stand in front of the first \".ZIP\" entry, the first "
       "at line 3: the run leaves them out of the DIR listing file\n"},
      {"one, on the first line",
       {tool, kEntry, tool},
       "1 line shaped like a file entry stands in front of the first \".ZIP\" entry, at line 1: "
       "the run leaves it out of the DIR listing file\n"},
      {"no \".ZIP\" entry at all",
       {"Title", tool},
       "1 line shaped like a file entry stands in front of the first \".ZIP\" entry, at line 2: "
       "the run leaves it out of the DIR listing file\n"},
      {"none in front", {"Title", kEntry, tool}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    writeOneDirectoryBoard(folder, dosText(c.lines));
    const ChildResult check = runCheck(folder.path());
    EXPECT_EQ(check.exitStatus, 0) << check.errors;
    if (c.says.empty()) {
      EXPECT_EQ(check.errors.find("in front of"), std::string::npos) << check.errors;
    } else {
      expectLines(check.errors, note + c.says);
    }
  }
}

// Past the point where the run would stop, the check says nothing of what
// the run would write: no line for the DIR listing file, no note; warnings
// still go out.
TEST(CheckContent, PastTheStopOnlyWarnings) {
  ScratchFolder folder;
  writeOneDirectoryBoard(folder, dosText({kEntry, "GAME.ARJ       12,345  01-02-93  Text"}) +
                                     "NEXT.ZIP          100  01-02-93  first\nsecond\r\n");
  const ChildResult check = testing_support::runInChild(
      [] {
        textfile::markCheckStopped();
        driver::ZAZEDUV(driver::RunMode::kCheck);
      },
      folder.path());
  expectLines(check.errors, kSourceWarning +
                                "line 3 ends with LF alone, not CR LF (lines counted "
                                "by LF ends): the run joins the next line to it, "
                                "and the LF goes into the DIR listing file as data" +
                                kSourcePathAndMend);
  EXPECT_EQ(check.errors.find("would"), std::string::npos) << check.errors;
  EXPECT_EQ(check.errors.find("note"), std::string::npos) << check.errors;
}

// After the abort block: a text file whose lines end with LF alone is named
// as such, its lines counted by LF ends.
TEST(CheckContent, LinesEndingWithLfAloneAreNamedAfterTheAbort) {
  struct Case {
    const char* name;
    std::string source;
    std::string says;
    bool lineEnds;  // lines end with LF alone: the line gives the mend
  };
  const std::vector<Case> cases = {
      {"every line", withoutCarriageReturns(dosText({kEntry, kEntry, kEntry})),
       "lines 1 to 3 end with LF alone, not CR LF (lines counted by LF ends): the file ends "
       "before the line's CR",
       true},
      {"the lines behind the last CR", dosText({kEntry}) + "A\nB\n",
       "lines 2 to 3 end with LF alone, not CR LF (lines counted by LF ends): the file ends "
       "before the line's CR",
       true},
      {"one line, then a 0x1A", dosText({kEntry}) + "A\nB\x1a",
       "line 2 ends with LF alone, not CR LF (lines counted by LF ends): a 0x1A stands before "
       "the line's CR",
       true},
      {"no LF at all", dosText({kEntry}) + "A",
       "line 2 has no line end (CR LF): the file ends before the line's CR", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    writeOneDirectoryBoard(folder, c.source);
    const ChildResult run = runProgram(folder.path());
    EXPECT_EQ(run.exitStatus, 18);
    expectLines(run.errors,
                "zazeduv: listing source \"FILES\\QVFILES.BBS\" (record 1 of directory list "
                "\"MAIN.LST\"): " +
                    c.says + (c.lineEnds ? kSourcePathAndMend : kSourcePath));
  }
}

// ---------------------------------------------------------------------------
// A DIR listing file there now with holes: a sparse file, whose bytes never
// written read as NUL.

// A file of size bytes that holds the given bytes at their offsets and
// holes elsewhere (the file system keeps no block it was not given).
struct Piece {
  std::uint64_t offset;
  std::string bytes;
};
void writeSparse(const std::string& path, const std::vector<Piece>& pieces, std::uint64_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << path;
  for (const Piece& piece : pieces) {
    ASSERT_EQ(
        ::pwrite(fd, piece.bytes.data(), piece.bytes.size(), static_cast<off_t>(piece.offset)),
        static_cast<ssize_t>(piece.bytes.size()));
  }
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
  ::close(fd);
}
// The same bytes without holes.
std::string denseBytes(const std::vector<Piece>& pieces, std::uint64_t size) {
  std::string bytes(size, '\0');
  for (const Piece& piece : pieces) bytes.replace(piece.offset, piece.bytes.size(), piece.bytes);
  return bytes;
}

// The check's reads of every file, bounded: a check that reads more ends
// with kReadTooMuch. Holes that were read would pass the bound many times.
constexpr std::uint64_t kReadBound = std::uint64_t{16} << 20;
constexpr int kReadTooMuch = 99;
std::uint64_t bytesRead = 0;
ssize_t boundedRead(int fd, void* buffer, std::size_t count) {
  const ssize_t got = ::read(fd, buffer, count);
  if (got > 0) bytesRead += static_cast<std::uint64_t>(got);
  if (bytesRead > kReadBound) _exit(kReadTooMuch);
  return got;
}

// The check says of a sparse DIR listing file what it says of the same
// bytes without holes, which it never reads: a file of 64 GiB that holds a
// few blocks costs those blocks. Lines are counted by CR LF ends as ever; a
// hole holds none, and a CR in front of a hole ends no line with an LF
// behind it. Where the file system cannot tell its holes (lseek answers
// EINVAL) the file is read as it is.
TEST(CheckContent, ASparseDirListingFileCostsItsDataNotItsSize) {
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
  constexpr std::uint64_t kBlock = 4096;
  const std::string heading = dirListing({});  // the heading and the rule, 2 lines
  std::string toBlockEnd = heading + std::string(kBlock - 1 - heading.size(), 'x') + "\r";
  struct Case {
    const char* name;
    std::vector<Piece> pieces;
    std::uint64_t size;
    std::string would;  // the new listing is 3 lines: heading, rule and the entry line
    bool seekUnsupported = false;
  };
  const std::vector<Case> cases = {
      {"a hole between the rule and a last line",
       {{0, heading}, {kMiB, "X\r\n"}},
       kMiB + 3,
       "replace it: 3 lines now, 3 after, first difference at line 3"},
      {"a CR at a block's end, a hole, then its LF",
       {{0, toBlockEnd}, {kMiB, "\nY\r\n"}},
       kMiB + 4,
       "replace it: 3 lines now, 3 after, first difference at line 3"},
      {"a hole between the rule and a last line, holes unknown to the file system",
       {{0, heading}, {kMiB, "X\r\n"}},
       kMiB + 3,
       "replace it: 3 lines now, 3 after, first difference at line 3",
       true},
      // The new listing whole, then NUL bytes: one line more, which differs.
      {"the new listing, then a hole to 64 GiB",
       {{0, kListing}},
       64 * kGiB,
       "replace it: 4 lines now, 3 after, first difference at line 4"},
      {"two lines between holes of 32 GiB",
       {{0, heading}, {32 * kGiB, "A\r\nB\r\n"}},
       64 * kGiB + 6,
       "replace it: 5 lines now, 3 after, first difference at line 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool small = c.size <= 16 * kMiB;
    for (bool holes : {true, false}) {
      if (!holes && !small) continue;
      SCOPED_TRACE(holes ? "with holes" : "the same bytes without holes");
      ScratchFolder folder;
      writeOneDirectoryBoard(folder, dosText({kEntry}));
      if (holes) {
        writeSparse(folder.at(kOneDirectoryDirFile), c.pieces, c.size);
        struct stat info;
        ASSERT_EQ(::stat(folder.at(kOneDirectoryDirFile).c_str(), &info), 0);
        if (static_cast<std::uint64_t>(info.st_blocks) * 512 >= c.size) {
          GTEST_SKIP() << "the test's folder keeps no holes";
        }
      } else {
        writeFile(folder.at(kOneDirectoryDirFile), denseBytes(c.pieces, c.size));
      }
      const bool seekUnsupported = c.seekUnsupported;
      const ChildResult check = testing_support::runInChild(
          [seekUnsupported] {
            textfile::hostCalls.read = boundedRead;
            if (seekUnsupported) {
              testing_support::failHostCall(testing_support::HostCall::kSeek, EINVAL, 1, 1000);
            }
            driver::ZAZEDUV(driver::RunMode::kCheck);
          },
          folder.path());
      EXPECT_EQ(check.exitStatus, 0) << (check.exitStatus == kReadTooMuch ? "read the holes" : "");
      expectLines(check.errors, kWould + c.would + "\n");
    }
  }
}

}  // namespace
