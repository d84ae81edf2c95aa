// End-to-end runs under faults of the host: a disk that fills up while a
// DIR listing file is written, DIR file names that resolve to a file the run
// is reading or to a folder, and a console that has gone away.
//
// The full disk is a 64 KiB tmpfs mounted for the test (skipped where the
// test may not mount), reached from the board through a link, so that the
// DIR file name itself is an ordinary board name.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "driver/zazeduv.h"
#include "tests/board_builder.h"
#include "tests/support/host_faults.h"

namespace {

using namespace board;
using testing_support::makeFolders;

// ---------------------------------------------------------------------------
// No room on the disk.

// A tmpfs of 64 KiB mounted at path for as long as the object lives.
struct SmallDisk {
  explicit SmallDisk(const std::string& at) : path(at) {
    makeFolders(path);
    mounted = ::mount("tmpfs", path.c_str(), "tmpfs", 0, "size=64k") == 0;
  }
  ~SmallDisk() {
    if (mounted) ::umount2(path.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  std::size_t room() const {
    struct statvfs info;
    if (::statvfs(path.c_str(), &info) != 0) return 0;
    return static_cast<std::size_t>(info.f_bavail) * info.f_frsize;
  }

  std::string path;
  bool mounted = false;
};

// A listing source whose first record is a file entry and whose others are
// text records of 43 characters, and the DIR listing file it makes: the
// entry line, then one continuation line per text record (a piece holds 45).
struct Listing {
  std::string source;
  std::string dirFile;
};

Listing listingOf(unsigned textRecords) {
  std::vector<std::string> source{"A.ZIP           1,234  01-02-93  First file"};
  std::vector<std::string> lines{entryLine("A.ZIP", "1234", "01-02-93", "First file")};
  for (unsigned n = 0; n < textRecords; ++n) {
    char text[64];
    std::snprintf(text, sizeof text, "Line %05u of the listing, filling the disk", n);
    source.push_back(text);
    lines.push_back(continuationLine(text));
  }
  return {dosText(source), dirListing(lines)};
}

// One conference, one directory FILES\ whose DIR listing file lies behind
// the link FULL, on the small disk.
void writeFullDiskBoard(const std::string& root, const std::string& disk, const Listing& listing) {
  writeFile(root + "/zazeduv.cnf", settingsFile("PCBOARD.DAT"));
  writeFile(root + "/PCBOARD.DAT", settingsFile("CNAMES"));
  writeFile(root + "/CNAMES", cnamesFile({{"Main Board", "MAIN.LST"}}));
  writeFile(root + "/MAIN.LST", dirListFile({{"FULL\\BIG.DIR", "FILES\\", "Big directory"}}));
  writeFile(root + "/FILES/QVFILES.BBS", listing.source);
  ASSERT_EQ(::symlink(disk.c_str(), (root + "/FULL").c_str()), 0);
}

// The disk fills up while the DIR listing file is written. The service's
// buffer holds 64 KiB: a listing that overflows the disk by more than that
// meets the full disk in a write, a small one on a nearly full disk meets it
// at the close. Either way the run stops with IODIR's block for that
// operation, status "9" and 7, exit status 7, and the file holds every byte
// that the disk had room for.
TEST(Faults, NoRoomOnTheDiskStopsTheRunWithStatusSevenAndKeepsTheOldListing) {
  struct Case {
    const char* name;
    unsigned textRecords;
    bool fillTheDiskFirst;  // leave one page of room before the run
    const char* operationLine;
  };
  const Case cases[] = {
      {"full in a write", 2500, false, "Error during first write"},
      {"full at the close", 150, true, "Error during close"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder scratch;
    SmallDisk disk(scratch.at("disk"));
    if (!disk.mounted)
      GTEST_SKIP() << "no tmpfs can be mounted here (" << std::strerror(errno) << ")";
    const std::string root = scratch.at("board");
    const Listing listing = listingOf(c.textRecords);
    writeFullDiskBoard(root, disk.path, listing);
    writeFile(disk.path + "/BIG.DIR", "old listing\r\n");
    if (c.fillTheDiskFirst) {
      const std::size_t page = 4096;
      writeFile(disk.path + "/FILLER", std::string(disk.room() - page, 'f'));
      ASSERT_EQ(disk.room(), page);
      ASSERT_LT(page, listing.dirFile.size());
    }
    // Small enough to stay in the service's buffer up to the close, or
    // more than the buffer and the disk together.
    const std::size_t buffer = textfile::kBufferSize;
    if (c.fillTheDiskFirst) {
      ASSERT_LT(listing.dirFile.size(), buffer);
    } else {
      ASSERT_GT(listing.dirFile.size(), disk.room() + buffer);
    }
    const FileMap before = snapshot(root);

    ChildResult run = runProgram(root);
    EXPECT_EQ(run.exitStatus, kNoRoom);
    EXPECT_EQ(run.console, conferenceLines(0, "Main Board") + directoryLine("Big directory") +
                               moduleFailure("iodir", kNoRoom, "", c.operationLine, false));
    // The old listing stays whole, and the new one's temporary file goes.
    EXPECT_EQ(readFile(disk.path + "/BIG.DIR"), "old listing\r\n");
    std::vector<std::string> left = testing_support::entriesOf(disk.path);
    std::erase(left, std::string("FILLER"));
    EXPECT_EQ(left, std::vector<std::string>{"BIG.DIR"});
    // The link's folder is not part of the snapshot.
    EXPECT_TRUE(snapshot(root) == before) << "a board file was changed";
  }
}

// ---------------------------------------------------------------------------
// DIR file names that the delete of the DIR listing file refuses.

// Where a board's files lie. Each board has one conference whose DIR.LST
// lists one directory, with the DIR file name of the case.
enum class RefusedBoard {
  // Drive folder C: C\PCB holds PCBOARD.DAT, CNAMES and MAIN.LST, the
  // DIR.LST; the directory is C\FILES, and C\LINK.DIR (a link) and
  // C\HARD.DIR (a second name) lead to its listing source too.
  kDriveFolder,
  // zazeduv.cnf, PCBOARD.DAT, CNAMES and MAIN.LST in the board folder; the
  // directory is C:\FILES.
  kFolderNames,
  // As kFolderNames, but the DIR.LST is the file C, and the directory is
  // FILES: no folder c or C exists.
  kDirListNamedC,
};

const char* descriptionOf(RefusedBoard kind) {
  switch (kind) {
    case RefusedBoard::kDriveFolder:
      return "Files being read";
    case RefusedBoard::kFolderNames:
      return "A folder";
    case RefusedBoard::kDirListNamedC:
      return "Drive letter name";
  }
  return "";
}

void writeRefusedBoard(const ScratchFolder& folder, RefusedBoard kind,
                       const std::string& dirFileName) {
  const std::string source = dosText({"GAME.ZIP       12,345  01-02-93  A small puzzle game"});
  const std::string description = descriptionOf(kind);
  switch (kind) {
    case RefusedBoard::kDriveFolder:
      writeFile(folder.at("zazeduv.cnf"), settingsFile("C:\\PCB\\PCBOARD.DAT"));
      writeFile(folder.at("C/PCB/PCBOARD.DAT"), settingsFile("C:\\PCB\\CNAMES"));
      writeFile(folder.at("C/PCB/CNAMES"), cnamesFile({{"Main Board", "C:\\PCB\\MAIN.LST"}}));
      writeFile(folder.at("C/PCB/MAIN.LST"),
                dirListFile({{dirFileName, "C:\\FILES\\", description}}));
      writeFile(folder.at("C/FILES/QVFILES.BBS"), source);
      ASSERT_EQ(::symlink("FILES/QVFILES.BBS", folder.at("C/LINK.DIR").c_str()), 0);
      ASSERT_EQ(::link(folder.at("C/FILES/QVFILES.BBS").c_str(), folder.at("C/HARD.DIR").c_str()),
                0);
      break;
    case RefusedBoard::kFolderNames:
      writeSettingsChain(folder, cnamesFile({{"Main Board", "MAIN.LST"}}));
      writeFile(folder.at("MAIN.LST"), dirListFile({{dirFileName, "C:\\FILES\\", description}}));
      writeFile(folder.at("C/FILES/QVFILES.BBS"), source);
      break;
    case RefusedBoard::kDirListNamedC:
      writeSettingsChain(folder, cnamesFile({{"Main Board", "C"}}));
      writeFile(folder.at("C"), dirListFile({{dirFileName, "FILES\\", description}}));
      writeFile(folder.at("FILES/QVFILES.BBS"), source);
      break;
  }
}

// A DIR file name that resolves to a file the run holds open for reading, or
// to a folder, is refused at the delete: IODIR's delete block with "9" and
// 37, exit status 37, and every file stays as it was.
TEST(Faults, DirFileNameOfAFileBeingReadOrOfAFolderIsRefusedAtTheDelete) {
  struct Case {
    const char* name;
    RefusedBoard board;
    std::string dirFileName;
  };
  const Case cases[] = {
      {"the listing source as the record spells it", RefusedBoard::kDriveFolder,
       "C:\\FILES\\QVFILES.BBS"},
      {"the listing source in other letter case", RefusedBoard::kDriveFolder,
       "c:/files//qvfiles.bbs"},
      {"the listing source through a folder and ..", RefusedBoard::kDriveFolder,
       "\\FILES\\SUB\\..\\QVFILES.BBS"},
      {"a link to the listing source", RefusedBoard::kDriveFolder, "C:\\LINK.DIR"},
      {"a second name of the listing source", RefusedBoard::kDriveFolder, "C:\\HARD.DIR"},
      {"the DIR.LST being scanned", RefusedBoard::kDriveFolder, "C:\\PCB\\MAIN.LST"},
      {"the DIR.LST in other letter case", RefusedBoard::kDriveFolder, "c:pcb\\Main.Lst"},
      // "c:" names the file C in the other letter case, which is the DIR.LST
      // being scanned, though no drive folder of that name exists.
      {"a drive letter alone naming the DIR.LST being scanned", RefusedBoard::kDirListNamedC, "c:"},
      // Folders, with the drive letter in either case.
      {"the folder C:", RefusedBoard::kFolderNames, "C:"},
      {"the folder c:", RefusedBoard::kFolderNames, "c:"},
      {"the folder C:\\", RefusedBoard::kFolderNames, "C:\\"},
      {"the folder c:\\", RefusedBoard::kFolderNames, "c:\\"},
      {"the folder C:\\FILES", RefusedBoard::kFolderNames, "C:\\FILES"},
      {"the folder c:\\files\\", RefusedBoard::kFolderNames, "c:\\files\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    writeRefusedBoard(folder, c.board, c.dirFileName);
    ASSERT_FALSE(HasFatalFailure());
    const FileMap before = snapshot(folder.path());

    ChildResult run = runProgram(folder.path());
    EXPECT_EQ(run.exitStatus, kRefused);
    EXPECT_EQ(
        run.console,
        conferenceLines(0, "Main Board") + directoryLine(descriptionOf(c.board)) +
            moduleFailure("iodir", kRefused, "", "Error during delete of the data file", false));
    expectFiles(folder.path(), before, {});
  }
}

// ---------------------------------------------------------------------------
// The console going away.

// 460 conferences with an empty DIR.LST print more than the console's 64 KiB
// buffer, so the console fails while the run goes on; the last conference
// then has two directories. With the second one's listing source missing,
// the run stops at its open.
void writeLongConsoleBoard(const ScratchFolder& folder, bool secondSourceMissing) {
  std::vector<Conference> conferences;
  for (int n = 0; n < 460; ++n)
    conferences.push_back({"Conference " + std::to_string(n), "EMPTY.LST"});
  conferences.push_back({"Last conference", "LAST.LST"});
  writeSettingsChain(folder, cnamesFile(conferences));
  writeFile(folder.at("EMPTY.LST"), "");
  writeFile(folder.at("LAST.LST"), dirListFile({{"ONE\\ONE.DIR", "ONE\\", "First directory"},
                                                {"TWO\\TWO.DIR", "TWO\\", "Second directory"}}));
  writeFile(
      folder.at("ONE/QVFILES.BBS"),
      dosText({"GAME.ZIP       12,345  01-02-93  A small puzzle game" + kSep + "with twenty levels",
               "    Requires a colour screen"}));
  if (!secondSourceMissing) {
    writeFile(folder.at("TWO/QVFILES.BBS"), dosText({"TOOL.ZIP          999  03-04-95  A tool"}));
  }
}

// Every DIR listing file whole (the first alone where the second listing
// source is missing, which stops the run with 13), the other files as they
// were.
void expectBothListings(const ChildResult& run, const ScratchFolder& folder, const FileMap& before,
                        bool secondSourceMissing) {
  const std::string one = dirListing(
      {entryLine("GAME.ZIP", "12345", "01-02-93", "A small puzzle game"),
       continuationLine("with twenty levels"), continuationLine("    Requires a colour screen")});
  const std::string two = dirListing({entryLine("TOOL.ZIP", "999", "03-04-95", "A tool")});
  EXPECT_EQ(run.signal, 0);
  if (secondSourceMissing) {
    expectFiles(folder.path(), before, {{"ONE/ONE.DIR", one}});
  } else {
    expectFiles(folder.path(), before, {{"ONE/ONE.DIR", one}, {"TWO/TWO.DIR", two}});
  }
}

// The console of that board: every conference's two lines, and the last
// one's directories.
std::string longConsole(bool secondSourceMissing) {
  std::string console;
  for (int n = 0; n < 460; ++n) console += conferenceLines(n, "Conference " + std::to_string(n));
  console += conferenceLines(460, "Last conference") + directoryLine("First directory") +
             directoryLine("Second directory");
  return secondSourceMissing ? console : console + kEndLine;
}

// The line at the end of a run whose console was lost from line on.
std::string lostConsoleLine(std::size_t line, int error) {
  return "zazeduv: the console (standard output) was lost from its line " + std::to_string(line) +
         " on: " + std::strerror(error) + "\n";
}

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Standard output a pipe whose reader has gone, or a redirect to a full
// disk: the run neither stops nor is killed, and every DIR listing file is
// complete. A reader that went away wanted no more: the exit status is the
// one the run would have had, and nothing is said of it. A full disk is
// told in one line at the end (from the console's first line on), and a run
// that would have ended with 0 ends with 74; a stopped run keeps its status.
TEST(Faults, ConsoleGoingAwayDoesNotStopTheConversion) {
  for (bool closedPipe : {true, false}) {
    for (bool secondSourceMissing : {false, true}) {
      SCOPED_TRACE(std::string(closedPipe ? "closed pipe" : "/dev/full") +
                   (secondSourceMissing ? ", second listing source missing" : ""));
      ScratchFolder folder;
      writeLongConsoleBoard(folder, secondSourceMissing);
      const FileMap before = snapshot(folder.path());

      int consoleFd = -1;
      if (closedPipe) {
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        ::close(ends[0]);
        consoleFd = ends[1];
      } else {
        consoleFd = ::open("/dev/full", O_WRONLY);
        ASSERT_GE(consoleFd, 0);
      }
      ChildResult run = testing_support::runProgramWith(folder.path(), {}, 60, consoleFd);
      ::close(consoleFd);

      EXPECT_EQ(run.console, "") << "the console was not the descriptor given";
      expectBothListings(run, folder, before, secondSourceMissing);
      if (closedPipe) {
        EXPECT_EQ(run.exitStatus, secondSourceMissing ? kNotFound : 0);
        EXPECT_EQ(run.errors.find("console"), std::string::npos) << run.errors;
      } else {
        EXPECT_EQ(run.exitStatus, secondSourceMissing ? kNotFound : textfile::kConsoleLostStatus);
        EXPECT_TRUE(endsWith(run.errors, lostConsoleLine(1, ENOSPC))) << run.errors;
      }
    }
  }
}

// The console lost at a later line: a check on a full disk, and a run whose
// console (a pipe, written a page at a time) fails at its second write. The
// line is the one that holds the first byte that did not reach it; the run
// still converts every directory.
TEST(Faults, ALostConsoleIsToldWithTheLineFromWhichItWasLost) {
  const std::string console = longConsole(false);
  {
    SCOPED_TRACE("--check >/dev/full");
    ScratchFolder folder;
    writeLongConsoleBoard(folder, false);
    const FileMap before = snapshot(folder.path());
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    ChildResult run = testing_support::runProgramWith(folder.path(), {"--check"}, 60, full);
    ::close(full);
    EXPECT_EQ(run.exitStatus, textfile::kConsoleLostStatus);
    EXPECT_TRUE(endsWith(run.errors,
                         "zazeduv: check: 0 problems, 0 warnings\n" + lostConsoleLine(1, ENOSPC)))
        << run.errors;
    expectFiles(folder.path(), before, {});
  }
  {
    SCOPED_TRACE("an I/O error at the console's second write");
    ScratchFolder folder;
    writeLongConsoleBoard(folder, false);
    const FileMap before = snapshot(folder.path());
    constexpr std::size_t kFirstWrite = 4096;
    const std::size_t lostLine =
        static_cast<std::size_t>(std::count(console.begin(), console.begin() + kFirstWrite, '\n')) +
        1;
    ChildResult run = testing_support::runInChild(
        [] {
          testing_support::failHostCall(testing_support::HostCall::kWrite, EIO, 2, 1, "console");
          driver::ZAZEDUV();
        },
        folder.path());
    EXPECT_EQ(run.exitStatus, textfile::kConsoleLostStatus);
    EXPECT_EQ(run.console, console.substr(0, kFirstWrite));
    EXPECT_EQ(run.errors, lostConsoleLine(lostLine, EIO));
    expectBothListings(run, folder, before, false);
  }
}

// Standard input, output and error not open at all: the run converts the
// board as ever, and no console byte lands in a board file.
TEST(Faults, ClosedStandardStreamsNeverReachABoardFile) {
  for (bool secondSourceMissing : {false, true}) {
    SCOPED_TRACE(secondSourceMissing ? "second listing source missing" : "whole board");
    ScratchFolder folder;
    writeLongConsoleBoard(folder, secondSourceMissing);
    const FileMap before = snapshot(folder.path());
    ChildResult run = testing_support::runInChild(
        [] {
          ::close(STDIN_FILENO);
          ::close(STDOUT_FILENO);
          ::close(STDERR_FILENO);
          ::execl(ZAZEDUV_BINARY, ZAZEDUV_BINARY, static_cast<char*>(nullptr));
          _exit(126);
        },
        folder.path());
    EXPECT_EQ(run.exitStatus, secondSourceMissing ? kNotFound : 0);
    expectBothListings(run, folder, before, secondSourceMissing);
  }
}

// ---------------------------------------------------------------------------
// A listing source that another process holds a lease on.

const std::string kLeasedSource = dosText({"A.ZIP           1,234  01-02-93  First file"});
// What the holder writes while it lets go, as long as the first.
const std::string kSourceOfTheHolder = dosText({"B.ZIP           5,678  03-04-95  Fresh file"});

// The holder of a write lease: at its break (SIGIO) it writes its own
// listing over the file through its descriptor, then lets go; at the first
// break it takes the lease again at once, so that an open that only tries
// again later (as the board's survey and then the run open each input) still
// meets a lease.
int holderFd = -1;
int holderBreaks = -1;  // a byte to the test at each break of the lease
volatile std::sig_atomic_t holderLetGo = 0;
volatile std::sig_atomic_t leasesAgain = 1;  // how many times it takes the lease again
void letGo(int) {
  const ssize_t written =
      ::pwrite(holderFd, kSourceOfTheHolder.data(), kSourceOfTheHolder.size(), 0);
  (void)written;  // the run's DIR listing file shows whether it was
  const ssize_t told = ::write(holderBreaks, "b", 1);
  (void)told;
  ::fcntl(holderFd, F_SETLEASE, F_UNLCK);
  if (leasesAgain > 0) {
    leasesAgain = leasesAgain - 1;
    if (::fcntl(holderFd, F_SETLEASE, F_WRLCK) == 0) return;
  }
  holderLetGo = 1;
}

// A write lease on the listing source (fcntl F_SETLEASE, F_WRLCK, as kernel
// oplocks and NFS delegations take): the run's open waits for its holder,
// as a blocking open does, and converts what the holder left in the file.
TEST(Faults, AListingSourceUnderALeaseIsReadOnceItsHolderLetsGo) {
  ScratchFolder folder;
  writeOneDirectoryBoard(folder, kLeasedSource);
  ASSERT_EQ(kLeasedSource.size(), kSourceOfTheHolder.size());
  const std::string source = folder.at(kOneDirectorySource);
  const FileMap before = snapshot(folder.path());  // before the lease, which its reads would break
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  int breaks[2];
  ASSERT_EQ(::pipe2(breaks, O_NONBLOCK), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    ::close(ready[0]);
    ::close(breaks[0]);
    holderBreaks = breaks[1];
    ::alarm(60);
    sigset_t io;
    sigemptyset(&io);
    sigaddset(&io, SIGIO);
    ::sigprocmask(SIG_BLOCK, &io, nullptr);
    struct sigaction action {};
    action.sa_handler = letGo;
    ::sigaction(SIGIO, &action, nullptr);
    holderFd = ::open(source.c_str(), O_RDWR | O_CLOEXEC);
    const bool leased = holderFd >= 0 && ::fcntl(holderFd, F_SETLEASE, F_WRLCK) == 0;
    if (::write(ready[1], leased ? "y" : "n", 1) != 1 || !leased) _exit(1);
    sigset_t none;
    sigemptyset(&none);
    while (holderLetGo == 0) ::sigsuspend(&none);
    _exit(0);
  }
  ::close(ready[1]);
  ::close(breaks[1]);
  char answer = 'n';
  const bool leased = ::read(ready[0], &answer, 1) == 1 && answer == 'y';
  ::close(ready[0]);
  if (!leased) {
    ::close(breaks[0]);
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    GTEST_SKIP() << "cannot take a write lease on " << source;
  }
  const ChildResult run = testing_support::runProgram(folder.path(), 60);
  // The run broke the lease where the holder told of a break. A holder that
  // took the lease again only after the run had read and closed the file
  // waits for a break that no one makes: it is ended here.
  char told = 0;
  const bool broken = ::read(breaks[0], &told, 1) == 1;
  ::close(breaks[0]);
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  EXPECT_TRUE(broken) << "the lease was never broken";
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_EQ(run.console, oneDirectoryConsole(false));
  expectFiles(
      folder.path(), before,
      {{kOneDirectorySource, kSourceOfTheHolder},
       {kOneDirectoryDirFile, dirListing({entryLine("B.ZIP", "5678", "03-04-95", "Fresh file")})}});
}

// The open that a lease refuses (EWOULDBLOCK through the host layer) is
// made again as a blocking open only for a regular file: a FIFO there is
// refused at once, as ever, and never waited on.
TEST(Faults, AnOpenRefusedForALeaseWaitsOnlyForARegularFile) {
  struct Case {
    const char* name;
    bool fifo;
  };
  for (const Case& c : {Case{"a regular file", false}, Case{"a FIFO", true}}) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    writeOneDirectoryBoard(folder, kLeasedSource);
    if (c.fifo) {
      ASSERT_EQ(::unlink(folder.at(kOneDirectorySource).c_str()), 0);
      ASSERT_EQ(::mkfifo(folder.at(kOneDirectorySource).c_str(), 0644), 0);
    }
    const FileMap before = snapshot(folder.path());
    const ChildResult run = testing_support::runInChild(
        [] {
          ::alarm(20);  // a FIFO waited on would hang here
          testing_support::failHostCall(testing_support::HostCall::kOpen, EWOULDBLOCK, 1, 1,
                                        "QVFILES.BBS");
          driver::ZAZEDUV();
        },
        folder.path());
    EXPECT_EQ(run.signal, 0);
    if (c.fifo) {
      EXPECT_EQ(run.exitStatus, kHostFailure);
      EXPECT_EQ(run.console,
                conferenceLines(0, kOneConferenceName) + directoryLine(kOneDirectoryDescription) +
                    moduleFailure("ioqvf", kHostFailure, "", "Error during open", false));
      EXPECT_EQ(run.errors,
                "zazeduv: listing source \"FILES\\QVFILES.BBS\" (record 1 of directory list "
                "\"MAIN.LST\"): it is a device or pipe, not a file (host path "
                "\"FILES/QVFILES.BBS\")\nzazeduv: stopped with no DIR listing file replaced or "
                "created\n");
      expectFiles(folder.path(), before, {});
    } else {
      EXPECT_EQ(run.exitStatus, 0) << run.errors;
      EXPECT_EQ(run.console, oneDirectoryConsole(false));
      expectFiles(folder.path(), before,
                  {{kOneDirectoryDirFile,
                    dirListing({entryLine("A.ZIP", "1234", "01-02-93", "First file")})}});
    }
  }
}

}  // namespace
