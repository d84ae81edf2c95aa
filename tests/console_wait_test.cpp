// A console that would block is waited for, never dropped, and a stop
// signal breaks off that wait: the run hands over its console up to a line
// end, and a second stop signal ends it at once.
//
// The run is the driver in a child of the test whose poll, through the host
// layer's table, tells the test each time the run begins to wait on a
// console that takes nothing now: the child writes a byte to a pipe that the
// test reads, so that the test acts on the run's wait instead of sleeping
// until it has probably begun. The stop signals stay blocked from that byte
// until the wait itself (ppoll), so that a signal the test sends on it
// reaches the run where it waits.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/safe_writes_board.h"

namespace {

using namespace safe_writes;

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

// A pipe that holds one page, so that a console fills it at once: its size
// in size.
void makeOnePagePipe(int (&ends)[2], int& size) {
  ASSERT_EQ(::pipe(ends), 0);
  ::fcntl(ends[1], F_SETPIPE_SZ, 4096);
  size = ::fcntl(ends[1], F_GETPIPE_SZ);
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

// In the run's process: the write end of the pipe of its waits, whether a
// look at whether the console takes bytes now finds it full (as it would
// for a reader that pauses), and the real calls.
int waitsEnd = -1;
bool limitsRunOut = false;
int (*realPoll)(struct pollfd*, nfds_t, int) = nullptr;
int (*realPpoll)(struct pollfd*, nfds_t, const struct timespec*, const sigset_t*) = nullptr;

int noticedPoll(struct pollfd* fds, nfds_t count, int timeoutMs) {
  return limitsRunOut ? 0 : realPoll(fds, count, timeoutMs);
}

// The run's wait on its console, its stop signals held since its look at
// them and let in by the wait's mask: a byte on the pipe tells the test
// that the run waits, so that a signal the test sends after it comes in
// the wait.
int noticedPpoll(struct pollfd* fds, nfds_t count, const struct timespec* timeout,
                 const sigset_t* mask) {
  const int now = realPoll(fds, count, 0);
  if (now != 0) return now;
  // A test that no longer listens has closed its end: the wait goes on.
  if (waitsEnd >= 0 && ::write(waitsEnd, "w", 1) != 1) waitsEnd = -1;
  return realPpoll(fds, count, timeout, mask);
}

// The driver on the board in root in a child of the test, its standard
// output consoleFd; waits is set to the pipe end that gives a byte at each
// wait of the run on its console, and its end once the run is gone.
LiveRun startWaitingRun(const std::string& root, int consoleFd, int& waits, bool limitsRunOutNow) {
  int waitsPipe[2];
  int output[2];
  int errors[2];
  if (::pipe(waitsPipe) != 0 || ::pipe(output) != 0 || ::pipe(errors) != 0) {
    throw std::runtime_error("pipe failed");
  }
  std::fflush(nullptr);
  LiveRun run;
  run.pid = ::fork();
  if (run.pid < 0) throw std::runtime_error("fork failed");
  if (run.pid == 0) {
    ::dup2(consoleFd, STDOUT_FILENO);
    ::dup2(errors[1], STDERR_FILENO);
    ::close(waitsPipe[0]);
    ::close(output[0]);
    ::close(errors[0]);
    ::close(consoleFd);
    if (::chdir(root.c_str()) != 0) _exit(125);
    ::alarm(60);
    waitsEnd = waitsPipe[1];
    limitsRunOut = limitsRunOutNow;
    realPoll = textfile::hostCalls.poll;
    realPpoll = textfile::hostCalls.ppoll;
    textfile::hostCalls.poll = noticedPoll;
    textfile::hostCalls.ppoll = noticedPpoll;
    driver::ZAZEDUV();
  }
  ::close(waitsPipe[1]);
  ::close(output[1]);
  ::close(errors[1]);
  run.output = output[0];
  run.errors = errors[0];
  waits = waitsPipe[0];
  return run;
}

// Waits for the run's next wait on its console: true, or false once the
// run is gone (or after a minute).
bool nextWait(int waits) {
  struct pollfd ready = {waits, POLLIN, 0};
  while (::poll(&ready, 1, 60 * 1000) < 0 && errno == EINTR) {
  }
  char byte = 0;
  ssize_t got = 0;
  while ((got = ::read(waits, &byte, 1)) < 0 && errno == EINTR) {
  }
  return got == 1;
}

// A run on a fresh board of a long console whose standard output is a pipe
// of one page that nobody reads yet (its read end readEnd, what it holds
// pipeSize), started as startWaitingRun does.
struct BlockedConsoleRun {
  ScratchFolder folder;
  std::string expected;  // the run's whole console
  int readEnd = -1;
  int pipeSize = 0;
  int waits = -1;
  LiveRun live;
};
void startBlockedConsoleRun(BlockedConsoleRun& run, bool limitsRunOutNow) {
  run.expected = writeLongConsoleBoard(run.folder.path());
  int ends[2];
  ASSERT_NO_FATAL_FAILURE(makeOnePagePipe(ends, run.pipeSize));
  run.readEnd = ends[0];
  run.live = startWaitingRun(run.folder.path(), ends[1], run.waits, limitsRunOutNow);
  ::close(ends[1]);
}

// Standard output a non-blocking pipe of one page that the test reads only
// while the run waits on it, and a console whose writes the host answers
// with EAGAIN: every byte arrives, once and in order, and the run ends
// normally.
TEST(SafeWrites, ConsoleThatWouldBlockIsWaitedFor) {
  {
    SCOPED_TRACE("a non-blocking pipe read only while the run waits");
    ScratchFolder folder;
    const std::string expected = writeLongConsoleBoard(folder.path());
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::fcntl(ends[1], F_SETPIPE_SZ, 4096);
    ASSERT_EQ(::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) | O_NONBLOCK), 0);
    int waits = -1;
    LiveRun live = startWaitingRun(folder.path(), ends[1], waits, false);
    ::close(ends[1]);
    std::string console;
    int waited = 0;
    char chunk[4096];
    while (nextWait(waits)) {
      ++waited;
      const ssize_t n = ::read(ends[0], chunk, sizeof chunk);
      if (n > 0) console.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(waits);
    console += readToEnd(ends[0]);
    ChildResult run = finishProgram(live);
    EXPECT_EQ(run.exitStatus, 0) << run.errors;
    EXPECT_EQ(run.console, "");
    EXPECT_GT(waited, 10) << "the run waited on its console";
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

// Standard output a blocking pipe of one page, left full until the run
// waits on it without a limit of time (the run's poll makes every limit run
// out at once, as it would for a reader that pauses longer than any), then
// read to its end: every byte of the console arrives, and the run ends
// normally.
TEST(SafeWrites, ConsoleFullForLongIsWaitedForAsLongAsItTakes) {
  BlockedConsoleRun blocked;
  ASSERT_NO_FATAL_FAILURE(startBlockedConsoleRun(blocked, true));
  EXPECT_TRUE(nextWait(blocked.waits)) << "the run never waited on its full console";
  ::close(blocked.waits);
  const std::string console = readToEnd(blocked.readEnd);
  ChildResult run = finishProgram(blocked.live);
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_EQ(console.size(), blocked.expected.size());
  EXPECT_TRUE(console == blocked.expected) << "the console's bytes";
}

// A stop signal while the console is blocked on a pipe that nobody reads:
// what comes out is the run's console up to a line end, every byte once and
// in order, and the run ends killed by the signal.
TEST(SafeWrites, SignalWhileTheConsoleIsBlockedHandsOverEachLineOnce) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(signal));
    BlockedConsoleRun blocked;
    ASSERT_NO_FATAL_FAILURE(startBlockedConsoleRun(blocked, false));
    ASSERT_TRUE(nextWait(blocked.waits)) << "the run never waited on its full console";
    ::kill(blocked.live.pid, signal);
    // The pipe stays full until the run has met the signal where it waits:
    // it then waits again to hand its lines over, or has ended.
    nextWait(blocked.waits);
    ::close(blocked.waits);
    const std::string console = readToEnd(blocked.readEnd);
    ChildResult run = finishProgram(blocked.live);
    EXPECT_EQ(run.signal, signal);
    EXPECT_GE(console.size(), static_cast<std::size_t>(blocked.pipeSize));
    ASSERT_FALSE(console.empty());
    EXPECT_EQ(console.back(), '\n');
    EXPECT_TRUE(blocked.expected.compare(0, console.size(), console) == 0)
        << "not the beginning of the run's console: " << console.size() << " bytes, from byte "
        << blocked.pipeSize << ":\n"
        << console.substr(static_cast<std::size_t>(blocked.pipeSize), 300);
  }
}

// A second stop signal while a stopping run hands its console lines over to
// a pipe that nobody reads ends the run at once: its temporary files are
// already gone, and it must not wait on that console for ever.
TEST(SafeWrites, SecondStopSignalWhileTheConsoleIsHandedOverEndsTheRunAtOnce) {
  BlockedConsoleRun blocked;
  ASSERT_NO_FATAL_FAILURE(startBlockedConsoleRun(blocked, false));
  ASSERT_TRUE(nextWait(blocked.waits)) << "the run never waited on its full console";
  ::kill(blocked.live.pid, SIGTERM);
  EXPECT_TRUE(nextWait(blocked.waits)) << "the run did not wait on its console";
  ::kill(blocked.live.pid, SIGINT);
  // The run's end closes the pipe of its waits; another wait would give a
  // byte instead.
  if (nextWait(blocked.waits)) {
    ::kill(blocked.live.pid, SIGKILL);
    ADD_FAILURE() << "still waiting on its console after the second signal";
  }
  ::close(blocked.waits);
  ::close(blocked.readEnd);
  ChildResult run = finishProgram(blocked.live);
  EXPECT_EQ(run.signal, SIGINT);
}

}  // namespace
