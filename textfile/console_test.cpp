// The console and the end of the run: report bytes reach standard output
// unchanged and whole, stopRun hands them over before the exit, and a console
// that has gone away does not end the run.
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"
#include "textfile/console.h"
#include "textfile/run.h"

namespace {

using testing_support::repeat;
using testing_support::runInChild;

TEST(Console, StopRunHandsOverEveryByteUnchangedThenExits) {
  // More than any console buffer holds, with a zero byte, high bytes and a
  // CR among the report bytes.
  const std::string longLine = repeat('/', 100000);
  const std::string odd("a\0\r\xe9\xff", 5);
  testing_support::ChildResult child = runInChild([&] {
    textfile::consoleWrite(odd.data(), odd.size());
    textfile::consoleEndLine();
    textfile::consoleWrite(longLine.data(), longLine.size());
    textfile::consoleEndLine();
    textfile::stopRun(9);
  });
  EXPECT_EQ(child.signal, 0);
  EXPECT_EQ(child.exitStatus, 9);
  EXPECT_TRUE(child.console == odd + "\n" + longLine + "\n");
}

TEST(Console, ConsoleThatHasGoneAwayDoesNotEndTheRun) {
  testing_support::ChildResult child = runInChild([] {
    // Standard output becomes a pipe whose reader has already gone.
    int ends[2];
    if (::pipe(ends) != 0) _exit(100);
    ::close(ends[0]);
    ::dup2(ends[1], STDOUT_FILENO);
    ::close(ends[1]);
    const std::string line = repeat('x', 70000);
    textfile::consoleWrite(line.data(), line.size());
    textfile::consoleFlush();
    textfile::consoleWrite(line.data(), line.size());
    textfile::stopRun(4);
  });
  EXPECT_EQ(child.signal, 0);
  EXPECT_EQ(child.exitStatus, 4);
}

}  // namespace
