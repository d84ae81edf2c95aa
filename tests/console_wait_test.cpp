// A console that would block is waited for, never dropped, and a stop
// signal breaks off that wait: the run hands over its console up to a line
// end, and a second stop signal ends it at once.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "tests/safe_writes_board.h"

namespace {

using namespace safe_writes;

// in size.
void makeOnePagePipe(int (&ends)[2], int& size) {
  ASSERT_EQ(::pipe(ends), 0);
  ::fcntl(ends[1], F_SETPIPE_SZ, 4096);
  size = ::fcntl(ends[1], F_GETPIPE_SZ);
}

// Waits, for at most limit, until the pipe behind readEnd holds size bytes;
// answers what it holds.
int waitUntilFull(int readEnd, int size, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int waiting = 0;
  while (::ioctl(readEnd, FIONREAD, &waiting) == 0 && waiting < size &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return waiting;
}

// Everything readEnd gives up to its end (or a failure), then closes it.
std::string readToEnd(int readEnd) {
  std::string bytes;
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(readEnd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(readEnd);
  return bytes;
}

// 1,000 conferences with an empty DIR.LST: some 145 KB of console, more than
// the console's buffer and far more than the pipe holds.
std::string writeLongConsoleBoard(const std::string& root) {
  std::vector<Conference> conferences;
  std::string console;
  for (unsigned n = 0; n < 1000; ++n) {
    conferences.push_back({"Conference " + std::to_string(n), "EMPTY.LST"});
    console += conferenceLines(n, "Conference " + std::to_string(n));
  }
  writeSettingsChain(root, cnamesFile(conferences));
  writeFile(root + "/EMPTY.LST", "");
  return console + kEndLine;
}

// Standard output a non-blocking pipe of one page that the test reads
// slowly, and a console whose writes the host answers with EAGAIN: every
// byte arrives, once and in order, and the run ends normally.
TEST(SafeWrites, ConsoleThatWouldBlockIsWaitedFor) {
  {
    SCOPED_TRACE("a non-blocking pipe read slowly");
    ScratchFolder folder;
    const std::string expected = writeLongConsoleBoard(folder.path());
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::fcntl(ends[1], F_SETPIPE_SZ, 4096);
    ASSERT_EQ(::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) | O_NONBLOCK), 0);
    LiveRun live = startProgram(folder.path(), ends[1]);
    ::close(ends[1]);
    std::string console;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    char chunk[4096];
    for (;;) {
      const ssize_t n = ::read(ends[0], chunk, sizeof chunk);
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        break;
      }
      console.append(chunk, static_cast<std::size_t>(n));
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    ::close(ends[0]);
    ChildResult run = finishProgram(live);
    EXPECT_EQ(run.exitStatus, 0) << run.errors;
    EXPECT_EQ(run.console, "");
    EXPECT_EQ(console.size(), expected.size());
    EXPECT_TRUE(console == expected) << "the console's bytes";
  }
  {
    SCOPED_TRACE("writes answered with EAGAIN");
    ScratchFolder folder;
    const std::string expected = writeLongConsoleBoard(folder.path());
    ChildResult run = runWithFaults(
        folder.path(),
        +[] { testing_support::failHostCall(HostCall::kWrite, EAGAIN, 1, 20, "console"); });
    EXPECT_EQ(run.exitStatus, 0) << run.errors;
    EXPECT_EQ(run.console.size(), expected.size());
    EXPECT_TRUE(run.console == expected) << "the console's bytes";
  }
}

// The run's own poll: a wait with any time limit runs out at once, as it
// would for a reader that pauses longer than that limit; a wait without one
// is the real wait.
int (*realPoll)(struct pollfd*, nfds_t, int) = nullptr;
int pollThatRunsOutAtOnce(struct pollfd* fds, nfds_t count, int timeoutMs) {
  if (timeoutMs >= 0) return 0;
  return realPoll(fds, count, timeoutMs);
}

// Standard output a blocking pipe of one page, and a reader that leaves it
// full for 1.5 s, longer than the run waits with any limit of time (the
// run's poll makes every limit run out at once), then reads it to its end:
// every byte of the console arrives, and the run ends normally.
TEST(SafeWrites, ConsoleFullForLongIsWaitedForAsLongAsItTakes) {
  ScratchFolder folder;
  const std::string expected = writeLongConsoleBoard(folder.path());
  int ends[2];
  int pipeSize = 0;
  ASSERT_NO_FATAL_FAILURE(makeOnePagePipe(ends, pipeSize));
  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(ends[1], STDOUT_FILENO);
    ::close(ends[0]);
    ::close(ends[1]);
    if (::chdir(folder.path().c_str()) != 0) _exit(125);
    ::alarm(60);
    realPoll = textfile::hostCalls.poll;
    textfile::hostCalls.poll = pollThatRunsOutAtOnce;
    driver::ZAZEDUV();
  }
  ::close(ends[1]);
  EXPECT_EQ(waitUntilFull(ends[0], pipeSize, std::chrono::seconds(10)), pipeSize)
      << "the run never filled the pipe";
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const std::string console = readToEnd(ends[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  ChildResult run;
  testing_support::noteEnd(status, run);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(console.size(), expected.size());
  EXPECT_TRUE(console == expected) << "the console's bytes";
}

// A stop signal while the console is blocked on a pipe that nobody reads:
// what comes out is the run's console up to a line end, every byte once and
// in order, and the run ends killed by the signal.
TEST(SafeWrites, SignalWhileTheConsoleIsBlockedHandsOverEachLineOnce) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(signal));
    ScratchFolder folder;
    const std::string expected = writeLongConsoleBoard(folder.path());
    int ends[2];
    int pipeSize = 0;
    ASSERT_NO_FATAL_FAILURE(makeOnePagePipe(ends, pipeSize));
    LiveRun live = startProgram(folder.path(), ends[1]);
    ::close(ends[1]);
    // The pipe full, and a moment for the run to be waiting on it.
    ASSERT_EQ(waitUntilFull(ends[0], pipeSize, std::chrono::seconds(30)), pipeSize)
        << "the run never filled the pipe";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::kill(live.pid, signal);
    // The pipe stays full until the run has met the signal where it waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::string console = readToEnd(ends[0]);
    ChildResult run = finishProgram(live);
    EXPECT_EQ(run.signal, signal);
    EXPECT_GE(console.size(), static_cast<std::size_t>(pipeSize));
    ASSERT_FALSE(console.empty());
    EXPECT_EQ(console.back(), '\n');
    EXPECT_TRUE(expected.compare(0, console.size(), console) == 0)
        << "not the beginning of the run's console: " << console.size() << " bytes, from byte "
        << pipeSize << ":\n"
        << console.substr(static_cast<std::size_t>(pipeSize), 300);
  }
}

// A second stop signal while a stopping run hands its console lines over to
// a pipe that nobody reads ends the run at once: its temporary files are
// already gone, and it must not wait on that console for ever.
TEST(SafeWrites, SecondStopSignalWhileTheConsoleIsHandedOverEndsTheRunAtOnce) {
  ScratchFolder folder;
  writeLongConsoleBoard(folder.path());
  int ends[2];
  int pipeSize = 0;
  ASSERT_NO_FATAL_FAILURE(makeOnePagePipe(ends, pipeSize));
  LiveRun live = startProgram(folder.path(), ends[1]);
  ::close(ends[1]);
  ASSERT_EQ(waitUntilFull(ends[0], pipeSize, std::chrono::seconds(10)), pipeSize)
      << "the run never filled the pipe";
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ::kill(live.pid, SIGTERM);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  int status = 0;
  EXPECT_EQ(::waitpid(live.pid, &status, WNOHANG), 0) << "the run did not wait on its console";
  ::kill(live.pid, SIGINT);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  pid_t ended = 0;
  while ((ended = ::waitpid(live.pid, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (ended == 0) {
    ::kill(live.pid, SIGKILL);
    ::waitpid(live.pid, &status, 0);
    ADD_FAILURE() << "still waiting on its console after the second signal";
  }
  live.ended = true;
  live.status = status;
  ::close(ends[0]);
  ChildResult run = finishProgram(live);
  if (ended != 0) {
    EXPECT_EQ(run.signal, SIGINT);
  }
}

}  // namespace
