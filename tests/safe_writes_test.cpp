// Whole runs that replace DIR listing files where others can reach the board:
// links planted in the DIR folder, case twins that lead out of the board, a
// run stopped at any point between a DIR listing file's delete and its close
// (a module abort, no room, no file descriptor), leftover temporary files, a
// listing source that grows while it is read, and folders that cannot be
// read.
//
// A run is either the built program, or the driver in a child of the test
// whose host calls a test fault makes fail (host_faults.h). A DIR listing
// file is always replaced whole or not at all: afterwards it holds its old
// bytes or the complete new listing, and no temporary file is left.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "tests/safe_writes_board.h"
#include "textfile/temporary_name.h"

namespace {

using namespace safe_writes;

// What an entry is, links not followed: "none", "folder", "link to T", or
// "file" and its bytes.
std::string entryAt(const std::string& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return "none";
  if (S_ISDIR(info.st_mode)) return "folder";
  if (S_ISLNK(info.st_mode)) {
    char target[4096];
    const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
    return "link to " + std::string(target, length > 0 ? static_cast<std::size_t>(length) : 0);
  }
  if (!S_ISREG(info.st_mode)) return "special";
  return "file " + readFile(path);
}

// ---------------------------------------------------------------------------
// What the run writes is a new file under the DIR file's own name, whatever
// entry is put there.

// Replaces OUT/DIR1 with a link to ../victim in one step, as a hostile user
// of the DIR folder would, while the run replaces the listing.
void plantLinkToVictim() {
  ::unlink("OUT/.planted");
  if (::symlink("../victim", "OUT/.planted") != 0 || ::rename("OUT/.planted", "OUT/DIR1") != 0) {
    std::perror("planting the link");
  }
}

TEST(SafeWrites, LinkPlantedWhileTheListingIsWrittenIsReplacedNotFollowed) {
  struct Case {
    const char* name;
    bool oldListing;
    void (*arm)();
  };
  const Case cases[] = {
      {"before the temporary file is created", true,
       +[] { testing_support::beforeHostCall(HostCall::kUnnamedOpen, plantLinkToVictim); }},
      {"before the temporary file is created, no old listing", false,
       +[] { testing_support::beforeHostCall(HostCall::kUnnamedOpen, plantLinkToVictim); }},
      {"before a named temporary file is created", true,
       +[] {
         forceNamedTemporary();
         testing_support::beforeHostCall(HostCall::kOpen, plantLinkToVictim, 1,
                                         textfile::kTemporaryMark);
       }},
      {"before a named temporary file is created, no old listing", false,
       +[] {
         forceNamedTemporary();
         testing_support::beforeHostCall(HostCall::kOpen, plantLinkToVictim, 1,
                                         textfile::kTemporaryMark);
       }},
      {"just before the rename", true,
       +[] { testing_support::beforeHostCall(HostCall::kRename, plantLinkToVictim, 1, "DIR1"); }},
  };
  const Listing listing = listingOf(3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    writeBoard(folder.path(), listing.source);
    writeFile(folder.at("victim"), "the victim's own bytes\n");
    if (c.oldListing) writeFile(folder.at("OUT/DIR1"), kOldListing);
    FileMap before = snapshot(folder.path());

    ChildResult run = runWithFaults(folder.path(), c.arm);
    EXPECT_EQ(run.exitStatus, 0) << run.errors;
    EXPECT_EQ(run.console, wholeConsole());
    EXPECT_EQ(entryAt(folder.at("OUT/DIR1")), "file " + listing.dirFile);
    EXPECT_EQ(entriesOf(folder.at("OUT")), Names{"DIR1"});
    before.erase("OUT/DIR1");
    expectFiles(folder.path(), before, {{"OUT/DIR1", listing.dirFile}});
  }
}

// The record names OUT\DIR1; the folder holds a link in another letter case
// that leads out of the board. Only the entry that the name resolves to is
// replaced, and a link is replaced as an entry, never written through.
TEST(SafeWrites, CaseTwinLinkOutOfTheBoardIsNeverWrittenThrough) {
  struct Case {
    const char* name;
    bool regularDir1;  // OUT/DIR1, the exact spelling, holds the old listing
    bool twinIsLink;   // OUT/dir1 -> ../outside/victim, else a regular old listing
    std::string dir1After;
  };
  const std::string victimLink = "link to ../outside/victim";
  const Case cases[] = {
      {"a regular DIR1 beside the twin link", true, true, victimLink},
      {"the twin link alone", false, true, "none"},
      {"a regular twin alone", false, false, "none"},
  };
  const Listing listing = listingOf(3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder scratch;
    const std::string root = scratch.at("board");
    writeBoard(root, listing.source);
    writeFile(scratch.at("outside/victim"), "outside the board\n");
    if (c.regularDir1) writeFile(root + "/OUT/DIR1", kOldListing);
    if (c.twinIsLink) {
      ASSERT_EQ(::symlink("../outside/victim", (root + "/OUT/dir1").c_str()), 0);
    } else {
      writeFile(root + "/OUT/dir1", kOldListing);
    }

    ChildResult run = runProgram(root);
    EXPECT_EQ(run.exitStatus, 0) << run.errors;
    EXPECT_EQ(run.console, wholeConsole());
    EXPECT_EQ(readFile(scratch.at("outside/victim")), "outside the board\n");
    EXPECT_EQ(entryAt(root + "/OUT/DIR1"), "file " + listing.dirFile);
    EXPECT_EQ(entryAt(root + "/OUT/dir1"), c.dir1After);
  }
}

// ---------------------------------------------------------------------------
// A run stopped between the delete and the close leaves the DIR listing file
// as it was, and no temporary file.

TEST(SafeWrites, StoppedRunLeavesTheOldListingAndNoTemporaryFile) {
  struct Case {
    const char* name;
    unsigned entries;
    bool lastLineWithoutCr;
    void (*arm)();
    int exitStatus;
    std::string block;
  };
  const Case cases[] = {
      {"a read of the source fails", 4000, true, nullptr, kBadLastLine,
       moduleFailure("ioqvf", kBadLastLine, "dsn = " + padded("FILES\\QVFILES.BBS", 43),
                     "Error during QVFILES.BBS read", true)},
      {"no room at a later write", 4000, false,
       +[] { testing_support::failHostCall(HostCall::kWrite, ENOSPC, 2, 1000); }, kNoRoom,
       moduleFailure("iodir", kNoRoom, "", "Error during first write", false)},
      {"no room at the close", 3, false,
       +[] { testing_support::failHostCall(HostCall::kWrite, ENOSPC, 1, 1000); }, kNoRoom,
       moduleFailure("iodir", kNoRoom, "", "Error during close", false)},
      {"no file descriptor left for the temporary file", 3, false,
       +[] { testing_support::failHostCall(HostCall::kUnnamedOpen, EMFILE); }, kHostFailure,
       moduleFailure("iodir", kHostFailure, "", "Error during open", false)},
      {"no file descriptor left for a named temporary file", 3, false,
       +[] {
         forceNamedTemporary();
         testing_support::failHostCall(HostCall::kOpen, EMFILE, 1, 1, textfile::kTemporaryMark);
       },
       kHostFailure, moduleFailure("iodir", kHostFailure, "", "Error during open", false)},
      {"the close of the temporary file fails", 3, false,
       +[] { testing_support::failHostCall(HostCall::kClose, EIO, 1, 1, "for writing"); },
       kHostFailure, moduleFailure("iodir", kHostFailure, "", "Error during close", false)},
      // A new name made unnamed keeps the bits of its create; a named one
      // gets them at the close.
      {"the permission bits cannot be set at the close", 3, false,
       +[] {
         if (::access("OUT/DIR1", F_OK) != 0) forceNamedTemporary();
         testing_support::failHostCall(HostCall::kSetMode, EIO);
       },
       kHostFailure, moduleFailure("iodir", kHostFailure, "", "Error during close", false)},
      // The old listing is replaced by a rename; a new name is made by a link.
      {"the rename (or a new name's link) fails at the close", 3, false,
       +[] {
         if (::access("OUT/DIR1", F_OK) == 0) {
           testing_support::failHostCall(HostCall::kRename, EIO, 1, 1, "DIR1");
         } else {
           testing_support::failHostCall(HostCall::kLink, EIO);
         }
       },
       kHostFailure, moduleFailure("iodir", kHostFailure, "", "Error during close", false)},
      // A write past the limit fails (EFBIG) instead of killing the run.
      {"the file size limit (ulimit -f) is reached at a later write", 4000, false,
       +[] {
         const struct rlimit limit = {100000, 100000};
         ::setrlimit(RLIMIT_FSIZE, &limit);
       },
       kNoRoom, moduleFailure("iodir", kNoRoom, "", "Error during first write", false)},
  };
  for (const Case& c : cases) {
    for (bool oldListing : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (oldListing ? "" : ", no old listing"));
      ScratchFolder folder;
      const Listing listing = listingOf(c.entries);
      ASSERT_GT(listing.dirFile.size(), c.entries > 3 ? 3 * kServiceBuffer : 0);
      writeBoard(folder.path(),
                 listing.source + (c.lastLineWithoutCr ? "a last line without its CR" : ""));
      if (oldListing) writeFile(folder.at("OUT/DIR1"), kOldListing);
      const FileMap before = snapshot(folder.path());

      ChildResult run = runWithFaults(folder.path(), c.arm);
      EXPECT_EQ(run.exitStatus, c.exitStatus);
      EXPECT_EQ(run.console, consoleToTheDirectory() + c.block);
      EXPECT_EQ(entriesOf(folder.at("OUT")), oldListing ? Names{"DIR1"} : Names{});
      expectFiles(folder.path(), before, {});
    }
  }
}
// Temporary files of killed runs are removed when a run next replaces a DIR
// listing file in their folder, leftovers of the run's own DIR listing
// files only; one that a live run holds (its lock) stays, and so does every
// entry that does not have the temporary files' name and kind
// (".NAME.zazeduv-PID" or ".NAME.zazeduv-PID-N", a regular file), one of a
// name that is no DIR listing file of the run, and a file that the run
// reads (here the conference's DIR.LST), whatever its name.
TEST(SafeWrites, StaleTemporaryFilesGoAndHeldOnesStay) {
  ScratchFolder folder;
  const Listing listing = listingOf(3);
  writeBoard(folder.path(), listing.source);
  const std::string dirList = "OUT/.DIR1.zazeduv-55";
  writeSettingsChain(folder.path(), cnamesFile({{"Main Board", "OUT\\.DIR1.zazeduv-55"}}));
  writeFile(folder.at(dirList), dirListFile({{"OUT\\DIR1", "FILES\\", kDescription}}));
  writeFile(folder.at("OUT/DIR1"), kOldListing);
  writeFile(folder.at("victim"), "the victim's own bytes\n");
  const Names stale = {".DIR1.zazeduv-12345", ".DIR1.zazeduv-777-3"};
  for (const std::string& name : stale) writeFile(folder.at("OUT/" + name), "stale\r\n");
  const Names others = {".DIR1.zazeduv-99x", "DIR1.zazeduv-5", ".zazeduv-7", ".DIR1.zazeduv-",
                        ".DIR2.zazeduv-777-3"};
  for (const std::string& name : others) writeFile(folder.at("OUT/" + name), "other\r\n");
  ASSERT_EQ(::symlink("../victim", folder.at("OUT/.DIR1.zazeduv-6").c_str()), 0);
  makeFolders(folder.at("OUT/.DIR3.zazeduv-8"));
  // Not in a folder that the run writes in: not looked at.
  writeFile(folder.at("FILES/.X.zazeduv-9"), "stale elsewhere\r\n");
  const std::string held = folder.at("OUT/.DIR1.zazeduv-4242");
  writeFile(held, "held by a live run\r\n");
  const int heldFd = ::open(held.c_str(), O_RDONLY);
  ASSERT_GE(heldFd, 0);
  ASSERT_EQ(::flock(heldFd, LOCK_EX | LOCK_NB), 0);
  FileMap before = snapshot(folder.path());

  ChildResult run = runProgram(folder.path());
  ::close(heldFd);
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_EQ(run.console, wholeConsole());
  for (const std::string& name : stale) before.erase("OUT/" + name);
  expectFiles(folder.path(), before, {{"OUT/DIR1", listing.dirFile}});
  EXPECT_EQ(entryAt(folder.at("OUT/.DIR1.zazeduv-6")), "link to ../victim");
  EXPECT_EQ(entryAt(folder.at("OUT/.DIR3.zazeduv-8")), "folder");
}

// ---------------------------------------------------------------------------
// A listing source is read as long as it was at its open.

// Appends 1,000 complete entry lines to the listing source, as a board that
// takes uploads during the run would.
void appendToTheSource() {
  const int fd = ::open(kSourcePath.c_str(), O_WRONLY | O_APPEND);
  const std::string more = listingOf(1000, 'X').source;
  if (fd < 0 || ::write(fd, more.data(), more.size()) != static_cast<ssize_t>(more.size())) {
    std::perror("appending to the listing source");
  }
  ::close(fd);
}

TEST(SafeWrites, LinesAppendedToTheSourceDuringTheRunAreNotRead) {
  struct Case {
    const char* name;
    void (*arm)();
  };
  // The source is open once the temporary file is created; its reads follow.
  const Case cases[] = {
      {"before the first read",
       +[] { testing_support::beforeHostCall(HostCall::kUnnamedOpen, appendToTheSource); }},
      {"before the second read",
       +[] {
         testing_support::beforeHostCall(
             HostCall::kUnnamedOpen,
             +[] { testing_support::beforeHostCall(HostCall::kRead, appendToTheSource, 2); });
       }},
  };
  // More than one read of the service's buffer.
  const Listing listing = listingOf(2500);
  ASSERT_GT(listing.source.size(), 2 * kServiceBuffer);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    writeBoard(folder.path(), listing.source);
    writeFile(folder.at("OUT/DIR1"), kOldListing);

    ChildResult run = runWithFaults(folder.path(), c.arm);
    EXPECT_EQ(run.exitStatus, 0) << run.errors;
    EXPECT_EQ(run.console, wholeConsole());
    EXPECT_EQ(readFile(folder.at(kSourcePath)).size(),
              listing.source.size() + listingOf(1000, 'X').source.size())
        << "the lines were appended";
    EXPECT_TRUE(readFile(folder.at("OUT/DIR1")) == listing.dirFile)
        << "the listing holds exactly the lines there at the open";
    EXPECT_EQ(entriesOf(folder.at("OUT")), Names{"DIR1"});
  }
}
// ---------------------------------------------------------------------------
// A folder that cannot be read while a name is matched is an error of the
// run, never a file that is not there: the survey of the board's inputs
// meets it first and stops the run before its first write.

TEST(SafeWrites, FolderThatCannotBeReadWhileANameIsMatchedStopsTheRun) {
  struct Case {
    const char* name;
    const char* dirFileName;  // spelled otherwise than the entry OUT/DIR1
    bool sourceFolderOtherCase;
    void (*arm)();
    int exitStatus;
    std::string block;
  };
  const Case cases[] = {
      {"the DIR folder, an I/O error", "OUT\\dir1", false,
       +[] { testing_support::failHostCall(HostCall::kReadFolder, EIO, 1, 1000); }, kHostFailure,
       moduleFailure("iodir", kHostFailure, "", "Error during delete of the data file", false)},
      {"the DIR folder, no permission", "OUT\\dir1", false,
       +[] { testing_support::failHostCall(HostCall::kReadFolder, EACCES, 1, 1000); }, kRefused,
       moduleFailure("iodir", kRefused, "", "Error during delete of the data file", false)},
      {"the listing source's folder, an I/O error", "OUT\\DIR1", true,
       +[] { testing_support::failHostCall(HostCall::kReadFolder, EIO, 1, 1000); }, kHostFailure,
       moduleFailure("ioqvf", kHostFailure, "", "Error during open", false)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    writeSettingsChain(folder.path(), cnamesFile({{"Main Board", "MAIN.LST"}}));
    writeFile(folder.at("MAIN.LST"), dirListFile({{c.dirFileName, "FILES\\", kDescription}}));
    writeFile(folder.at(c.sourceFolderOtherCase ? "Files/QVFILES.BBS" : kSourcePath),
              listingOf(3).source);
    writeFile(folder.at("OUT/DIR1"), kOldListing);
    const FileMap before = snapshot(folder.path());

    ChildResult run = runWithFaults(folder.path(), c.arm);
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    EXPECT_EQ(run.console, c.block);
    EXPECT_EQ(entriesOf(folder.at("OUT")), Names{"DIR1"});
    expectFiles(folder.path(), before, {});
  }
}

}  // namespace
