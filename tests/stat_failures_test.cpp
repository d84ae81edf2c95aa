// Whole runs where the stat of a folder on the way to a board file fails for
// another reason than "no such entry" (an I/O error, no permission): the
// survey of the board's inputs meets it first, and the run stops before its
// first write with the module's block for a host failure (30) or a refusal
// (37); it never takes the name for one that is not there, and changes
// nothing.
//
// The faults come through the host layer's table (host_faults.h). The board's
// own files are spelled in lower case, so that the first stat of a path
// holding a capital "C" is the one of the drive folder C.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "driver/zazeduv.h"
#include "tests/board_builder.h"
#include "tests/support/host_faults.h"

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
  };
  const Case cases[] = {
      {"the drive folder of the listing source, an I/O error", "out\\DIR1", "out", "c:\\files\\",
       +[] { testing_support::failHostCall(HostCall::kStatAt, EIO, 1, 1000, "C"); }, kHostFailure,
       moduleFailure("ioqvf", kHostFailure, "", "Error during open", false)},
      {"the drive folder of the listing source, no permission", "out\\DIR1", "out", "c:\\files\\",
       +[] { testing_support::failHostCall(HostCall::kStatAt, EACCES, 1, 1000, "C"); }, kRefused,
       moduleFailure("ioqvf", kRefused, "", "Error during open", false)},
      {"the DIR folder, an I/O error", "C:\\OUT\\dir1", "C/OUT", "c:\\files\\",
       +[] { testing_support::failHostCall(HostCall::kStatAt, EIO, 1, 1000, "C/OUT"); },
       kHostFailure,
       moduleFailure("iodir", kHostFailure, "", "Error during delete of the data file", false)},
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
    EXPECT_NE(run.errors.find("the board's inputs could not all be learnt"), std::string::npos)
        << run.errors;
    EXPECT_EQ(entriesOf(folder.at(c.dirFolder)), std::vector<std::string>{"DIR1"});
    expectFiles(folder.path(), before, {});
  }
}

}  // namespace
