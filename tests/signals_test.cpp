// Stop signals that reach a run while it writes a DIR listing file: the
// old listing stays and no temporary file is left, and a signal that was
// ignored when the run started stays ignored. The run is the built program,
// stopped (SIGSTOP) while it writes its temporary file.
#include <signal.h>
#include <string.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/safe_writes_board.h"

namespace {

using namespace safe_writes;

// SIGINT, SIGTERM, SIGHUP and SIGQUIT while the new listing is being
// written: the console lines so far come out whole, the temporary file goes,
// the old listing stays, and the run ends killed by that signal, so that a
// calling shell loop stops too. SIGKILL cannot be caught: the unnamed
// temporary file goes with the process, and the next run replaces the
// listing.
TEST(SafeWrites, SignalWhileWritingLeavesTheOldListing) {
  const Listing& listing = bigListing();
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGKILL}) {
    SCOPED_TRACE(strsignal(signal));
    const bool stopped = withRunStoppedWhileWriting(0, [&](const ScratchFolder& folder,
                                                           LiveRun& live, const FileMap& before) {
      ::kill(live.pid, signal);
      ::kill(live.pid, SIGCONT);
      ChildResult run = finishProgram(live);
      EXPECT_EQ(readFile(folder.at("OUT/DIR1")), kOldListing);
      EXPECT_EQ(run.signal, signal);
      if (signal != SIGKILL) {
        EXPECT_EQ(run.console, consoleToTheDirectory());
        // The board's one DIR listing file was not yet in place.
        EXPECT_EQ(run.errors, "zazeduv: stopped with no DIR listing file replaced or created\n");
        EXPECT_EQ(entriesOf(folder.at("OUT")), Names{"DIR1"});
        expectFiles(folder.path(), before, {});
        return;
      }
      // The temporary file had no name: nothing of it is left.
      EXPECT_EQ(entriesOf(folder.at("OUT")), Names{"DIR1"});
      ChildResult next = runProgram(folder.path());
      EXPECT_EQ(next.exitStatus, 0) << next.errors;
      EXPECT_EQ(next.console, wholeConsole());
      EXPECT_EQ(entriesOf(folder.at("OUT")), Names{"DIR1"});
      EXPECT_TRUE(readFile(folder.at("OUT/DIR1")) == listing.dirFile) << "the new listing";
    });
    EXPECT_TRUE(stopped) << "no run could be stopped while it wrote";
  }
}

// A stop signal that was ignored when the run started (nohup, a background
// job) stays ignored: a SIGINT while the listing is written changes nothing,
// and the run completes.
TEST(SafeWrites, StopSignalIgnoredAtTheStartStaysIgnored) {
  const Listing& listing = bigListing();
  const bool stopped = withRunStoppedWhileWriting(
      SIGINT, [&](const ScratchFolder& folder, LiveRun& live, const FileMap&) {
        ::kill(live.pid, SIGINT);
        ::kill(live.pid, SIGCONT);
        ChildResult run = finishProgram(live);
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.exitStatus, 0) << run.errors;
        EXPECT_EQ(run.console, wholeConsole());
        EXPECT_EQ(entriesOf(folder.at("OUT")), Names{"DIR1"});
        EXPECT_TRUE(readFile(folder.at("OUT/DIR1")) == listing.dirFile) << "the new listing";
      });
  EXPECT_TRUE(stopped) << "no run could be stopped while it wrote";
}

}  // namespace
