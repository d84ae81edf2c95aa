// The console and the end of the run.
//
// The driver prints its report lines and the file access modules their abort
// blocks through these calls; bytes go to standard output unchanged, through
// one fixed buffer: line by line on a terminal, in blocks otherwise. A
// console that would block is waited for; one that has gone away (a closed
// pipe, a full disk behind a redirect) or takes nothing for a long while is
// given up: the conversion of the board's files matters more than its report.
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

// Starts a run in the current folder: stop signals are caught from now on,
// and the folder is locked for as long as the run lives. Where another run
// holds the lock, one line goes to standard error and the process ends with
// exit status 75, before any file is read.
void startRun();

// Starts a dry run (dry_run.h): every file is read as a run reads it and
// nothing is written. It takes no lock, so it never blocks a run.
void startCheck();

// Ends the run for the stop signal caught: the temporary files go, the
// whole console lines so far are handed over, and the exit status is 128 +
// the signal's number. Returns only while the run is already stopping.
void stopForSignal();

// Where SIGINT, SIGTERM or SIGHUP has come, ends the run now. Called by
// every record file service operation, so that a stop comes between two
// records; inline, as it is asked at every record.
inline void stopIfSignalled() {
  if (hostCaughtSignal() != 0) stopForSignal();
}

[[noreturn]] void stopRun(int exitStatus);

}  // namespace textfile
