// The run's life: its start, its stop, and its one exit.
//
// The driver starts a run (startRun, or startCheck for zazeduv --check) and
// ends it with stopRun; the file access modules end it with stopRun after an
// abort block; the record file service asks stopIfSignalled at each of its
// calls, so that a stop signal ends the run between two records. Every end
// of the process, the board lock's refusals and the stop for a signal
// included, goes through one exit in run.cpp, after the temporary files of
// the DIR listing files being written are gone and the console is handed
// over.
#pragma once

#include <cerrno>
#include "textfile/board_lock.h"

#include "textfile/host.h"

namespace textfile {

// The board's lock file, beside zazeduv.cnf in the run's folder: the one
// file besides the DIR listing files that a run creates. It is never removed,
// so that every run locks the same file.
// Where another run holds the board.
inline constexpr int kBoardBusyStatus = 75;
// Where the board cannot be locked for any other reason.
inline constexpr int kBoardLockFailedStatus = 73;
// Where not even /dev/null can stand in for a standard stream, the run
// stops before it opens a board file.
inline constexpr int kStreamsLostStatus = 30;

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

// Starts a dry run (dry_run.h): the service is put in its check mode, every
// file is read as a run reads it and nothing is written. It takes no lock,
// so it never blocks a run.
void startCheck();

// Ends the run for the stop signal caught: the temporary files go, the
// whole console lines so far are handed over, and the signal is raised again
// with its default action, so that the parent sees the run killed by it.
// Returns only while the run is already stopping.
void stopForSignal();

// Where SIGINT, SIGTERM, SIGHUP or SIGQUIT has come, ends the run now. Asked
// by every record file service operation, so that a stop comes between two
// records; inline, as it is asked at every record.
inline void stopIfSignalled() {
  if (hostCaughtSignal() != 0) stopForSignal();
}

// A host call that a stop signal broke off (EINTR) ends the run here; any
// other failure is the caller's to report.
inline void stopIfBrokenOff(int error) {
  if (error == EINTR) stopIfSignalled();
}

// Ends the run with exitStatus: the temporary files of the DIR listing
// files being written go, and the console is handed over. Where a stop
// signal broke off the console's hand-over, the run ends for that signal
// instead, as it would have there.
[[noreturn]] void stopRun(int exitStatus);

}  // namespace textfile
