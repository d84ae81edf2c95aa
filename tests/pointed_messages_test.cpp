// The lines on standard error that point at the record: a file named by a
// DIR.LST record comes with that DIR.LST and the record's number, a DIR.LST
// with its conference and the CNAMES line that names it, a folder the run
// may not create in is named as the folder; and a run that stops says how
// many DIR listing files it had already put in place, and the last.
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/zazeduv.h"
#include "tests/board_builder.h"
#include "tests/support/host_faults.h"

namespace {

using namespace board;
using testing_support::HostCall;
using testing_support::makeFolders;

const std::string kSource = dosText({"GAME.ZIP       12,345  01-02-93  A small puzzle game"});
const std::string kNoneInPlace = "zazeduv: stopped with no DIR listing file replaced or created\n";

// Conference 0 with two directories whose listing sources are there, and
// conference 1 with the given DIR.LST records; its DIR.LST is TOOLS.LST.
void writeTwoConferenceBoard(const ScratchFolder& f, const std::vector<Directory>& tools) {
  writeSettingsChain(f, cnamesFile({{"Main Board", "MAIN.LST"}, {"Tools", "TOOLS.LST"}}));
  writeFile(f.at("MAIN.LST"), dirListFile({{"FILES\\FILES.DIR", "FILES\\", "New files"},
                                           {"OTHER\\OTHER.DIR", "OTHER\\", "Other files"}}));
  writeFile(f.at("FILES/QVFILES.BBS"), kSource);
  writeFile(f.at("OTHER/QVFILES.BBS"), kSource);
  if (!tools.empty()) writeFile(f.at("TOOLS.LST"), dirListFile(tools));
}

// A run in a child of this process, with a host fault armed first where
// arm is given.
ChildResult runWith(const std::string& folder, void (*arm)()) {
  return testing_support::runInChild(
      [arm] {
        if (arm != nullptr) arm();
        driver::ZAZEDUV();
      },
      folder);
}

// The run's last line where it had put the two DIR listing files of
// conference 0 in place.
const std::string kTwoInPlace =
    "zazeduv: stopped after 2 DIR listing files replaced or created, the last "
    "\"OTHER\\OTHER.DIR\" at host path \"OTHER/OTHER.DIR\"\n";

TEST(PointedMessages, EachFileIsNamedWithWhatNamedItAndTheStoppedRunSaysHowFarItGot) {
  struct Case {
    const char* name;
    std::vector<Directory> tools;  // conference 1's DIR.LST; none: it is missing
    void (*arm)();
    int exitStatus;
    std::string errors;  // all of standard error
  };
  const Case cases[] = {
      {"a missing DIR.LST, with its conference and CNAMES line",
       {},
       nullptr,
       kNotFound,
       "zazeduv: directory list \"TOOLS.LST\" (conference 1, line 64 of CNAMES): not found at "
       "host path \"TOOLS.LST\"; no entry \"TOOLS.LST\" in any letter case in folder \".\" (the "
       "run's folder)\n" +
           kTwoInPlace},
      {"a missing listing source, with its DIR.LST and record",
       {{"TOOLS\\TOOLS.DIR", "TOOLS\\", "Tools"}, {"TOOLS\\MORE.DIR", "MORE\\", "More tools"}},
       nullptr,
       kNotFound,
       "zazeduv: listing source \"MORE\\QVFILES.BBS\" (record 2 of directory list "
       "\"TOOLS.LST\"): not found at host path \"MORE/QVFILES.BBS\"; no entry \"MORE\" in any "
       "letter case in folder \".\" (the run's folder)\n"
       "zazeduv: stopped after 3 DIR listing files replaced or created, the last "
       "\"TOOLS\\TOOLS.DIR\" at host path \"TOOLS/TOOLS.DIR\"\n"},
      {"a DIR listing file the run refuses, with its DIR.LST and record",
       {{"TOOLS\\QVFILES.BBS", "TOOLS\\", "Tools"}},
       nullptr,
       kRefused,
       "zazeduv: DIR listing file \"TOOLS\\QVFILES.BBS\" (record 1 of directory list "
       "\"TOOLS.LST\"): it is a file that the run is reading (host path "
       "\"TOOLS/QVFILES.BBS\")\n" +
           kTwoInPlace},
      {"a folder the run may not create in, named as the folder",
       {{"TOOLS\\TOOLS.DIR", "TOOLS\\", "Tools"}},
       +[] { testing_support::failHostCall(HostCall::kUnnamedOpen, EACCES, 3); },
       kRefused,
       std::string("zazeduv: DIR listing file \"TOOLS\\TOOLS.DIR\" (record 1 of directory list "
                   "\"TOOLS.LST\"): the run may not create files in its folder \"TOOLS\": ") +
           std::strerror(EACCES) + " (host path \"TOOLS/TOOLS.DIR\")\n" + kTwoInPlace},
      {"a read-only file system under the DIR listing file",
       {{"TOOLS\\TOOLS.DIR", "TOOLS\\", "Tools"}},
       +[] { testing_support::failHostCall(HostCall::kUnnamedOpen, EROFS, 1); },
       kHostFailure,
       std::string("zazeduv: DIR listing file \"FILES\\FILES.DIR\" (record 1 of directory list "
                   "\"MAIN.LST\"): the run may not create files in its folder \"FILES\": ") +
           std::strerror(EROFS) + " (host path \"FILES/FILES.DIR\")\n" + kNoneInPlace},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    writeTwoConferenceBoard(folder, c.tools);
    if (!c.tools.empty()) writeFile(folder.at("TOOLS/QVFILES.BBS"), kSource);
    const ChildResult run = runWith(folder.path(), c.arm);
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.errors;
    EXPECT_EQ(run.errors, c.errors);
  }
}

// A board of three directories that stops at the first or at the third:
// none is in place, or the first two, the second the last.
TEST(PointedMessages, TheStoppedRunsLineAtDirectoryOneAndThree) {
  struct Case {
    const char* name;
    const char* missingSource;
    std::string last;
  };
  const Case cases[] = {
      {"stop at directory 1", "FILES/QVFILES.BBS", kNoneInPlace},
      {"stop at directory 3", "THIRD/QVFILES.BBS",
       "zazeduv: stopped after 2 DIR listing files replaced or created, the last "
       "\"OTHER\\OTHER.DIR\" at host path \"OTHER/OTHER.DIR\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    writeSettingsChain(folder, cnamesFile({{"Main Board", "MAIN.LST"}}));
    writeFile(folder.at("MAIN.LST"), dirListFile({{"FILES\\FILES.DIR", "FILES\\", "New files"},
                                                  {"OTHER\\OTHER.DIR", "OTHER\\", "Other files"},
                                                  {"THIRD\\THIRD.DIR", "THIRD\\", "Third"}}));
    for (const char* source : {"FILES/QVFILES.BBS", "OTHER/QVFILES.BBS", "THIRD/QVFILES.BBS"}) {
      writeFile(folder.at(source), kSource);
    }
    std::filesystem::remove(folder.at(c.missingSource));
    const ChildResult run = runProgram(folder.path());
    EXPECT_EQ(run.exitStatus, kNotFound);
    ASSERT_GE(run.errors.size(), c.last.size());
    EXPECT_EQ(run.errors.substr(run.errors.size() - c.last.size()), c.last) << run.errors;
    // The line comes once, last, and a run that completes has none.
    EXPECT_EQ(run.errors.find("zazeduv: stopped"), run.errors.size() - c.last.size());
    writeFile(folder.at(c.missingSource), kSource);
    const ChildResult completed = runProgram(folder.path());
    EXPECT_EQ(completed.exitStatus, 0);
    EXPECT_EQ(completed.errors, "");
  }
}

// A close that fails once its DIR listing file is in place (the removal of
// the old case twin, the look at the file afterwards) still stops the run,
// but the stopped run's line counts and names that file, and the failure's
// line says it is in place and names the twin; an extended attribute of the
// old listing that cannot be carried over fails the close before it, keeps
// the old listing and is named.
TEST(PointedMessages, CloseThatFailsAfterTheListingIsInPlaceCountsItAndNamesWhatFailed) {
  struct Case {
    const char* name;
    const char* oldEntry;  // the old listing's entry in FILES
    void (*arm)();
    int exitStatus;
    std::string errors;
    bool inPlace;
  };
  const std::string inPlaceLine =
      "zazeduv: stopped after 1 DIR listing file replaced or created, the last "
      "\"FILES\\FILES.DIR\" at host path \"FILES/FILES.DIR\"\n";
  const std::string failing =
      "zazeduv: DIR listing file \"FILES\\FILES.DIR\" (record 1 of directory list "
      "\"MAIN.LST\"): ";
  const Case cases[] = {
      {"the old case twin cannot be removed", "files.dir",
       +[] { testing_support::failHostCall(HostCall::kUnlink, EPERM, 1, 1, "files.dir"); },
       kRefused,
       failing + "put in place, but its old case twin \"files.dir\" could not be removed: " +
           std::strerror(EPERM) + " (host path \"FILES/FILES.DIR\")\n" + inPlaceLine,
       true},
      {"the look at the listing in place fails", "FILES.DIR",
       +[] {
         testing_support::beforeHostCall(
             HostCall::kRename,
             +[] { testing_support::failHostCall(HostCall::kStatAt, EIO, 1, 1, "FILES.DIR"); });
       },
       kHostFailure,
       failing + "put in place, but the look at it afterwards failed: " + std::strerror(EIO) +
           " (host path \"FILES/FILES.DIR\")\n" + inPlaceLine,
       true},
      {"a user attribute of the old listing cannot be read", "FILES.DIR",
       +[] { testing_support::failHostCall(HostCall::kGetAttribute, EIO, 1, 1, "user.origin"); },
       kHostFailure,
       failing + "the extended attribute \"user.origin\" of the old file could not be read: " +
           std::strerror(EIO) + " (host path \"FILES/FILES.DIR\")\n" + kNoneInPlace,
       false},
  };
  const std::string oldListing = "the listing of the last run\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    writeTwoConferenceBoard(folder, {});
    const std::string old = folder.at(std::string("FILES/") + c.oldEntry);
    writeFile(old, oldListing);
    if (::setxattr(old.c_str(), "user.origin", "board", 5, 0) != 0) {
      GTEST_SKIP() << "no user attributes on this file system: " << std::strerror(errno);
    }
    const ChildResult run = runWith(folder.path(), c.arm);
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.errors;
    EXPECT_EQ(run.errors, c.errors);
    EXPECT_NE(run.console.find("Error during close"), std::string::npos) << run.console;
    const std::vector<std::string> after = testing_support::entriesOf(folder.at("FILES"));
    EXPECT_EQ(after.size(), std::string(c.oldEntry) == "files.dir" ? 3u : 2u);
    EXPECT_EQ(readFile(folder.at("FILES/FILES.DIR")) == oldListing, !c.inPlace);
  }
}

}  // namespace
