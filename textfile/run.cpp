// The run's life: its start (standard streams, stop signals, the board's
// lock), its stop, the check that goes on past its stops, and the one exit
// of the process. Called by the driver (start and end, its abort blocks),
// the file access modules (after an abort block, and at each DIR listing
// file put in place) and the record file service (the stop check at each
// of its calls).
#include "textfile/run.h"

#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "textfile/board_lock.h"
#include "textfile/board_state.h"
#include "textfile/console.h"
#include "textfile/diagnostics.h"
#include "textfile/dry_run.h"
#include "textfile/exit_status.h"
#include "textfile/listing_comparison.h"
#include "textfile/open_files.h"
#include "textfile/progress.h"
#include "textfile/service_limits.h"
#include "textfile/status.h"
#include "textfile/summary.h"

namespace textfile {
namespace {

// The DIR listing files put in place so far, and the last of them.
struct ListingsInPlace {
  std::uint64_t count;
  char dosName[kMaxRecordLength];
  std::size_t dosNameLength;
  char hostPath[kMaxHostPath];
};

// The run's state, one object for the process.
struct RunState {
  bool stopping = false;
  Verbosity verbosity = Verbosity::kUsual;
  ListingsInPlace listingsInPlace{};
  // The status the check exits with: that of the point where the run would
  // have stopped.
  int checkStopStatus = 0;
};

RunState run;

// The one exit of the process: every end of the run comes here last.
[[noreturn]] void exitRun(int exitStatus) {
  eraseProgress();
  _exit(exitStatus);
}

// Ends a run that could not take the board's lock: line says why.
[[noreturn]] void stopUnlocked(ErrorLine& line, int exitStatus) {
  emitErrorLine(line);
  stopRun(exitStatus);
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
  const ListingsInPlace& done = run.listingsInPlace;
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

// The check's last line and its exit; a quiet check with nothing to count
// has no line.
[[noreturn]] void finishCheck(int returnCode) {
  if (run.verbosity != Verbosity::kQuiet || checkProblems() > 0 || checkWarnings() > 0) {
    ErrorLine line;
    startErrorLine(line);
    appendText(line, "check: ");
    appendCount(line, checkProblems(), " problem, ", " problems, ");
    appendCount(line, checkWarnings(), " warning", " warnings");
    emitErrorLine(line);
  }
  if (checkStopped()) stopRun(run.checkStopStatus);
  stopRun(returnCode == 0 && checkWarnings() > 0 ? kCheckWarnedStatus : returnCode);
}

// What the run tells beside its problems, chosen once here: the progress
// line and the summary, and which DIR listing files are compared with the
// file there now (a run's only for the summary's count of those changed).
void startTelling(bool check, Verbosity chosen) {
  run.verbosity = chosen;
  const bool watched = chosen != Verbosity::kQuiet && terminalWatches();
  startProgress(check, watched);
  SummaryShown shown = SummaryShown::kNever;
  if (chosen == Verbosity::kSummary) {
    shown = SummaryShown::kAlways;
  } else if (watched) {
    shown = SummaryShown::kInForeground;
  }
  startSummary(check, shown);
  ListingComparison comparison = ListingComparison::kNone;
  if (check && chosen != Verbosity::kQuiet) {
    comparison = ListingComparison::kReported;
  } else if (!check && summaryMayShow()) {
    comparison = ListingComparison::kChangeOnly;
  }
  setListingComparison(comparison);
}

}  // namespace

void startRun(Verbosity chosen) {
  startProcess();
  ErrorLine line;
  if (const int status = lockBoard(line)) stopUnlocked(line, status);
  startTelling(false, chosen);
}

void lockBoardBeforeWriting() {
  ErrorLine line;
  if (const int status = lockPostponedBoard(line)) stopUnlocked(line, status);
}

void startCheck(Verbosity chosen) {
  startProcess();
  setServiceMode(ServiceMode::kCheck);
  // A quiet check's problems are its lines on standard error alone.
  if (chosen == Verbosity::kQuiet) consoleMute();
  startTelling(true, chosen);
  // The check goes on past the lock that the run would stop at, as past
  // any of the run's stops.
  ErrorLine line;
  if (const int status = checkBoardLock(line)) {
    emitErrorLine(line);
    stopOrGoOn(status);
  }
  warnIfBoardHeld();
}

void stopForSignal() {
  const int signal = hostCaughtSignal();
  if (signal == 0 || run.stopping) return;
  run.stopping = true;
  discardOpenOutputs();
  // The temporary files are gone: a second stop signal may end the run at
  // once, even while it waits on the console.
  hostReleaseStopSignals();
  consoleFinishWholeLines();
  eraseProgress();
  reportHowFarItGot();
  hostRaiseDefault(signal);
  exitRun(signalStatus(signal));  // not reached: the signal has ended the process
}

void stopRun(int exitStatus) {
  // A stop signal that broke off the console's hand-over ends the run as it
  // would have ended there.
  if (consoleBrokenOff()) stopForSignal();
  run.stopping = true;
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
    appendText(line, errorText(lost));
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
    run.checkStopStatus = exitStatus;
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
  emitSummary();
  if (serviceMode() == ServiceMode::kCheck) finishCheck(returnCode);
  stopRun(returnCode);
}

void resetRun() {
  run = RunState{};
}

void noteListingInPlace(const char* dosName, std::size_t nameLength, std::size_t nameWidth,
                        Handle handle) {
  if (serviceMode() == ServiceMode::kCheck) return;
  ListingsInPlace& done = run.listingsInPlace;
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
