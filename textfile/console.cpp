// The console: report lines buffered for standard output and handed over.
// Called by the driver and the file access modules for their lines, by the
// stderr lines (diagnostics.cpp) to keep both in order, and by the run's end
// (run.cpp).
#include "textfile/console.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "textfile/host.h"

namespace textfile {
namespace {

// Four pages: the report comes a line at a time, so a larger buffer saves
// few hand-overs and costs a board of many lines its pages.
constexpr std::size_t kConsoleBufferSize = std::size_t{16} * 1024;
// A pipe or terminal takes at most this much at once without blocking once
// poll has said it takes bytes.
constexpr std::size_t kAtomicWrite = 4096;

// The console's state, one object for the process.
struct ConsoleState {
  char buffer[kConsoleBufferSize] = {};
  std::size_t used = 0;
  bool lost = false;
  bool known = false;  // learnConsole has looked at standard output
  bool isTerminal = false;
  bool isFile = false;  // a regular file takes everything at once
  bool held = false;    // a stop signal broke off a hand-over
  bool muted = false;   // a check past the point where the run would stop
  // Where the console was given up for another cause than a reader that went
  // away: the errno, and the line whose bytes were the first not to reach it.
  int lostError = 0;
  std::uint64_t lostLine = 0;
  std::uint64_t linesOut = 0;  // the line ends that have reached the console
};

ConsoleState console;

void learnConsole() {
  if (console.known) return;
  console.known = true;
  hostIgnoreBrokenPipe();
  console.isTerminal = hostIsTerminal(STDOUT_FILENO);
  struct stat info;
  console.isFile = hostStat(STDOUT_FILENO, info) == 0 && S_ISREG(info.st_mode);
}

std::uint64_t countLineEnds(const char* bytes, std::size_t count) {
  std::uint64_t ends = 0;
  const char* end = bytes + count;
  while (const void* found = std::memchr(bytes, '\n', static_cast<std::size_t>(end - bytes))) {
    ++ends;
    bytes = static_cast<const char*>(found) + 1;
  }
  return ends;
}

// Drops the first count bytes of the buffer, which have reached the console.
void dropHandedOver(std::size_t count) {
  std::memmove(console.buffer, console.buffer + count, console.used - count);
  console.used -= count;
}

// Hands the first count bytes of the buffer to standard output. A console
// that is full is waited for as long as it takes, as a blocking write would
// wait; one that fails (EPIPE, EBADF, no room) is given up: the conversion
// of the board's files matters more than its report. A stop signal breaks
// off the wait where breakOff is set: the console is held from then on, so
// that the run's stop hands over what it holds. What has reached the
// console is dropped from the buffer, so that no byte goes out twice.
void writeConsole(std::size_t count, bool breakOff) {
  learnConsole();
  std::size_t done = 0;
  while (!console.lost && done < count) {
    std::size_t part = count - done;
    int error = 0;
    std::size_t written = 0;
    if (!console.isFile) {
      if (part > kAtomicWrite) part = kAtomicWrite;
      error = hostWaitWritable(STDOUT_FILENO, breakOff);
    }
    if (error == 0) error = hostWriteAll(STDOUT_FILENO, console.buffer + done, part, written);
    console.linesOut += countLineEnds(console.buffer + done, written);
    done += written;
    if (error == EINTR) {
      dropHandedOver(done);
      count -= done;
      done = 0;
      if (breakOff) {
        console.held = true;
        return;
      }
    } else if (error != 0 && error != EAGAIN && error != EWOULDBLOCK) {
      console.lost = true;
      // A reader that went away (zazeduv | head) wanted no more: no fault.
      if (error != EPIPE) {
        console.lostError = error;
        console.lostLine = console.linesOut + 1;
      }
    }
  }
  dropHandedOver(console.lost ? count : done);
}

}  // namespace

void consoleFlush() {
  if (console.used > 0 && !console.held) writeConsole(console.used, true);
}

void consoleWrite(const char* bytes, std::size_t count) {
  if (console.muted) return;
  while (count > 0 && !console.held) {
    if (console.used == kConsoleBufferSize) consoleFlush();
    if (console.held) return;  // the bytes after a stop signal never go out
    std::size_t room = kConsoleBufferSize - console.used;
    std::size_t part = count < room ? count : room;
    std::memcpy(console.buffer + console.used, bytes, part);
    console.used += part;
    bytes += part;
    count -= part;
  }
}

void consoleEndLine() {
  consoleWrite("\n", 1);
  learnConsole();
  if (console.isTerminal) consoleFlush();
}

bool consoleBrokenOff() {
  return console.held;
}

void consoleMute() {
  console.muted = true;
}

int consoleLostFault(std::uint64_t& line) {
  line = console.lostLine;
  return console.lostError;
}

void consoleFinish() {
  if (console.used > 0) writeConsole(console.used, false);
}

void consoleFinishWholeLines() {
  std::size_t whole = console.used;
  while (whole > 0 && console.buffer[whole - 1] != '\n') --whole;
  if (whole > 0) writeConsole(whole, false);
  console.used = 0;
  console.held = false;
}

void resetConsole() {
  console = ConsoleState{};
}

}  // namespace textfile
