// The console and the end of the run.
//
// The driver prints its report lines and the file access modules their abort
// blocks through these calls; bytes go to standard output unchanged, through
// one fixed buffer: line by line on a terminal, in blocks otherwise. A
// console that would block (a full pipe, a terminal stopped with Ctrl-S) is
// waited for as long as a blocking write would wait; one that has gone away
// (a closed pipe, a full disk behind a redirect) is given up: the conversion
// of the board's files matters more than its report.
//
// stopRun is the one way a run ends: it removes the temporary files of the
// DIR listing files being written, hands over the console, then exits.
#pragma once

#include <cstddef>

#include "textfile/host.h"

namespace textfile {

void consoleWrite(const char* bytes, std::size_t count);
void consoleEndLine();
void consoleFlush();

// The board's lock file, beside zazeduv.cnf in the run's folder: the one
// file besides the DIR listing files that a run creates. It is never removed,
// so that every run locks the same file.
inline constexpr char kBoardLockName[] = ".zazeduv.lock";
// Where another run holds the board.
inline constexpr int kBoardBusyStatus = 75;
// Where the board cannot be locked for any other reason.
inline constexpr int kBoardLockFailedStatus = 73;

// Starts a run in the current folder: stop signals are caught from now on,
// and the board is locked for as long as the run lives, through its lock
// file (kBoardLockName), created with mode 0600 if it is missing. Only a
// regular file of the run's user or of root, that no other user may open,
// is taken as the lock, so that a user who may only read the board cannot
// keep its runs out. Where another run holds the lock, one line goes to
// standard error and the process ends with kBoardBusyStatus; where the lock
// cannot be created, opened, trusted or taken, one line says why and the
// process ends with kBoardLockFailedStatus; both before any file is read.
void startRun();

// Starts a dry run (dry_run.h): every file is read as a run reads it and
// nothing is written. It takes no lock, so it never blocks a run.
void startCheck();

// Ends the run for the stop signal caught: the temporary files go, the
// whole console lines so far are handed over, and the signal is raised again
// with its default action, so that the parent sees the run killed by it.
// Returns only while the run is already stopping.
void stopForSignal();

// Where SIGINT, SIGTERM, SIGHUP or SIGQUIT has come, ends the run now. Called by
// every record file service operation, so that a stop comes between two
// records; inline, as it is asked at every record.
inline void stopIfSignalled() {
  if (hostCaughtSignal() != 0) stopForSignal();
}

[[noreturn]] void stopRun(int exitStatus);

}  // namespace textfile
