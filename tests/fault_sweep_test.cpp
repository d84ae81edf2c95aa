// Every host call of a run failing in turn: each kind of call the host layer
// makes, at each of its first calls of a run, with the errors a host gives.
// Whatever fails, the run never reports success for a board it did not
// convert, never changes a file it reads, never leaves a temporary file, and
// leaves each DIR listing file either as it was or whole and new.
#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/zazeduv.h"
#include "tests/board_builder.h"
#include "tests/support/host_faults.h"
#include "tests/support/test_support.h"

namespace {

using namespace board;
using testing_support::ChildResult;
using testing_support::HostCall;
using testing_support::ScratchFolder;

// Two directories of one conference: DIR1 replaces an old listing, DIR2 is
// new. Both listing sources are small.
const std::string kOldListing = dosText({"the listing of the last run"});
const std::vector<std::string> kFirstLines = {entryLine("A.ZIP", "1234", "01-02-93", "First file"),
                                              continuationLine("with a second line")};
const std::vector<std::string> kSecondLines = {
    entryLine("B.ZIP", "99", "12-31-89", "Second directory's file")};

void writeSweepBoard(const ScratchFolder& folder) {
  writeSettingsChain(folder, cnamesFile({{"Main Board", "MAIN.LST"}}));
  writeFile(folder.at("MAIN.LST"), dirListFile({{"OUT\\DIR1", "ONE\\", "First directory"},
                                                {"OUT\\DIR2", "TWO\\", "Second directory"}}));
  writeFile(folder.at("ONE/QVFILES.BBS"),
            dosText({"A.ZIP           1,234  01-02-93  First file" + kSep + "with a second line"}));
  writeFile(folder.at("TWO/QVFILES.BBS"),
            dosText({"B.ZIP              99  12-31-89  Second directory's file"}));
  writeFile(folder.at("OUT/DIR1"), kOldListing);
}

const std::string kWholeConsole = conferenceLines(0, "Main Board") +
                                  directoryLine("First directory") +
                                  directoryLine("Second directory") + kEndLine;

struct Fault {
  HostCall call;
  int error;
  const char* name;
};

// EINTR is retried by the host layer: a run that meets it converts as usual.
const Fault kFaults[] = {
    {HostCall::kOpen, EIO, "open EIO"},
    {HostCall::kOpen, EACCES, "open EACCES"},
    {HostCall::kOpen, EMFILE, "open EMFILE"},
    {HostCall::kOpen, EINTR, "open EINTR"},
    {HostCall::kUnnamedOpen, EIO, "unnamed open EIO"},
    {HostCall::kUnnamedOpen, EOPNOTSUPP, "unnamed open EOPNOTSUPP"},
    {HostCall::kRead, EIO, "read EIO"},
    {HostCall::kRead, EINTR, "read EINTR"},
    {HostCall::kWrite, EIO, "write EIO"},
    {HostCall::kWrite, ENOSPC, "write ENOSPC"},
    {HostCall::kWrite, EDQUOT, "write EDQUOT"},
    {HostCall::kClose, EIO, "close EIO"},
    {HostCall::kRename, EIO, "rename EIO"},
    {HostCall::kRename, EROFS, "rename EROFS"},
    {HostCall::kUnlink, EIO, "unlink EIO"},
    {HostCall::kSetMode, EPERM, "fchmod EPERM"},
    {HostCall::kReadFolder, EIO, "getdents EIO"},
    {HostCall::kStat, EIO, "fstat EIO"},
    {HostCall::kStat, EINTR, "fstat EINTR"},
    {HostCall::kStatAt, EIO, "fstatat EIO"},
    {HostCall::kStatAt, ENOMEM, "fstatat ENOMEM"},
    {HostCall::kLock, EIO, "flock EIO"},
    {HostCall::kLink, EIO, "linkat EIO"},
    {HostCall::kLink, ENOSPC, "linkat ENOSPC"},
    {HostCall::kSetAttribute, EIO, "fsetxattr EIO"},
};

// Far more calls of each kind than the run makes on this board, so that the
// last runs of each kind meet no fault at all.
constexpr int kCallsPerKind = 40;

TEST(FaultSweep, EveryFailingCallLeavesTheBoardWholeAndIsNeverReportedAsSuccess) {
  const std::string newFirst = dirListing(kFirstLines);
  const std::string newSecond = dirListing(kSecondLines);
  for (const Fault& fault : kFaults) {
    bool sawCleanRun = false;
    for (int nth = 1; nth <= kCallsPerKind; ++nth) {
      SCOPED_TRACE(std::string(fault.name) + ", call " + std::to_string(nth));
      ScratchFolder folder;
      writeSweepBoard(folder);
      FileMap inputs = snapshot(folder.path());
      inputs.erase("OUT/DIR1");

      const ChildResult run = testing_support::runInChild(
          [&fault, nth] {
            testing_support::failHostCall(fault.call, fault.error, nth);
            driver::ZAZEDUV();
          },
          folder.path());

      ASSERT_EQ(run.signal, 0) << "the run was killed: " << run.errors;
      FileMap after = snapshot(folder.path());
      const std::string dir1 = after.count("OUT/DIR1") ? after["OUT/DIR1"] : "(gone)";
      const bool dir2There = after.count("OUT/DIR2") != 0;
      const std::string dir2 = dir2There ? after["OUT/DIR2"] : "";
      after.erase("OUT/DIR1");
      after.erase("OUT/DIR2");
      EXPECT_EQ(after, inputs) << "a file the run reads changed, or another file appeared";
      EXPECT_EQ(testing_support::entriesOf(folder.at("OUT")).size(), dir2There ? 2u : 1u)
          << "a temporary file or a twin was left in OUT";
      EXPECT_TRUE(dir1 == kOldListing || dir1 == newFirst) << "DIR1 is torn: " << dir1;
      EXPECT_TRUE(!dir2There || dir2 == newSecond) << "DIR2 is torn: " << dir2;
      if (run.exitStatus == 0) {
        EXPECT_EQ(run.console, kWholeConsole) << run.errors;
        EXPECT_EQ(dir1, newFirst) << "exit 0 without the new DIR1";
        EXPECT_TRUE(dir2There) << "exit 0 without DIR2";
        sawCleanRun = sawCleanRun || run.console == kWholeConsole;
      } else {
        EXPECT_NE(run.console.size() >= kEndLine.size()
                      ? run.console.substr(run.console.size() - kEndLine.size())
                      : std::string(),
                  kEndLine)
            << "a failed run printed the closing line";
        EXPECT_FALSE(run.errors.empty()) << "a failed run said nothing on standard error";
      }
    }
    EXPECT_TRUE(sawCleanRun) << fault.name << ": no run got past the fault";
  }
}

}  // namespace
