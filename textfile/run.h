// The run's life: its start, its stop, and its one exit.
//
// The driver starts a run (startRun, or startCheck for zazeduv --check) and
// ends it with finishRun; the file access modules and the driver's own
// abort blocks end it with stopAtFailure or stopOrGoOn; the record file
// service asks stopIfSignalled at each of its calls, so that a stop signal
// ends the run between two records. Every end of the process, the board
// lock's refusals and the stop for a signal included, goes through one exit
// in run.cpp, after the temporary files of the DIR listing files being
// written are gone and the console is handed over.
//
// A run that stops at a failure or for a stop signal says on standard error
// how far it got: how many DIR listing files it had put in place (replaced
// or created) and which was the last. A check goes on past the point where
// the run would stop: from there the console takes nothing more, the
// modules' failures come back to their callers (which go on with the next
// directory or conference), and each further problem is one line on
// standard error; its last line counts the problems and the warnings.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "textfile/exit_status.h"
#include "textfile/file_description.h"
#include "textfile/host.h"

namespace textfile {

// What a run tells on standard error beside its problems, its warnings and
// its stop, chosen once from the command line as it starts.
enum class Verbosity : std::uint8_t {
  // The progress line (progress.h) and the summary (summary.h) where the
  // sysop's terminal watches the run; a check's line of what the run would
  // do to each DIR listing file, and its notes.
  kUsual,
  // --summary: as kUsual, with the summary wherever standard error goes.
  kSummary,
  // -q: neither the progress line nor the summary. A check shows only its
  // problems and warnings, and its count line where it has any: nothing
  // else on standard error, and nothing on standard output.
  kQuiet,
};

// Starts a run in the current folder, telling what chosen says: stop
// signals are caught from now on, and the board is locked for as long as
// the run lives (lockBoard, board_lock.h), before any file is read.
void startRun(Verbosity chosen = Verbosity::kUsual);

// Where the run's start found no zazeduv.cnf and so took no lock, but the
// run has read it since (one made in the meantime), locks the board now,
// before any file is changed, and stops as startRun does where it cannot.
void lockBoardBeforeWriting();

// Starts a dry run (dry_run.h): the service is put in its check mode, every
// file is read as a run reads it and nothing is written. It takes no lock,
// so it never blocks a run; it looks at the lock as the run would meet it
// (checkBoardLock) and warns where a run holds it now.
void startCheck(Verbosity chosen = Verbosity::kUsual);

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

// Ends the process with exitStatus: the temporary files of the DIR listing
// files being written go, and the console is handed over. Where the console
// was lost for any cause but a reader that went away, one line on standard
// error says from which console line and why, and a status of 0 becomes
// kConsoleLostStatus. Where a stop
// signal broke off the console's hand-over, the run ends for that signal
// instead, as it would have there. For the ends that are no stop of the
// board's run (a usage error, --help, the end of finishRun).
[[noreturn]] void stopRun(int exitStatus);

// The end of a failure, once its abort block and its line on standard error
// are out. A run stops here with exitStatus, after the line that says how
// far it got. A check counts a problem and goes on (returns): at its first
// problem, the point where the run would stop, exitStatus becomes its own
// and the console is muted; the caller then goes on with the next directory
// or conference.
void stopOrGoOn(int exitStatus);

// The same for a failure that a check cannot go on past (a settings file of
// the board's chain it cannot use, too many conferences): the check ends
// too, with its closing count.
[[noreturn]] void stopAtFailure(int exitStatus);

// The end of a run that went through the whole board, after the summary
// where it is shown. A run exits with returnCode, the last module call's
// result. A check closes with its count line and exits with the status of
// its first problem, or kCheckWarnedStatus where it only warned, or
// returnCode.
[[noreturn]] void finishRun(int returnCode);

// A DIR listing file that its close has put in place, replaced or created
// (nothing in a check): counted, and its DOS name (the first nameLength
// bytes of a field nameWidth wide) and host path (from the closed file of
// handle) kept for the stopped run's line.
void noteListingInPlace(const char* dosName, std::size_t nameLength, std::size_t nameWidth,
                        Handle handle);

// Puts the run's own state back as the process starts it: not stopping,
// the usual verbosity, no DIR listing file in place, no check status. For a
// test that runs several starts in one process; the units the run starts
// have resets of their own.
void resetRun();

}  // namespace textfile
