// The console: report lines buffered for standard output, and the one way
// that stops the run.
#include "textfile/console.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "textfile/diagnostics.h"
#include "textfile/dry_run.h"
#include "textfile/host.h"
#include "textfile/record_file.h"

namespace textfile {
namespace {

constexpr std::size_t kConsoleBufferSize = std::size_t{64} * 1024;
// A pipe or terminal takes at most this much at once without blocking once
// poll has said it takes bytes.
constexpr std::size_t kAtomicWrite = 4096;
// How long a console may take no byte at all before the run gives it up.
constexpr int kConsolePatienceMs = 10 * 1000;
constexpr int kBoardBusyStatus = 75;

char consoleBuffer[kConsoleBufferSize];
std::size_t consoleUsed = 0;
bool consoleLost = false;
bool consoleKnown = false;
bool consoleIsTerminal = false;
bool consoleIsFile = false;  // a regular file takes everything at once
bool stopping = false;
int boardLock = -1;

void learnConsole() {
  if (consoleKnown) return;
  consoleKnown = true;
  hostIgnoreBrokenPipe();
  consoleIsTerminal = hostIsTerminal(STDOUT_FILENO);
  struct stat info;
  consoleIsFile = hostStat(STDOUT_FILENO, info) == 0 && S_ISREG(info.st_mode);
}

// Drops the first count bytes of the buffer, which have reached the console.
void dropHandedOver(std::size_t count) {
  std::memmove(consoleBuffer, consoleBuffer + count, consoleUsed - count);
  consoleUsed -= count;
}

// Hands the first count bytes of the buffer to standard output. A console
// that takes nothing for kConsolePatienceMs, or fails, is given up: the
// conversion of the board's files matters more than its report. What has
// reached the console is dropped from the buffer once, at the end, or before
// a stop signal that broke off a wait ends the run, so that no byte goes out
// twice.
void writeConsole(std::size_t count) {
  learnConsole();
  std::size_t done = 0;
  while (!consoleLost && done < count) {
    std::size_t part = count - done;
    int error = 0;
    std::size_t written = 0;
    if (!consoleIsFile) {
      if (part > kAtomicWrite) part = kAtomicWrite;
      error = hostWaitWritable(STDOUT_FILENO, kConsolePatienceMs);
    }
    if (error == 0) error = hostWriteAll(STDOUT_FILENO, consoleBuffer + done, part, written);
    done += written;
    if (error == EINTR) {
      dropHandedOver(done);
      count -= done;
      done = 0;
      stopIfSignalled();
    } else if (error == ETIMEDOUT || (error != 0 && error != EAGAIN && error != EWOULDBLOCK)) {
      consoleLost = true;
    }
  }
  dropHandedOver(consoleLost ? count : done);
}

}  // namespace

void consoleFlush() {
  if (consoleUsed > 0) writeConsole(consoleUsed);
}

void consoleWrite(const char* bytes, std::size_t count) {
  while (count > 0) {
    if (consoleUsed == kConsoleBufferSize) consoleFlush();
    std::size_t room = kConsoleBufferSize - consoleUsed;
    std::size_t part = count < room ? count : room;
    std::memcpy(consoleBuffer + consoleUsed, bytes, part);
    consoleUsed += part;
    bytes += part;
    count -= part;
  }
}

void consoleEndLine() {
  consoleWrite("\n", 1);
  learnConsole();
  if (consoleIsTerminal) consoleFlush();
}

void startRun() {
  hostKeepStandardStreams();
  hostCatchStopSignals();
  // The board folder itself is locked, for as long as the process lives.
  int folder = -1;
  if (hostOpen(kCurrentFolder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0, folder) != 0) {
    return;  // an unreadable folder cannot be locked; the run says why later
  }
  const int error = hostTryLock(folder);
  if (error == EWOULDBLOCK) {
    hostClose(folder);
    ErrorLine line;
    startErrorLine(line);
    appendText(line, "another run is converting the board in this folder; try again later");
    emitErrorLine(line);
    _exit(kBoardBusyStatus);
  }
  boardLock = folder;
}

void startCheck() {
  hostKeepStandardStreams();
  hostCatchStopSignals();
  startDryRun();
}

void stopForSignal() {
  const int signal = hostCaughtSignal();
  if (signal == 0 || stopping) return;
  stopping = true;
  discardOpenOutputs();
  // Only whole lines are handed over.
  const void* lastEnd = nullptr;
  for (std::size_t i = consoleUsed; i > 0; --i) {
    if (consoleBuffer[i - 1] == '\n') {
      lastEnd = consoleBuffer + i;
      break;
    }
  }
  const std::size_t whole =
      lastEnd == nullptr
          ? 0
          : static_cast<std::size_t>(static_cast<const char*>(lastEnd) - consoleBuffer);
  if (whole > 0) writeConsole(whole);
  _exit(128 + signal);
}

void stopRun(int exitStatus) {
  stopping = true;
  discardOpenOutputs();
  consoleFlush();
  _exit(exitStatus);
}

}  // namespace textfile
