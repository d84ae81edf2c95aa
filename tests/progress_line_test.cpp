// The progress line: on a terminal standard error of a run whose console
// goes to a file, from one second into the run; erased before any other
// line on standard error and at the end; never on a pipe or in a file, nor
// from a run in the terminal's background, nor with -q. The summary line
// shows where the progress line would: after its erasure at the end.
//
// The runs are the driver's own in a child process whose steady clock, read
// through the host layer's table, goes on 200 ms at each read of the board's
// files, so that a small board takes about two seconds of the run's time
// (and no time of the test's).
#include <fcntl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "driver/zazeduv.h"
#include "tests/board_builder.h"
#include "textfile/host.h"

namespace {

using namespace board;
using textfile::Verbosity;

// The steady clock of the run: it starts at 100 s and goes on only as the
// run reads.
constexpr std::int64_t kNanosecondsPerSecond = 1000 * 1000 * 1000;
constexpr std::int64_t kTimePerRead = 200 * 1000 * 1000;
std::int64_t steadyTime = 100 * kNanosecondsPerSecond;

int steadyClock(clockid_t clock, struct timespec* now) {
  if (clock != CLOCK_MONOTONIC) return ::clock_gettime(clock, now);
  now->tv_sec = static_cast<time_t>(steadyTime / kNanosecondsPerSecond);
  now->tv_nsec = static_cast<long>(steadyTime % kNanosecondsPerSecond);
  return 0;
}

ssize_t slowRead(int fd, void* buffer, std::size_t count) {
  steadyTime += kTimePerRead;
  return ::read(fd, buffer, count);
}

// Where a stream of the child goes.
enum class Stream { kTerminal, kPipe, kFile };

struct Outputs {
  std::string terminal;  // all that reached the terminal
  std::string pipe;      // all that reached the pipe
  std::string file;      // the console file
  int exitStatus = -1;
};

// Runs the board in folder (a check where check is set) with its standard
// output and standard error as given. The terminal is the run's controlling
// terminal, with the run in its foreground, or in the background where
// background is set.
Outputs runSlowly(const std::string& folder, bool check, Stream output, Stream error,
                  bool background = false, Verbosity verbosity = Verbosity::kUsual) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  EXPECT_GE(master, 0);
  EXPECT_EQ(::grantpt(master), 0);
  EXPECT_EQ(::unlockpt(master), 0);
  const std::string terminalPath = ::ptsname(master);
  int pipeEnds[2];
  EXPECT_EQ(::pipe(pipeEnds), 0);
  const std::string consolePath = folder + ".console";
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(master);
    ::close(pipeEnds[0]);
    // A new session whose first terminal opened becomes its controlling
    // terminal, with the session in the foreground.
    ::setsid();
    const int terminal = ::open(terminalPath.c_str(), O_RDWR);
    const int file = ::open(consolePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    auto target = [&](Stream stream) {
      return stream == Stream::kTerminal ? terminal : stream == Stream::kPipe ? pipeEnds[1] : file;
    };
    ::dup2(target(output), STDOUT_FILENO);
    ::dup2(target(error), STDERR_FILENO);
    if (::chdir(folder.c_str()) != 0) _exit(125);
    if (background) {
      // The run in a process group of its own, which is not the foreground
      // one; the session leader waits for it and ends as it ends.
      const pid_t job = ::fork();
      if (job != 0) {
        int status = 0;
        ::waitpid(job, &status, 0);
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 127);
      }
      ::setpgid(0, 0);
    }
    textfile::hostCalls.clock_gettime = steadyClock;
    textfile::hostCalls.read = slowRead;
    driver::ZAZEDUV(check ? driver::RunMode::kCheck : driver::RunMode::kConvert, verbosity);
    _exit(126);
  }
  ::close(pipeEnds[1]);
  // The terminal is read as the child writes, so that it never fills up;
  // its end (EIO) comes once the child is gone.
  Outputs outputs;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(master, buffer, sizeof buffer);
    if (got > 0) {
      outputs.terminal.append(buffer, static_cast<std::size_t>(got));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
    outputs.pipe.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(pipeEnds[0]);
  ::close(master);
  int status = 0;
  ::waitpid(child, &status, 0);
  outputs.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  outputs.file = readFile(consolePath);
  std::remove(consolePath.c_str());
  return outputs;
}

void writeTwoDirectoryBoard(const ScratchFolder& f) {
  writeSettingsChain(f, cnamesFile({{"Main Board", "MAIN.LST"}}));
  writeFile(f.at("MAIN.LST"), dirListFile({{"FILES\\GAMES.DIR", "FILES\\", "Games"},
                                           {"OTHER\\OTHER.DIR", "OTHER\\", "Other files"}}));
  writeFile(f.at("FILES/QVFILES.BBS"),
            dosText({"GAME.ZIP       12,345  01-02-93  A small puzzle game"}));
  writeFile(f.at("OTHER/QVFILES.BBS"), dosText({"OTHER.ZIP         100  01-02-93  Another file"}));
}

const std::string kConsole = conferenceLines(0, "Main Board") + directoryLine("Games") +
                             directoryLine("Other files") + kEndLine;

// The summary of a run and of a check of that board, both DIR listing files
// new, each line end as the terminal shows it; the time as " T s".
const std::string kRunSummary =
    "zazeduv: 1 conference, 2 directories: 0 DIR listing files replaced, 2 created, T s\r\n";
const std::string kCheckSummary =
    "zazeduv: check: 1 conference, 2 directories: would replace 0 DIR listing files, would "
    "create 2, T s\r\n";

std::string withoutTime(const std::string& terminal) {
  static const std::regex time(", [0-9]+\\.[0-9] s\r\n");
  return std::regex_replace(terminal, time, ", T s\r\n");
}

// The erasure of a line as wide as the widest one shown.
std::string erasure(const std::string& terminal, const std::string& prefix) {
  std::size_t widest = 0;
  for (std::size_t at = terminal.find("\r" + prefix); at != std::string::npos;
       at = terminal.find("\r" + prefix, at + 1)) {
    std::size_t end = terminal.find('\r', at + 1);
    if (end == std::string::npos) end = terminal.size();
    std::size_t width = end - at - 1;
    while (width > 0 && terminal[at + width] == ' ') --width;
    widest = width > widest ? width : widest;
  }
  std::string erased(widest + 2, ' ');
  erased.front() = '\r';
  erased.back() = '\r';
  return erased;
}

// Whether the line at at starts on a clear line of the terminal: at its
// start, after a line end, or after the progress line's erasure.
bool startsClear(const std::string& terminal, std::size_t at, const std::string& erased) {
  if (at == 0 || terminal[at - 1] == '\n') return true;
  return at >= erased.size() && terminal.compare(at - erased.size(), erased.size(), erased) == 0;
}

TEST(ProgressLine, ShownOnTheTerminalErasedAtTheEndAndNeverInTheConsoleFile) {
  for (bool check : {false, true}) {
    SCOPED_TRACE(check ? "--check" : "run");
    ScratchFolder folder;
    writeTwoDirectoryBoard(folder);
    const Outputs outputs = runSlowly(folder.path(), check, Stream::kFile, Stream::kTerminal);
    EXPECT_EQ(outputs.exitStatus, 0);
    EXPECT_EQ(outputs.file, kConsole);
    const std::string prefix = check ? "zazeduv: check: " : "zazeduv: ";
    // Conference 0 of the board, one of its two directories, the bytes read
    // so far under a MiB.
    const std::regex shown("\r" + prefix + "conference 0, directory [12] of 2, [0-9]+ KiB read");
    EXPECT_TRUE(std::regex_search(outputs.terminal, shown)) << outputs.terminal;
    const std::string erased = erasure(outputs.terminal, prefix + "conference ");
    ASSERT_GT(erased.size(), 2u);
    const std::string terminal = withoutTime(outputs.terminal);
    if (!check) {
      // Only the line, rewritten in place, then its erasure, and the summary
      // last.
      EXPECT_EQ(terminal.compare(0, 1 + prefix.size(), "\r" + prefix), 0);
      const std::string end = erased + kRunSummary;
      ASSERT_GE(terminal.size(), end.size());
      EXPECT_EQ(terminal.substr(terminal.size() - end.size()), end) << terminal;
      EXPECT_EQ(terminal.find('\n'), terminal.size() - 1) << terminal;
    } else {
      // The check's own lines come each after an erasure; the summary goes
      // in front of the count line.
      for (const std::string& line :
           {std::string("zazeduv: check: DIR listing file \"OTHER\\OTHER.DIR\""), kCheckSummary}) {
        const std::size_t at = terminal.find(line);
        ASSERT_NE(at, std::string::npos) << terminal;
        EXPECT_TRUE(startsClear(terminal, at, erased)) << terminal;
      }
      EXPECT_NE(terminal.find(kCheckSummary + "zazeduv: check: 0 problems, 0 warnings\r\n"),
                std::string::npos)
          << terminal;
    }
    EXPECT_EQ(outputs.file.find("zazeduv"), std::string::npos) << outputs.file;
  }
}

TEST(ProgressLine, NeverOnAPipeNorWhereTheConsoleIsTheTerminalNorInTheBackground) {
  ScratchFolder onPipe;
  writeTwoDirectoryBoard(onPipe);
  const Outputs piped = runSlowly(onPipe.path(), false, Stream::kFile, Stream::kPipe);
  EXPECT_EQ(piped.exitStatus, 0);
  EXPECT_EQ(piped.pipe, "");
  EXPECT_EQ(piped.file, kConsole);

  ScratchFolder onTerminal;
  writeTwoDirectoryBoard(onTerminal);
  const Outputs shared = runSlowly(onTerminal.path(), false, Stream::kTerminal, Stream::kTerminal);
  EXPECT_EQ(shared.exitStatus, 0);
  EXPECT_EQ(shared.terminal.find("conference 0, directory"), std::string::npos) << shared.terminal;
  EXPECT_EQ(shared.terminal.find("zazeduv"), std::string::npos) << shared.terminal;
  EXPECT_NE(shared.terminal.find("*****  end of input processing  *****"), std::string::npos);

  ScratchFolder inBackground;
  writeTwoDirectoryBoard(inBackground);
  const Outputs job = runSlowly(inBackground.path(), false, Stream::kFile, Stream::kTerminal, true);
  EXPECT_EQ(job.exitStatus, 0);
  EXPECT_EQ(job.terminal, "");
  EXPECT_EQ(job.file, kConsole);
}

// -q: neither the progress line nor the summary on the terminal; a quiet
// check of a clean board prints nothing at all, on either stream.
TEST(ProgressLine, NeitherLineWithQuiet) {
  for (bool check : {false, true}) {
    SCOPED_TRACE(check ? "--check -q" : "-q");
    ScratchFolder folder;
    writeTwoDirectoryBoard(folder);
    const Outputs outputs =
        runSlowly(folder.path(), check, Stream::kFile, Stream::kTerminal, false, Verbosity::kQuiet);
    EXPECT_EQ(outputs.exitStatus, 0);
    EXPECT_EQ(outputs.terminal, "");
    EXPECT_EQ(outputs.file, check ? "" : kConsole);
  }
}

// A run that stops erases the line before its line on standard error.
TEST(ProgressLine, ErasedBeforeTheLineOfAFailure) {
  ScratchFolder folder;
  writeTwoDirectoryBoard(folder);
  std::remove(folder.at("OTHER/QVFILES.BBS").c_str());
  const Outputs outputs = runSlowly(folder.path(), false, Stream::kFile, Stream::kTerminal);
  EXPECT_NE(outputs.exitStatus, 0);
  const std::size_t at = outputs.terminal.find(
      "zazeduv: listing source \"OTHER\\QVFILES.BBS\" (record 2 of directory list \"MAIN.LST\"): ");
  ASSERT_NE(at, std::string::npos) << outputs.terminal;
  const std::string erased = erasure(outputs.terminal, "zazeduv: conference ");
  ASSERT_GT(erased.size(), 2u) << outputs.terminal;
  EXPECT_TRUE(startsClear(outputs.terminal, at, erased)) << outputs.terminal;
  EXPECT_EQ(outputs.file.find("zazeduv"), std::string::npos);
  // A stopped run has no summary.
  EXPECT_EQ(outputs.terminal.find(" directories: "), std::string::npos) << outputs.terminal;
}

}  // namespace
