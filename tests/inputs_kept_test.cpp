// End-to-end runs: the run never replaces a file it reads, before or after
// the directory whose DIR listing file names it, by any spelling, link or
// hard link; a survey of the inputs that the host fails stops the run before
// its first write; and a file cut while it is read stops the run.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "board/input_survey.h"
#include "driver/zazeduv.h"
#include "tests/board_builder.h"
#include "tests/support/host_faults.h"
#include "textfile/host.h"

namespace {

using namespace board;
using testing_support::HostCall;
using testing_support::runInChild;

const std::string kReadsReason =
    "file that the run reads (zazeduv.cnf, PCBOARD.DAT, CNAMES, a DIR.LST or a listing source)";

std::string sourceOf(const std::string& name) {
  return dosText({padded(name + ".ZIP", 15) + "12,345  01-02-93  The " + name + " file"});
}
std::string listingOf(const std::string& name) {
  return dirListing({entryLine(name + ".ZIP", "12345", "01-02-93", "The " + name + " file")});
}

// Two conferences: Main Board with directories 1 (A\) and 2 (B\) in
// MAIN.LST, Second Board with directory 3 (C\) in SECOND.LST. Directory n
// writes OUT\DIRn unless it is the one given the name dirFile. The listing
// source of C is a link to SHARED\LIST.TXT; LINK.DIR links to B's listing
// source, HARD.DIR is a second name of it and CN.LNK one of CNAMES.
void writeBoard(const ScratchFolder& folder, int named, const std::string& dirFile) {
  const auto dirOf = [&](int n) { return n == named ? dirFile : "OUT\\DIR" + std::to_string(n); };
  writeSettingsChain(folder,
                     cnamesFile({{"Main Board", "MAIN.LST"}, {"Second Board", "SECOND.LST"}}));
  writeFile(folder.at("MAIN.LST"),
            dirListFile({{dirOf(1), "A\\", "First"}, {dirOf(2), "B\\", "Second"}}));
  writeFile(folder.at("SECOND.LST"), dirListFile({{dirOf(3), "C\\", "Third"}}));
  writeFile(folder.at("A/QVFILES.BBS"), sourceOf("A"));
  writeFile(folder.at("B/QVFILES.BBS"), sourceOf("B"));
  writeFile(folder.at("SHARED/LIST.TXT"), sourceOf("C"));
  testing_support::makeFolders(folder.at("C"));
  testing_support::makeFolders(folder.at("OUT"));
  ASSERT_EQ(::symlink("../SHARED/LIST.TXT", folder.at("C/QVFILES.BBS").c_str()), 0);
  ASSERT_EQ(::symlink("B/QVFILES.BBS", folder.at("LINK.DIR").c_str()), 0);
  ASSERT_EQ(::link(folder.at("B/QVFILES.BBS").c_str(), folder.at("HARD.DIR").c_str()), 0);
  ASSERT_EQ(::link(folder.at("CNAMES").c_str(), folder.at("CN.LNK").c_str()), 0);
}

// The console of the directories before directory n, and its own line.
std::string consoleUpTo(int n) {
  std::string console = conferenceLines(0, "Main Board") + directoryLine("First");
  if (n >= 2) console += directoryLine("Second");
  if (n >= 3) console += conferenceLines(1, "Second Board") + directoryLine("Third");
  return console;
}

// The DIR listing files written before directory n.
FileMap writtenBefore(int n) {
  FileMap written;
  const char* names[] = {"A", "B", "C"};
  for (int k = 1; k < n; ++k) written["OUT/DIR" + std::to_string(k)] = listingOf(names[k - 1]);
  return written;
}

// A DIR listing file that is a file the run reads, before or after its
// directory, is refused at its delete as a listing's own source is: IODIR's
// block with "9"/37, exit 37, nothing after it, every input as it was. The
// check foresees it with the same block and status.
TEST(InputsKept, DirListingFileThatIsAFileTheRunReadsIsRefusedAtItsDelete) {
  struct Case {
    const char* name;
    int directory;  // the directory whose DIR listing file it is
    const char* dirFile;
    bool throughLink;
  };
  const Case cases[] = {
      {"a later directory's listing source", 1, "B\\QVFILES.BBS", false},
      {"a later directory's listing source in other letter case", 1, "b\\qvfiles.bbs", false},
      {"an earlier directory's listing source", 2, "a\\QVFILES.bbs", false},
      {"a link to a later directory's listing source", 1, "LINK.DIR", true},
      {"a second name of a later directory's listing source", 1, "HARD.DIR", false},
      {"the file a later listing source links to", 2, "shared\\list.txt", false},
      {"PCBOARD.DAT in other letter case", 1, "pcboard.dat", false},
      {"zazeduv.cnf", 2, "Zazeduv.Cnf", false},
      {"a second name of CNAMES", 1, "CN.LNK", false},
      {"a later conference's DIR.LST", 2, "second.lst", false},
      {"an earlier conference's DIR.LST", 3, "MAIN.LST", false},
  };
  for (const Case& c : cases) {
    for (bool check : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (check ? ", --check" : ""));
      ScratchFolder folder;
      writeBoard(folder, c.directory, c.dirFile);
      ASSERT_FALSE(HasFatalFailure());
      const FileMap before = snapshot(folder.path());

      const ChildResult run = testing_support::runProgramWith(
          folder.path(), check ? std::vector<std::string>{"--check"} : std::vector<std::string>{});
      EXPECT_EQ(run.exitStatus, kRefused);
      EXPECT_EQ(run.console, consoleUpTo(c.directory) +
                                 moduleFailure("iodir", kRefused, "",
                                               "Error during delete of the data file", false));
      EXPECT_NE(run.errors.find(std::string(c.throughLink ? "it is a link to a " : "it is a ") +
                                kReadsReason),
                std::string::npos)
          << run.errors;
      expectFiles(folder.path(), before, check ? FileMap{} : writtenBefore(c.directory));
    }
  }
}

// The board's lock file, which every run takes beside zazeduv.cnf, is no
// DIR listing file in any letter case: the run and the check refuse it at
// its delete, and the lock file stays as the run made it.
TEST(InputsKept, DirListingFileNamedLikeTheBoardsLockIsRefused) {
  for (const char* name : {".zazeduv.lock", ".ZAZEDUV.LOCK"}) {
    for (bool check : {false, true}) {
      SCOPED_TRACE(std::string(name) + (check ? ", --check" : ""));
      ScratchFolder folder;
      writeBoard(folder, 1, name);
      ASSERT_FALSE(HasFatalFailure());
      const FileMap before = snapshot(folder.path());

      const ChildResult run = testing_support::runProgramWith(
          folder.path(), check ? std::vector<std::string>{"--check"} : std::vector<std::string>{});
      EXPECT_EQ(run.exitStatus, kRefused);
      EXPECT_EQ(run.console,
                consoleUpTo(1) + moduleFailure("iodir", kRefused, "",
                                               "Error during delete of the data file", false));
      EXPECT_NE(run.errors.find("it is the board's lock file"), std::string::npos) << run.errors;
      expectFiles(folder.path(), before, {});
      struct stat lock {};
      if (!check) {
        ASSERT_EQ(::stat(folder.at(kBoardLockName).c_str(), &lock), 0);
        EXPECT_EQ(lock.st_size, 0);
        EXPECT_EQ(lock.st_mode & 0777, 0600u);
      }
    }
  }
}

// Two directories that name one DIR listing file are both outputs: the
// second replaces the first's listing, also where the old file had a second
// name elsewhere (which keeps its bytes). The check warns, as it did.
TEST(InputsKept, TwoDirectoriesNamingOneDirListingFileStillConvert) {
  for (bool secondName : {false, true}) {
    SCOPED_TRACE(secondName ? "the old file has a second name" : "a plain old file");
    ScratchFolder folder;
    writeSettingsChain(folder, cnamesFile({{"Main Board", "MAIN.LST"}}));
    writeFile(folder.at("MAIN.LST"),
              dirListFile({{"OUT\\SAME", "A\\", "First"}, {"OUT\\SAME", "B\\", "Second"}}));
    writeFile(folder.at("A/QVFILES.BBS"), sourceOf("A"));
    writeFile(folder.at("B/QVFILES.BBS"), sourceOf("B"));
    writeFile(folder.at("OUT/SAME"), "old listing\r\n");
    if (secondName) {
      testing_support::makeFolders(folder.at("KEEP"));
      ASSERT_EQ(::link(folder.at("OUT/SAME").c_str(), folder.at("KEEP/COPY").c_str()), 0);
    }
    const FileMap before = snapshot(folder.path());

    const ChildResult check = testing_support::runProgramWith(folder.path(), {"--check"});
    EXPECT_EQ(check.exitStatus, 3) << check.errors;
    const ChildResult run = runProgram(folder.path());
    EXPECT_EQ(run.exitStatus, 0) << run.errors;
    EXPECT_EQ(run.console, conferenceLines(0, "Main Board") + directoryLine("First") +
                               directoryLine("Second") + kEndLine);
    expectFiles(folder.path(), before, {{"OUT/SAME", listingOf("B")}});
  }
}

// Past the survey's bounds (lowered here to one input kept and one suspect
// a walk), every existing DIR listing file is compared with the inputs by
// walks of its own: an input is still refused, and the files that are no
// input still convert.
TEST(InputsKept, PastTheSurveysBoundsAnInputIsStillRefused) {
  for (bool inputNamed : {true, false}) {
    SCOPED_TRACE(inputNamed ? "directory 3 names PCBOARD.DAT" : "no input named");
    ScratchFolder folder;
    writeBoard(folder, 3, inputNamed ? "pcboard.dat" : "OUT\\DIR3");
    ASSERT_FALSE(HasFatalFailure());
    for (const char* name : {"OUT/DIR1", "OUT/DIR2", "OUT/DIR3"})
      writeFile(folder.at(name), "old\r\n");
    const FileMap before = snapshot(folder.path());

    const ChildResult run = runInChild(
        [] {
          board::setBoardSurveyBoundsForTest(1, 1);
          driver::ZAZEDUV();
        },
        folder.path());
    if (inputNamed) {
      EXPECT_EQ(run.exitStatus, kRefused);
      EXPECT_EQ(run.console,
                consoleUpTo(3) + moduleFailure("iodir", kRefused, "",
                                               "Error during delete of the data file", false));
      expectFiles(folder.path(), before, writtenBefore(3));
    } else {
      EXPECT_EQ(run.exitStatus, 0) << run.errors;
      EXPECT_EQ(run.console, consoleUpTo(3) + kEndLine);
      FileMap written = writtenBefore(4);
      expectFiles(folder.path(), before, written);
    }
  }
}

// ---------------------------------------------------------------------------
// A survey that the host fails.

// Directory 2's DIR listing file is directory 3's listing source, which the
// run must refuse. MAIN.LST is a link into LISTS and directory 1 is named in
// other letter case, so that the survey follows a link and matches a name
// in a folder on its way.
void writeSurveyedBoard(const ScratchFolder& folder) {
  writeSettingsChain(folder, cnamesFile({{"Main Board", "MAIN.LST"}}));
  writeFile(folder.at("LISTS/MAIN.LST"), dirListFile({{"OUT\\DIR1", "one\\", "First"},
                                                      {"THREE\\QVFILES.BBS", "TWO\\", "Second"},
                                                      {"OUT\\DIR3", "THREE\\", "Third"}}));
  ASSERT_EQ(::symlink("LISTS/MAIN.LST", folder.at("MAIN.LST").c_str()), 0);
  writeFile(folder.at("ONE/QVFILES.BBS"), sourceOf("A"));
  writeFile(folder.at("TWO/QVFILES.BBS"), sourceOf("B"));
  writeFile(folder.at("THREE/QVFILES.BBS"), sourceOf("C"));
  writeFile(folder.at("OUT/DIR1"), "old listing\r\n");
}

// A wall clock a minute ahead: the board's folders, just written, are
// settled for the folder index, so that a run makes the same calls on every
// copy of the board.
int clockAMinuteAhead(clockid_t clock, struct timespec* now) {
  const int answer = ::clock_gettime(clock, now);
  if (clock == CLOCK_REALTIME) now->tv_sec += 60;
  return answer;
}

// Which calls of one kind, counted from the run's start, the survey makes on
// a fresh board: a child counts them as they come, in a page that it shares.
struct SurveyCalls {
  HostCall call;
  int calls;  // so far
  int first;  // the survey's first and last, 0 for none
  int last;
};
SurveyCalls* surveyCalls = nullptr;

void countCall() {
  SurveyCalls& counted = *surveyCalls;
  ++counted.calls;
  if (board::inBoardSurvey()) {
    if (counted.first == 0) counted.first = counted.calls;
    counted.last = counted.calls;
  }
  testing_support::beforeHostCall(counted.call, countCall, 1);
}

SurveyCalls surveyCallsOf(HostCall call, driver::RunMode mode) {
  ScratchFolder folder;
  writeSurveyedBoard(folder);
  void* page = ::mmap(nullptr, sizeof(SurveyCalls), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) return SurveyCalls{call, 0, 0, 0};
  surveyCalls = static_cast<SurveyCalls*>(page);
  *surveyCalls = SurveyCalls{call, 0, 0, 0};
  runInChild(
      [mode] {
        textfile::hostCalls.clock_gettime = clockAMinuteAhead;
        testing_support::beforeHostCall(surveyCalls->call, countCall, 1);
        driver::ZAZEDUV(mode);
      },
      folder.path());
  const SurveyCalls counted = *surveyCalls;
  ::munmap(page, sizeof(SurveyCalls));
  surveyCalls = nullptr;
  return counted;
}

// Any call of the survey that the host fails (here with EIO, and the open of
// the DIR.LST with EACCES), where no other call gives the survey the same
// facts, leaves it incomplete: the run stops before its first write with
// the block of the module whose file it was learning, that failure's status
// as its exit, and a line that names the file and says that the inputs
// could not all be learnt; the check stops the same way after one problem.
// Any other survey fault leaves the run as it is without one: directory 1
// converted, directory 2 refused. Without the survey's knowledge the run
// would replace directory 3's listing source and end 0.
TEST(InputsKept, SurveyThatTheHostFailsStopsBeforeTheFirstWrite) {
  ScratchFolder board;
  writeSurveyedBoard(board);
  ASSERT_FALSE(HasFatalFailure());
  const FileMap before = snapshot(board.path());
  const std::string refusedConsole =
      conferenceLines(0, "Main Board") + directoryLine("First") + directoryLine("Second") +
      moduleFailure("iodir", kRefused, "", "Error during delete of the data file", false);
  const std::string notLearnt = ": the board's inputs could not all be learnt";
  {
    ScratchFolder folder;
    writeSurveyedBoard(folder);
    const ChildResult run = runProgram(folder.path());
    EXPECT_EQ(run.exitStatus, kRefused) << run.errors;
    EXPECT_EQ(run.console, refusedConsole);
    expectFiles(folder.path(), before, {{"OUT/DIR1", listingOf("A")}});
  }

  struct Fault {
    HostCall call;
    const char* name;
  };
  const Fault faults[] = {
      {HostCall::kOpen, "openat"},         {HostCall::kOpenWithoutLinks, "openat2"},
      {HostCall::kStat, "fstat"},          {HostCall::kStatAt, "fstatat"},
      {HostCall::kStatx, "statx"},         {HostCall::kRead, "read"},
      {HostCall::kReadLink, "readlinkat"}, {HostCall::kReadFolder, "getdents"},
  };
  for (const Fault& fault : faults) {
    for (bool check : {false, true}) {
      const driver::RunMode mode = check ? driver::RunMode::kCheck : driver::RunMode::kConvert;
      const SurveyCalls survey = surveyCallsOf(fault.call, mode);
      int stopped = 0;
      for (int nth = survey.first; nth != 0 && nth <= survey.last; ++nth) {
        SCOPED_TRACE(std::string(fault.name) + " EIO, call " + std::to_string(nth) +
                     (check ? ", --check" : ""));
        ScratchFolder folder;
        writeSurveyedBoard(folder);
        const ChildResult run = runInChild(
            [&fault, nth, mode] {
              textfile::hostCalls.clock_gettime = clockAMinuteAhead;
              testing_support::failHostCall(fault.call, EIO, nth);
              driver::ZAZEDUV(mode);
            },
            folder.path());
        if (run.errors.find("\"" + notLearnt) == std::string::npos) {
          // Another call gave the survey what this one would have.
          EXPECT_EQ(run.exitStatus, kRefused) << run.errors;
          if (!check) {
            EXPECT_EQ(run.console, refusedConsole) << run.errors;
          }
          expectFiles(folder.path(), before,
                      check ? FileMap{} : FileMap{{"OUT/DIR1", listingOf("A")}});
          continue;
        }
        ++stopped;
        EXPECT_EQ(run.exitStatus, kHostFailure) << run.errors;
        EXPECT_EQ(run.console.rfind("********  io", 0), 0u) << run.console;
        EXPECT_EQ(run.console.find("Processing conf"), std::string::npos) << run.console;
        const char* lastLine = check ? "zazeduv: check: 1 problem, 0 warnings\n"
                                     : "zazeduv: stopped with no DIR listing file replaced or "
                                       "created\n";
        EXPECT_EQ(run.errors.find(lastLine), run.errors.size() - std::strlen(lastLine))
            << run.errors;
        expectFiles(folder.path(), before, {});
      }
      // Every kind but statx (which only the replacement makes) comes in
      // the survey, and some of each stop it.
      if (fault.call != HostCall::kStatx) {
        EXPECT_GT(stopped, 0) << fault.name;
      }
    }
  }

  for (bool check : {false, true}) {
    SCOPED_TRACE(std::string("DIR.LST open EACCES") + (check ? ", --check" : ""));
    ScratchFolder folder;
    writeSurveyedBoard(folder);
    const ChildResult run = runInChild(
        [check] {
          testing_support::failHostCall(HostCall::kOpen, EACCES, 1, 1, "MAIN.LST");
          driver::ZAZEDUV(check ? driver::RunMode::kCheck : driver::RunMode::kConvert);
        },
        folder.path());
    EXPECT_EQ(run.exitStatus, kRefused) << run.errors;
    EXPECT_EQ(run.console, moduleFailure("iolst", kRefused, "", "Error during open", false));
    EXPECT_NE(run.errors.find("directory list \"MAIN.LST\" (conference 0, line 31 of CNAMES): "
                              "Permission denied"),
              std::string::npos)
        << run.errors;
    EXPECT_NE(run.errors.find("directory list \"MAIN.LST\"" + notLearnt), std::string::npos)
        << run.errors;
    expectFiles(folder.path(), before, {});
  }
}

// ---------------------------------------------------------------------------
// A file cut while it is read.

// What the survey learns whole is met where the run's steps reach it, as
// before there was a survey: a DIR.LST named through a loop of links (the
// host's answer, which the run's own walk of the name meets alike) leaves
// the conference before it converted, and stops the run at its own open.
TEST(InputsKept, DirectoryListBehindALoopOfLinksStopsTheRunWhereItIsOpened) {
  ScratchFolder board;
  writeSettingsChain(board, cnamesFile({{"First", "ONE.LST"}, {"Second", "LOOP/TWO.LST"}}));
  writeFile(board.at("ONE.LST"), dirListFile({{"OUT\\DIR1", "FILES\\", "First directory"}}));
  writeFile(board.at("FILES/QVFILES.BBS"), dosText({"A.ZIP           1,234  01-02-93  A file"}));
  testing_support::makeFolders(board.at("OUT"));
  ASSERT_EQ(::symlink("AGAIN", board.at("LOOP").c_str()), 0);
  ASSERT_EQ(::symlink("LOOP", board.at("AGAIN").c_str()), 0);

  const ChildResult run = runInChild([] { driver::ZAZEDUV(); }, board.path());
  EXPECT_EQ(run.exitStatus, kHostFailure) << run.errors;
  EXPECT_EQ(run.console, conferenceLines(0, "First") + directoryLine("First directory") +
                             conferenceLines(1, "Second") +
                             moduleFailure("iolst", kHostFailure, "", "Error during open", false));
  EXPECT_EQ(readFile(board.at("OUT/DIR1")),
            dirListing({entryLine("A.ZIP", "1234", "01-02-93", "A file")}));
  EXPECT_EQ(run.errors.find("could not all be learnt"), std::string::npos) << run.errors;
}

const std::string kSourcePath = "FILES/QVFILES.BBS";

// Entry lines of 64 bytes with their CR LF: 64 KiB is a line boundary.
std::string longSource(unsigned lines) {
  std::string source;
  for (unsigned n = 0; n < lines; ++n) {
    char line[80];
    std::snprintf(line, sizeof line, "F%07u.ZIP    1,234  01-02-93  File %07u of the listing..\r\n",
                  n, n);
    source += line;
  }
  return source;
}

void cutTheSourceAtItsFirstBuffer() {
  if (::truncate(kSourcePath.c_str(), textfile::kBufferSize) != 0)
    std::perror("truncating the source");
}

void cutTheDirListTo800Records() {
  if (::truncate("MAIN.LST", 800 * fileio::kDirectoryListRecordLength) != 0)
    std::perror("truncating the DIR.LST");
}

// A listing source cut at a line boundary while it is read, and a DIR.LST
// cut from 1,000 records to 800 while it is read: a host failure "9"/30 of
// the module that reads it, with the reason on standard error; the DIR
// listing file being written keeps its old bytes.
TEST(InputsKept, FileCutWhileItIsReadStopsTheRun) {
  {
    SCOPED_TRACE("listing source");
    ScratchFolder folder;
    writeSettingsChain(folder, cnamesFile({{"Main Board", "MAIN.LST"}}));
    writeFile(folder.at("MAIN.LST"), dirListFile({{"OUT\\DIR1", "FILES\\", "Board files"}}));
    const std::string source = longSource(2000);
    ASSERT_EQ(std::string(source, textfile::kBufferSize - 2, 2), "\r\n");
    writeFile(folder.at(kSourcePath), source);
    writeFile(folder.at("OUT/DIR1"), "old listing\r\n");
    // The source is open once the (unnamed) temporary file is created; the
    // cut comes before its second read.
    const ChildResult run = runInChild(
        [] {
          testing_support::beforeHostCall(
              HostCall::kUnnamedOpen,
              +[] {
                testing_support::beforeHostCall(HostCall::kRead, cutTheSourceAtItsFirstBuffer, 2);
              },
              1);
          driver::ZAZEDUV();
        },
        folder.path());
    EXPECT_EQ(run.exitStatus, kHostFailure);
    EXPECT_EQ(run.console,
              conferenceLines(0, "Main Board") + directoryLine("Board files") +
                  moduleFailure("ioqvf", kHostFailure, "dsn = " + padded("FILES\\QVFILES.BBS", 43),
                                "Error during QVFILES.BBS read", true));
    EXPECT_NE(run.errors.find("the file shrank while it was read"), std::string::npos)
        << run.errors;
    EXPECT_EQ(readFile(folder.at("OUT/DIR1")), "old listing\r\n");
    EXPECT_EQ(testing_support::entriesOf(folder.at("OUT")), std::vector<std::string>{"DIR1"});
  }
  {
    SCOPED_TRACE("DIR.LST");
    ScratchFolder folder;
    writeSettingsChain(folder, cnamesFile({{"Main Board", "MAIN.LST"}}));
    std::vector<Directory> directories(1000, Directory{"OUT\\DIR1", "FILES\\", "Board files"});
    writeFile(folder.at("MAIN.LST"), dirListFile(directories));
    writeFile(folder.at(kSourcePath), sourceOf("A"));
    testing_support::makeFolders(folder.at("OUT"));
    // The survey opens MAIN.LST first; the cut comes before the first read
    // after the run's own open.
    const ChildResult run = runInChild(
        [] {
          testing_support::beforeHostCall(
              HostCall::kOpen,
              +[] {
                testing_support::beforeHostCall(HostCall::kRead, cutTheDirListTo800Records, 1);
              },
              2, "MAIN.LST");
          driver::ZAZEDUV();
        },
        folder.path());
    std::string console = conferenceLines(0, "Main Board");
    for (int n = 0; n < 800; ++n) console += directoryLine("Board files");
    EXPECT_EQ(run.exitStatus, kHostFailure);
    EXPECT_EQ(run.console, console + moduleFailure("iolst", kHostFailure, "",
                                                   "Error during DIR.LST read", true));
    EXPECT_NE(run.errors.find("the file shrank while it was read"), std::string::npos)
        << run.errors;
    EXPECT_EQ(readFile(folder.at("OUT/DIR1")), listingOf("A"));
  }
}

}  // namespace
