// The board's lock: one file beside zazeduv.cnf in the run's folder, on
// which a run holds an exclusive flock for as long as it lives, so that two
// runs never convert one board at once. run.cpp takes it as a run starts
// (lockBoard) and has the check look at it (checkBoardLock); no DIR listing
// file may take its name (entry_judgement.h).
//
// The lock belongs to the board, that is to the owner of the run's folder,
// so that the sysop who owns the board and root (from cron) share it: a
// run trusts only a regular file with one name, owned by root, by the run's
// user or by the board's owner, that no user but its owner may open. A root
// run gives a lock file of root's (one it has just created, or one an
// earlier root run left) to the board's owner before it locks it. A user
// who may only read the board can neither take the lock nor keep runs out.
// The lock is made only in a folder that holds zazeduv.cnf: a run elsewhere
// creates nothing there.
#pragma once

#include "textfile/diagnostics.h"
#include "textfile/exit_status.h"

namespace textfile {

inline constexpr char kBoardLockName[] = ".zazeduv.lock";
// The board's own settings file, whose folder the lock belongs to.
inline constexpr char kBoardSettingsName[] = "zazeduv.cnf";

// Each of the three answers 0 where the run may go on, else the status the
// run stops with (run.cpp, which stops it), line holding the line for
// standard error that says why.

// Takes the board's lock for the rest of the process where the run's folder
// holds zazeduv.cnf (in any letter case, as the run's open finds it),
// creating the lock file with mode 0600 where it is missing; elsewhere takes
// none and answers 0 (lockPostponedBoard takes it should zazeduv.cnf appear
// meanwhile). kBoardBusyStatus where another run holds the lock;
// kBoardLockFailedStatus where it cannot be created, opened, trusted, given
// to the board's owner or taken.
int lockBoard(ErrorLine& line);

// Where lockBoard found no zazeduv.cnf, and so took no lock, takes the lock
// as lockBoard does; else answers 0. For a run that has read zazeduv.cnf
// since its start (one made in the meantime), before it changes any file.
int lockPostponedBoard(ErrorLine& line);

// The check's look at the lock, where the run's folder holds zazeduv.cnf:
// the lock file and the folder as the run would meet them, without taking
// the lock, creating nothing. kBoardLockFailedStatus, with the run's own
// line, where the run would stop there so.
int checkBoardLock(ErrorLine& line);

// Lets go of the lock where one is held (its file is closed) and puts the
// unit back as the process starts it. For a test that runs several starts
// in one process.
void resetBoardLock();

}  // namespace textfile
