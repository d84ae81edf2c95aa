// Every exit status of the program, in one list.
//
// The driver, the file access modules and the run's stop (run.h) end the
// process with these; a file's failure ends it with the binary number of
// its status (status.h), so that the sysop reads the same number in the
// abort block and in $?. The README's and the man page's tables of exit
// statuses are checked against kEveryExitStatus.
#pragma once

#include "textfile/status.h"

namespace textfile {

// The whole board converted, a check that found nothing, or --help or
// --version answered.
inline constexpr int kCompletedStatus = 0;
// A run that the driver stopped on a board file it cannot use: a stopped
// run never reports success, whatever the last module call returned.
inline constexpr int kAbortStatus = 1;
// --help or --version whose text could not be written.
inline constexpr int kAnswerLostStatus = 1;
// A usage error, or a folder of -C that cannot be entered.
inline constexpr int kUsageStatus = 2;
// A check that warned of a hazard but found no problem.
inline constexpr int kCheckWarnedStatus = 3;
// Where not even /dev/null can stand in for a standard stream, the run
// stops before it opens a board file, as for any other host failure.
inline constexpr int kStreamsLostStatus = kHostFailure;
// Where the board cannot be locked for any other reason than another run.
inline constexpr int kBoardLockFailedStatus = 73;
// Where the console could not be written (for any cause but a reader that
// went away) in a run that would have ended with 0 (EX_IOERR).
inline constexpr int kConsoleLostStatus = 74;
// Where another run holds the board.
inline constexpr int kBoardBusyStatus = 75;
// A run killed by stop signal N ends with kSignalStatusBase + N, as the
// shell shows it.
inline constexpr int kSignalStatusBase = 128;

inline constexpr int signalStatus(int signal) {
  return kSignalStatusBase + signal;
}

// Every status above and every file status a run can end with, each at
// least once; the statuses of the stop signals as kSignalStatusBase.
inline constexpr int kEveryExitStatus[] = {
    kCompletedStatus,   kAbortStatus,       kAnswerLostStatus,
    kUsageStatus,       kCheckWarnedStatus, kNoRoom,
    kNotFound,          kBadLastLine,       kHostFailure,
    kStreamsLostStatus, kRefused,           kBoardLockFailedStatus,
    kConsoleLostStatus, kBoardBusyStatus,   kSignalStatusBase,
    kCloseNotOpen,      kReadNotInput,      kWriteNotOutput,
};

}  // namespace textfile
