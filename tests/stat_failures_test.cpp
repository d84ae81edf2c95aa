// Whole runs where the stat of a folder on the way to a board file fails for
// another reason than "no such entry" (an I/O error, no permission): the
// survey of the board's inputs meets it first, and the run stops before its
// first write with the module's block for a host failure (30) or a refusal
// (37); it never takes the name for one that is not there, changes nothing,
// and its line on standard error says why.
//
// The faults come through the host layer's table (host_faults.h). The board's
// own files are spelled in lower case, so that the first stat of a path
// holding a capital "C" is the one of the drive folder C.
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/zazeduv.h"
#include "tests/board_builder.h"
#include "tests/support/host_faults.h"
#include "textfile/host.h"

namespace {

using namespace board;
using testing_support::entriesOf;
using testing_support::HostCall;
using testing_support::makeFolders;

const std::string kDescription = "Board files";
const std::string kOldListing =
    dirListing({entryLine("OLD.ZIP", "99", "12-31-89", "The listing of the last run")});

TEST(StatFailures, FolderOnTheWayThatCannotBeLookedAtStopsTheRun) {
  struct Case {
    const char* name;
    const char* dirFileName;  // its entry on the disk is DIR1 in dirFolder
    const char* dirFolder;
    const char* sourceName;  // the directory; its listing source is C/FILES/QVFILES.BBS
    void (*arm)();
    int exitStatus;
    std::string block;
    std::string error;  // the line on standard error after the block: the host's reason
  };
  const Case cases[] = {
      {"the drive folder of the listing source, an I/O error", "out\\DIR1", "out", "c:\\files\\",
       +[] { testing_support::failHostCall(HostCall::kStatAt, EIO, 1, 1000, "C"); }, kHostFailure,
       moduleFailure("ioqvf", kHostFailure, "", "Error during open", false),
       std::string("listing source \"c:\\files\\QVFILES.BBS\" (record 1 of directory list "
                   "\"main.lst\"): ") +
           std::strerror(EIO)},
      {"the drive folder of the listing source, no permission", "out\\DIR1", "out", "c:\\files\\",
       +[] { testing_support::failHostCall(HostCall::kStatAt, EACCES, 1, 1000, "C"); }, kRefused,
       moduleFailure("ioqvf", kRefused, "", "Error during open", false),
       std::string("listing source \"c:\\files\\QVFILES.BBS\" (record 1 of directory list "
                   "\"main.lst\"): ") +
           std::strerror(EACCES)},
      {"the DIR folder, an I/O error", "C:\\OUT\\dir1", "C/OUT", "c:\\files\\",
       +[] { testing_support::failHostCall(HostCall::kStatAt, EIO, 1, 1000, "C/OUT"); },
       kHostFailure,
       moduleFailure("iodir", kHostFailure, "", "Error during delete of the data file", false),
       std::string(
           "DIR listing file \"C:\\OUT\\dir1\" (record 1 of directory list \"main.lst\"): ") +
           std::strerror(EIO) + " (host path \"C/OUT/dir1\")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    writeFile(folder.at("zazeduv.cnf"), settingsFile("pcboard.dat"));
    writeFile(folder.at("pcboard.dat"), settingsFile("cnames"));
    writeFile(folder.at("cnames"), cnamesFile({{"Main Board", "main.lst"}}));
    writeFile(folder.at("main.lst"), dirListFile({{c.dirFileName, c.sourceName, kDescription}}));
    writeFile(folder.at("C/FILES/QVFILES.BBS"),
              dosText({"A.ZIP           1,234  01-02-93  First file"}));
    writeFile(folder.at(std::string(c.dirFolder) + "/DIR1"), kOldListing);
    const FileMap before = snapshot(folder.path());

    const ChildResult run = testing_support::runInChild(
        [&c] {
          c.arm();
          driver::ZAZEDUV();
        },
        folder.path());
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.errors;
    EXPECT_EQ(run.console, c.block);
    EXPECT_TRUE(run.errors.starts_with("zazeduv: " + c.error + "\n")) << run.errors;
    EXPECT_NE(run.errors.find("the board's inputs could not all be learnt"), std::string::npos)
        << run.errors;
    EXPECT_TRUE(
        run.errors.ends_with("\nzazeduv: stopped with no DIR listing file replaced or created\n"))
        << run.errors;
    EXPECT_EQ(entriesOf(folder.at(c.dirFolder)), std::vector<std::string>{"DIR1"});
    expectFiles(folder.path(), before, {});
  }
}

// A run as a user who may not search a folder on the way (root's 0700
// folder PRIV in a board of that user's): the line on standard error names
// the folder, for a DIR listing file or a listing source in it, its name
// spelled as the folder is or in another letter case; nothing changes.
TEST(StatFailures, AFolderTheRunMayNotSearchIsNamed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
  constexpr uid_t kNobody = 65534;
  struct Case {
    const char* name;
    const char* dirFileName;
    const char* sourceName;
    std::string block;
    std::string error;
    std::string named;  // the file as the line of the survey's stop names it
  };
  const std::string deleteBlock =
      moduleFailure("iodir", kRefused, "", "Error during delete of the data file", false);
  const std::string searchRefused =
      std::string("the run may not search folder \"PRIV\": ") + std::strerror(EACCES);
  const Case cases[] = {
      {"a DIR listing file in it", "PRIV\\DIR1", "FILES\\", deleteBlock,
       "DIR listing file \"PRIV\\DIR1\" (record 1 of directory list \"main.lst\"): " +
           searchRefused + " (host path \"PRIV/DIR1\")",
       "DIR listing file \"PRIV\\DIR1\""},
      {"a DIR listing file in it, named in lower case", "priv\\DIR1", "FILES\\", deleteBlock,
       "DIR listing file \"priv\\DIR1\" (record 1 of directory list \"main.lst\"): " +
           searchRefused + " (host path \"PRIV/DIR1\")",
       "DIR listing file \"priv\\DIR1\""},
      {"a listing source in it, named in lower case", "OUT\\DIR1", "priv\\",
       moduleFailure("ioqvf", kRefused, "", "Error during open", false),
       "listing source \"priv\\QVFILES.BBS\" (record 1 of directory list \"main.lst\"): " +
           searchRefused + " (host path \"PRIV/QVFILES.BBS\")",
       "listing source \"priv\\QVFILES.BBS\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder scratch(testing_support::Reach::kEveryUser);
    const std::string root = scratch.at("board");
    writeFile(root + "/zazeduv.cnf", settingsFile("pcboard.dat"));
    writeFile(root + "/pcboard.dat", settingsFile("cnames"));
    writeFile(root + "/cnames", cnamesFile({{"Main Board", "main.lst"}}));
    writeFile(root + "/main.lst", dirListFile({{c.dirFileName, c.sourceName, kDescription}}));
    writeFile(root + "/FILES/QVFILES.BBS",
              dosText({"A.ZIP           1,234  01-02-93  First file"}));
    writeFile(root + "/OUT/DIR1", kOldListing);
    writeFile(root + "/PRIV/DIR1", kOldListing);
    writeFile(root + "/PRIV/QVFILES.BBS", dosText({"B.ZIP           1,234  01-02-93  Hidden"}));
    // The board the other user's, PRIV root's alone, the scratch folder passable.
    ASSERT_EQ(::chmod(scratch.path().c_str(), 0711), 0);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      ASSERT_EQ(::chown(entry.path().c_str(), kNobody, kNobody), 0);
    }
    ASSERT_EQ(::chown(root.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chown((root + "/PRIV").c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod((root + "/PRIV").c_str(), 0700), 0);
    const FileMap before = snapshot(root);

    // The child becomes nobody, then enters the board, as nobody's own
    // shell would, and runs the board's run there.
    constexpr int kCannotSwitch = 124;
    constexpr int kCannotReachBoard = 125;
    constexpr int kUserLearntBefore = 126;
    const ChildResult run = testing_support::runInChild([&root] {
      if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
        _exit(kCannotSwitch);
      }
      if (::chdir(root.c_str()) != 0) _exit(kCannotReachBoard);
      // The host layer learns the user once: it must learn nobody.
      if (textfile::hostEffectiveUser() != kNobody) _exit(kUserLearntBefore);
      ::alarm(60);
      driver::ZAZEDUV();
    });
    if (run.exitStatus == kCannotSwitch) GTEST_SKIP() << "cannot switch to user " << kNobody;
    if (run.exitStatus == kCannotReachBoard) {
      GTEST_SKIP() << "user " << kNobody << " cannot reach the board at " << root;
    }
    ASSERT_NE(run.exitStatus, kUserLearntBefore)
        << "the host layer knew the user before the switch";
    // The survey meets the folder first: the run stops before its first
    // write, with the block alone on the console.
    EXPECT_EQ(run.exitStatus, kRefused) << run.errors;
    EXPECT_EQ(run.console, c.block);
    EXPECT_EQ(run.errors, "zazeduv: " + c.error + "\nzazeduv: " + c.named +
                              ": the board's inputs could not all be learnt, so no file is "
                              "written\nzazeduv: stopped with no DIR listing file replaced or "
                              "created\n");
    expectFiles(root, before, {});
  }
}

}  // namespace
