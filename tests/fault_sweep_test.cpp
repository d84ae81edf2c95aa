// Every host call of a run failing in turn: each kind of call the host layer
// makes, at each of its calls in a run, with the errors a host gives. The
// board is one where a survey that missed an input would let the run
// replace it. Whatever fails, the run never reports success, never changes
// a file it reads, never leaves a temporary file, and leaves each DIR
// listing file either as it was or whole and new; a failure that leaves the
// survey incomplete writes nothing.
#include <sys/mman.h>
#include <sys/xattr.h>

#include <cerrno>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/zazeduv.h"
#include "tests/board_builder.h"
#include "tests/support/host_faults.h"
#include "tests/support/test_support.h"
#include "textfile/host.h"

namespace {

using namespace board;
using testing_support::ChildResult;
using testing_support::HostCall;
using testing_support::ScratchFolder;

// One conference, whose DIR.LST is a link into LISTS. Directory 1 replaces
// an old listing that has an attribute of its own, directory 2 (named in
// other letter case) makes a new one, and directory 3's DIR listing file is
// directory 2's listing source, which the run must refuse: the run stops
// there with 37. Had the survey missed it, the run would replace that
// source. Directory 4 is never reached.
const std::string kOldListing = dosText({"the listing of the last run"});
const std::string kAttribute = "user.zazeduv-sweep";
const std::vector<std::string> kFirstLines = {entryLine("A.ZIP", "1234", "01-02-93", "First file"),
                                              continuationLine("with a second line")};
const std::vector<std::string> kSecondLines = {
    entryLine("B.ZIP", "99", "12-31-89", "Second directory's file")};

void writeSweepBoard(const ScratchFolder& folder) {
  writeSettingsChain(folder, cnamesFile({{"Main Board", "MAIN.LST"}}));
  writeFile(folder.at("LISTS/MAIN.LST"),
            dirListFile({{"OUT\\DIR1", "ONE\\", "First directory"},
                         {"OUT\\DIR2", "two\\", "Second directory"},
                         {"TWO\\QVFILES.BBS", "ONE\\", "Third directory"},
                         {"OUT\\DIR4", "TWO\\", "Fourth directory"}}));
  ASSERT_EQ(::symlink("LISTS/MAIN.LST", folder.at("MAIN.LST").c_str()), 0);
  writeFile(folder.at("ONE/QVFILES.BBS"),
            dosText({"A.ZIP           1,234  01-02-93  First file" + kSep + "with a second line"}));
  writeFile(folder.at("TWO/QVFILES.BBS"),
            dosText({"B.ZIP              99  12-31-89  Second directory's file"}));
  writeFile(folder.at("OUT/DIR1"), kOldListing);
  // Where the file system holds no attributes of users, the copy is not swept.
  ::setxattr(folder.at("OUT/DIR1").c_str(), kAttribute.c_str(), "kept", 4, 0);
}

const std::string kRefusedConsole =
    conferenceLines(0, "Main Board") + directoryLine("First directory") +
    directoryLine("Second directory") + directoryLine("Third directory") +
    moduleFailure("iodir", kRefused, "", "Error during delete of the data file", false);

// A wall clock a minute ahead: the board's folders, just written, are
// settled for the folder index, so that a run makes the same calls on every
// copy of the board.
int clockAMinuteAhead(clockid_t clock, struct timespec* now) {
  const int answer = ::clock_gettime(clock, now);
  if (clock == CLOCK_REALTIME) now->tv_sec += 60;
  return answer;
}

// How many calls of one kind a run without a fault makes, counted by a
// child in a page that it shares.
struct CallCount {
  HostCall call;
  int calls;
};
CallCount* callCount = nullptr;

void countCall() {
  ++callCount->calls;
  testing_support::beforeHostCall(callCount->call, countCall, 1);
}

int callsOf(HostCall call) {
  ScratchFolder folder;
  writeSweepBoard(folder);
  void* page =
      ::mmap(nullptr, sizeof(CallCount), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) return 0;
  callCount = static_cast<CallCount*>(page);
  *callCount = CallCount{call, 0};
  testing_support::runInChild(
      [] {
        textfile::hostCalls.clock_gettime = clockAMinuteAhead;
        testing_support::beforeHostCall(callCount->call, countCall, 1);
        driver::ZAZEDUV();
      },
      folder.path());
  const int calls = callCount->calls;
  ::munmap(page, sizeof(CallCount));
  callCount = nullptr;
  return calls;
}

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
    {HostCall::kOpenWithoutLinks, EIO, "openat2 EIO"},
    {HostCall::kOpenWithoutLinks, ENOMEM, "openat2 ENOMEM"},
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
    {HostCall::kStatx, EIO, "statx EIO"},
    {HostCall::kLock, EIO, "flock EIO"},
    {HostCall::kLink, EIO, "linkat EIO"},
    {HostCall::kLink, ENOSPC, "linkat ENOSPC"},
    {HostCall::kSetAttribute, EIO, "fsetxattr EIO"},
    {HostCall::kListEntryAttributes, EIO, "listxattrat EIO"},
    {HostCall::kListAttributes, EIO, "flistxattr EIO"},
    {HostCall::kGetAttribute, EIO, "fgetxattr EIO"},
    {HostCall::kReadLink, EIO, "readlinkat EIO"},
    {HostCall::kReadLink, EACCES, "readlinkat EACCES"},
};

// Each fault at every call of its kind that a run makes, and once past the
// last, where the run must stop at directory 3 as it does without faults.
TEST(FaultSweep, EveryFailingCallLeavesTheBoardWholeAndIsNeverReportedAsSuccess) {
  const std::string newFirst = dirListing(kFirstLines);
  const std::string newSecond = dirListing(kSecondLines);
  for (const Fault& fault : kFaults) {
    const int calls = callsOf(fault.call);
    // A run removes only leftovers and case twins, which this board has none of.
    if (fault.call != HostCall::kUnlink) {
      EXPECT_GT(calls, 0) << fault.name << ": the run makes no such call";
    }
    bool sawCleanRun = false;
    for (int nth = 1; nth <= calls + 1; ++nth) {
      SCOPED_TRACE(std::string(fault.name) + ", call " + std::to_string(nth) + " of " +
                   std::to_string(calls));
      ScratchFolder folder;
      writeSweepBoard(folder);
      FileMap inputs = snapshot(folder.path());
      inputs.erase("OUT/DIR1");

      const ChildResult run = testing_support::runInChild(
          [&fault, nth] {
            textfile::hostCalls.clock_gettime = clockAMinuteAhead;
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
      EXPECT_NE(run.exitStatus, 0) << "a run that should stop at directory 3 ended 0";
      EXPECT_FALSE(run.errors.empty()) << "a failed run said nothing on standard error";
      if (run.errors.find("the board's inputs could not all be learnt") != std::string::npos) {
        EXPECT_EQ(dir1, kOldListing) << "an incomplete survey let the run write";
        EXPECT_FALSE(dir2There) << "an incomplete survey let the run write";
      }
      EXPECT_EQ(run.console.find("Fourth directory"), std::string::npos)
          << "the run went on past directory 3";
      if (run.console == kRefusedConsole) {
        EXPECT_EQ(run.exitStatus, kRefused);
        EXPECT_EQ(dir1, newFirst) << "the refusal at directory 3 without the new DIR1";
        EXPECT_TRUE(dir2There) << "the refusal at directory 3 without DIR2";
        sawCleanRun = true;
      }
    }
    EXPECT_TRUE(sawCleanRun) << fault.name << ": no run got past the fault";
  }
}

}  // namespace
