// Runs side by side: a second run on a board that a run holds stops before
// it reads any file, and two boards that share a DIR folder each leave whole
// files. The runs are the built program, the first stopped (SIGSTOP) while
// it writes.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/safe_writes_board.h"

namespace {

using namespace safe_writes;

constexpr int kBoardBusy = textfile::kBoardBusyStatus;

// A run that stops before it reads any file: one line on standard error,
// nothing on the console.
void expectStoppedAtTheStart(const ChildResult& run, int exitStatus) {
  EXPECT_EQ(run.exitStatus, exitStatus) << run.errors;
  EXPECT_EQ(run.console, "");
  ASSERT_FALSE(run.errors.empty());
  EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
  EXPECT_EQ(run.errors.back(), '\n');
}

// The one line of a run that finds the board held by process holder, as
// the kernel's table of locks names it; 0 where the table cannot be read.
std::string busyLine(pid_t holder) {
  const std::string busy = "zazeduv: another run is converting the board in this folder; ";
  if (holder == 0) return busy + "try again later\n";
  return busy + "process " + std::to_string(holder) +
         " holds its lock file \".zazeduv.lock\": try again once it has ended\n";
}

// A second run on a board that a run holds stops before it reads any file:
// one line on standard error that names the holder, nothing on the console,
// exit status 75; where the kernel's table of locks cannot be read, the
// line names none. A process that only locks the board's folder (as anyone
// who may read it can) does not keep the run out.
TEST(SafeWrites, SecondRunOnABoardBeingConvertedStopsWith75) {
  const auto expectBusy = [](const ChildResult& run, pid_t holder) {
    expectStoppedAtTheStart(run, kBoardBusy);
    EXPECT_EQ(run.errors, busyLine(holder));
  };
  {
    SCOPED_TRACE("the board's lock file held by another process");
    ScratchFolder folder;
    writeBoard(folder.path(), listingOf(3).source);
    writeFile(folder.at("OUT/DIR1"), kOldListing);
    ASSERT_EQ(runProgram(folder.path()).exitStatus, 0) << "the first run";
    const FileMap before = snapshot(folder.path());
    const int lock = ::open(folder.at(kBoardLockName).c_str(), O_RDONLY);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    ChildResult run = runProgram(folder.path());
    ChildResult unnamed = testing_support::runInChild(
        [] {
          testing_support::failHostCall(testing_support::HostCall::kOpen, EACCES, 1, 1,
                                        "/proc/locks");
          driver::ZAZEDUV();
        },
        folder.path());
    ::close(lock);
    expectBusy(run, ::getpid());
    expectBusy(unnamed, 0);
    expectFiles(folder.path(), before, {});
  }
  {
    SCOPED_TRACE("the board folder itself locked by another process");
    ScratchFolder folder;
    const Listing listing = listingOf(3);
    writeBoard(folder.path(), listing.source);
    const int lock = ::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    ChildResult run = runProgram(folder.path());
    ::close(lock);
    EXPECT_EQ(run.exitStatus, 0) << run.errors;
    EXPECT_EQ(run.console, wholeConsole());
    EXPECT_TRUE(readFile(folder.at("OUT/DIR1")) == listing.dirFile) << "the new listing";
  }
  {
    SCOPED_TRACE("a run stopped while it writes the board's listing");
    const Listing& listing = bigListing();
    const bool stopped = withRunStoppedWhileWriting(0, [&](const ScratchFolder& folder,
                                                           LiveRun& first, const FileMap&) {
      ChildResult second = runProgram(folder.path());
      EXPECT_NE(unnamedFileOf(first.pid, folder.at("OUT")), "") << "the first run's temporary file";
      ::kill(first.pid, SIGCONT);
      ChildResult run = finishProgram(first);
      expectBusy(second, first.pid);
      EXPECT_EQ(run.exitStatus, 0) << run.errors;
      EXPECT_EQ(run.console, wholeConsole());
      EXPECT_EQ(entriesOf(folder.at("OUT")), Names{"DIR1"});
      EXPECT_TRUE(readFile(folder.at("OUT/DIR1")) == listing.dirFile) << "the new listing";
    });
    EXPECT_TRUE(stopped) << "no run could be stopped while it wrote";
  }
}

// Two boards whose DIR.LST name the same 300 DIR listing files (through a
// link SHARED to one folder) run at the same time: the first is stopped
// while it writes one of the listings, the second converts its whole board
// meanwhile, then the first goes on. Each file is the whole output of one
// run at every point, never a mix: all the second's while the first is
// stopped; at the end the first's from the listing it was writing on (it
// put them in place after the second had ended), the second's before it.
TEST(SafeWrites, TwoBoardsSharingADirFolderEachLeaveWholeFiles) {
  constexpr int kDirectories = 300;
  const Listing listings[2] = {listingOf(3000, 'A'), listingOf(3000, 'B')};
  Names dirFiles;
  std::string console = conferenceLines(0, "Main Board");
  for (int n = 0; n < kDirectories; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "D%03d.DIR", n);
    dirFiles.push_back(name);
    console += directoryLine("Directory " + std::to_string(n));
  }
  console += kEndLine;
  // Which run wrote each file: "A" the first, "B" the second, "?" neither
  // (a mix, a torn file).
  const auto writers = [&](const std::string& shared) {
    EXPECT_EQ(entriesOf(shared), dirFiles);
    std::string writer;
    for (const std::string& name : dirFiles) {
      const std::string bytes = readFile(shared + "/" + name);
      writer += bytes == listings[0].dirFile ? 'A' : bytes == listings[1].dirFile ? 'B' : '?';
    }
    return writer;
  };

  bool stopped = false;
  for (int attempt = 0; attempt < 5 && !stopped; ++attempt) {
    ScratchFolder scratch;
    const std::string shared = scratch.at("shared");
    makeFolders(shared);
    const std::string roots[2] = {scratch.at("a"), scratch.at("b")};
    for (int board = 0; board < 2; ++board) {
      const std::string& root = roots[board];
      std::vector<Directory> directories;
      for (int n = 0; n < kDirectories; ++n) {
        directories.push_back(
            {"SHARED\\" + dirFiles[n], "FILES\\", "Directory " + std::to_string(n)});
      }
      writeSettingsChain(root, cnamesFile({{"Main Board", "MAIN.LST"}}));
      writeFile(root + "/MAIN.LST", dirListFile(directories));
      writeFile(root + "/" + kSourcePath, listings[board].source);
      ASSERT_EQ(::symlink("../shared", (root + "/SHARED").c_str()), 0);
    }

    LiveRun first = startProgram(roots[0]);
    stopped = stopWhileWriting(first, shared, listings[0].dirFile.size());
    if (!stopped) {
      finishProgram(first);
      continue;  // the first run was too quick for the test; again
    }
    const ChildResult second = runProgram(roots[1]);
    EXPECT_NE(unnamedFileOf(first.pid, shared), "") << "the first run still writes";
    EXPECT_EQ(second.exitStatus, 0) << second.errors;
    EXPECT_EQ(second.console, console);
    EXPECT_EQ(writers(shared), std::string(kDirectories, 'B')) << "the first run stopped";
    ::kill(first.pid, SIGCONT);
    const ChildResult run = finishProgram(first);
    EXPECT_EQ(run.exitStatus, 0) << run.errors;
    EXPECT_EQ(run.console, console);
    const std::string after = writers(shared);
    const std::size_t resumedAt = after.find('A');
    ASSERT_NE(resumedAt, std::string::npos) << after;
    EXPECT_EQ(after, std::string(resumedAt, 'B') + std::string(kDirectories - resumedAt, 'A'))
        << "both runs done";
  }
  EXPECT_TRUE(stopped) << "no run could be stopped while it wrote";
}

}  // namespace
