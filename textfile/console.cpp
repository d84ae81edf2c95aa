// The console: report lines buffered for standard output, and the one way
// that stops the run.
#include "textfile/console.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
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
// that is full is waited for as long as it takes, as a blocking write would
// wait; one that fails (EPIPE, EBADF, no room) is given up: the conversion
// of the board's files matters more than its report. What has reached the
// console is dropped from the buffer once, at the end, or before a stop
// signal that broke off a wait ends the run, so that no byte goes out twice.
void writeConsole(std::size_t count) {
  learnConsole();
  std::size_t done = 0;
  while (!consoleLost && done < count) {
    std::size_t part = count - done;
    int error = 0;
    std::size_t written = 0;
    if (!consoleIsFile) {
      if (part > kAtomicWrite) part = kAtomicWrite;
      error = hostWaitWritable(STDOUT_FILENO);
    }
    if (error == 0) error = hostWriteAll(STDOUT_FILENO, consoleBuffer + done, part, written);
    done += written;
    if (error == EINTR) {
      dropHandedOver(done);
      count -= done;
      done = 0;
      stopIfSignalled();
    } else if (error != 0 && error != EAGAIN && error != EWOULDBLOCK) {
      consoleLost = true;
    }
  }
  dropHandedOver(consoleLost ? count : done);
}

// The permission bits as chmod shows them, for the stderr line.
void appendMode(ErrorLine& line, mode_t mode) {
  char octal[5] = {'0', '0', '0', '0', '\0'};
  for (int at = 3; at >= 0; --at) {
    octal[at] = static_cast<char>('0' + (mode & 07));
    mode >>= 3;
  }
  appendText(line, octal);
}

// Ends a run that could not take the board's lock, before it reads any
// file: one line on standard error says which file and why (reason, or the
// host's reason for error), and the status says the board was not locked.
[[noreturn]] void stopUnlocked(const char* reason, int error, const struct stat* info = nullptr) {
  ErrorLine line;
  startErrorLine(line);
  appendText(line, "cannot lock the board: lock file ");
  appendQuoted(line, kBoardLockName, sizeof kBoardLockName - 1);
  appendText(line, " in the run's folder: ");
  appendText(line, reason != nullptr ? reason : std::strerror(error));
  if (info != nullptr) {
    appendText(line, " (owner ");
    appendNumber(line, static_cast<std::uint64_t>(info->st_uid));
    appendText(line, ", mode ");
    appendMode(line, info->st_mode & 07777);
    appendText(line, ")");
  }
  emitErrorLine(line);
  _exit(kBoardLockFailedStatus);
}

// Takes the board's lock for as long as the process lives (startRun). The
// open never follows a link and never waits (a FIFO planted under the name
// cannot hang the run); what it opened is trusted only as a regular file of
// the run's user or of root that nobody else may open, so that nobody else
// can take the lock.
void lockBoard() {
  constexpr int kFlags = O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  constexpr mode_t kOwnerOnly = S_IRUSR | S_IWUSR;
  int fd = -1;
  int error = hostOpen(kCurrentFolder, kBoardLockName, kFlags, kOwnerOnly, fd);
  if (error == ELOOP) stopUnlocked("it is a symbolic link, which is never followed", error);
  if (error != 0) stopUnlocked(nullptr, error);
  struct stat info;
  error = hostStat(fd, info);
  if (error != 0) stopUnlocked(nullptr, error);
  if (!S_ISREG(info.st_mode)) stopUnlocked("it is not a regular file", 0, &info);
  if (info.st_uid != hostEffectiveUser() && info.st_uid != 0) {
    stopUnlocked("it belongs neither to the run's user nor to root", 0, &info);
  }
  if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    stopUnlocked("users other than its owner may open it (chmod 600 it)", 0, &info);
  }
  error = hostTryLock(fd);
  if (error == EWOULDBLOCK) {
    hostClose(fd);
    ErrorLine line;
    startErrorLine(line);
    appendText(line, "another run is converting the board in this folder; try again later");
    emitErrorLine(line);
    _exit(kBoardBusyStatus);
  }
  if (error != 0) stopUnlocked(nullptr, error);
  boardLock = fd;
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
  lockBoard();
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
  // The temporary files are gone: a second stop signal may end the run at
  // once, even while it waits on the console.
  hostReleaseStopSignals();
  if (whole > 0) writeConsole(whole);
  hostRaiseDefault(signal);
  _exit(128 + signal);  // not reached: the signal has ended the process
}

void stopRun(int exitStatus) {
  stopping = true;
  discardOpenOutputs();
  consoleFlush();
  _exit(exitStatus);
}

}  // namespace textfile
