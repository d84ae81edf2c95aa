// The run's life: its start (standard streams, stop signals, the board's
// lock), its stop, the check that goes on past its stops, and the one exit
// of the process. Called by the driver (start and end, its abort blocks),
// the file access modules (after an abort block, and at each DIR listing
// file put in place) and the record file service (the stop check at each
// of its calls).
#include "textfile/run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "textfile/board_state.h"
#include "textfile/console.h"
#include "textfile/diagnostics.h"
#include "textfile/dry_run.h"
#include "textfile/open_files.h"
#include "textfile/progress.h"
#include "textfile/service_limits.h"

namespace textfile {
namespace {

bool stopping = false;
int boardLock = -1;

// The DIR listing files put in place so far, and the last of them.
struct ListingsInPlace {
  std::uint64_t count;
  char dosName[kMaxRecordLength];
  std::size_t dosNameLength;
  char hostPath[kMaxHostPath];
};
ListingsInPlace listingsInPlace;

// The status the check exits with: that of the point where the run would
// have stopped.
int checkStopStatus = 0;

// The one exit of the process: every end of the run comes here last.
[[noreturn]] void exitRun(int exitStatus) {
  eraseProgress();
  _exit(exitStatus);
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
  exitRun(kBoardLockFailedStatus);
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
    exitRun(kBoardBusyStatus);
  }
  if (error != 0) stopUnlocked(nullptr, error);
  boardLock = fd;
}

// The standard streams and the stop signals, as both kinds of run start.
void startProcess() {
  if (hostKeepStandardStreams() != 0) exitRun(kStreamsLostStatus);
  hostCatchStopSignals();
}

// The stopped run's line: how many DIR listing files are already the new
// ones, and the last of them.
void reportHowFarItGot() {
  if (serviceMode() == ServiceMode::kCheck) return;
  const ListingsInPlace& done = listingsInPlace;
  ErrorLine line;
  startErrorLine(line);
  if (done.count == 0) {
    appendText(line, "stopped with no DIR listing file replaced or created");
  } else {
    appendText(line, "stopped after ");
    appendNumber(line, done.count);
    appendText(line, done.count == 1 ? " DIR listing file" : " DIR listing files");
    appendText(line, " replaced or created, the last \"");
    appendEscaped(line, done.dosName, done.dosNameLength);
    appendText(line, "\" at host path ");
    appendQuoted(line, done.hostPath, std::strlen(done.hostPath));
  }
  emitErrorLine(line);
}

void appendCount(ErrorLine& line, std::uint32_t count, const char* one, const char* many) {
  appendNumber(line, count);
  appendText(line, count == 1 ? one : many);
}

// The check's last line and its exit.
[[noreturn]] void finishCheck(int returnCode) {
  ErrorLine line;
  startErrorLine(line);
  appendText(line, "check: ");
  appendCount(line, checkProblems(), " problem, ", " problems, ");
  appendCount(line, checkWarnings(), " warning", " warnings");
  emitErrorLine(line);
  if (checkStopped()) stopRun(checkStopStatus);
  stopRun(returnCode == 0 && checkWarnings() > 0 ? kCheckWarnedStatus : returnCode);
}

}  // namespace

void startRun() {
  startProcess();
  lockBoard();
  startProgress(false);
}

void startCheck() {
  startProcess();
  setServiceMode(ServiceMode::kCheck);
  startProgress(true);
  warnIfBoardHeld();
}

void stopForSignal() {
  const int signal = hostCaughtSignal();
  if (signal == 0 || stopping) return;
  stopping = true;
  discardOpenOutputs();
  // The temporary files are gone: a second stop signal may end the run at
  // once, even while it waits on the console.
  hostReleaseStopSignals();
  consoleFinishWholeLines();
  eraseProgress();
  reportHowFarItGot();
  hostRaiseDefault(signal);
  exitRun(128 + signal);  // not reached: the signal has ended the process
}

void stopRun(int exitStatus) {
  // A stop signal that broke off the console's hand-over ends the run as it
  // would have ended there.
  if (consoleBrokenOff()) stopForSignal();
  stopping = true;
  discardOpenOutputs();
  consoleFinish();
  // A report that did not reach its reader (a log on a full disk) is told
  // last, and a run that had nothing else to tell ends with its own status.
  std::uint64_t lostLine = 0;
  if (const int lost = consoleLostFault(lostLine)) {
    ErrorLine line;
    startErrorLine(line);
    appendText(line, "the console (standard output) was lost from its line ");
    appendNumber(line, lostLine);
    appendText(line, " on: ");
    appendText(line, std::strerror(lost));
    emitErrorLine(line);
    if (exitStatus == 0) exitStatus = kConsoleLostStatus;
  }
  exitRun(exitStatus);
}

void stopOrGoOn(int exitStatus) {
  if (serviceMode() != ServiceMode::kCheck) {
    reportHowFarItGot();
    stopRun(exitStatus);
  }
  if (!checkStopped()) {
    checkStopStatus = exitStatus;
    markCheckStopped();
    consoleMute();
  }
  countCheckProblem();
}

void stopAtFailure(int exitStatus) {
  stopOrGoOn(exitStatus);
  finishCheck(0);
}

void finishRun(int returnCode) {
  if (serviceMode() == ServiceMode::kCheck) finishCheck(returnCode);
  stopRun(returnCode);
}

void noteListingInPlace(const char* dosName, std::size_t nameLength, std::size_t nameWidth,
                        Handle handle) {
  if (serviceMode() == ServiceMode::kCheck) return;
  ListingsInPlace& done = listingsInPlace;
  ++done.count;
  std::size_t length = lengthInField(nameLength, nameWidth);
  if (length > sizeof done.dosName) length = sizeof done.dosName;
  while (length > 0 && dosName[length - 1] == ' ') --length;
  std::memcpy(done.dosName, dosName, length);
  done.dosNameLength = length;
  // The slot of a closed file keeps its host path until it is used again.
  const OpenFile& file = slotOf(handle);
  const std::size_t pathLength = strnlen(file.hostPath, sizeof done.hostPath - 1);
  std::memcpy(done.hostPath, file.hostPath, pathLength);
  done.hostPath[pathLength] = '\0';
}

}  // namespace textfile
