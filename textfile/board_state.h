// The board's state as the check (zazeduv --check) finds it, beside what
// the board's files say: a run holding the board now, and a temporary file
// that a killed run left behind, which the sweep of the replacement meets
// as it reads a DIR listing file's folder (replacement.h), so that the
// warning is made there, one for each such file, in the folder's order.
// Each is one warning on standard error, counted for the check's tally
// (dry_run.h), so that a check that would otherwise pass exits with 3.
//
// The check never takes a lock and never waits on one, so that it cannot
// keep a run out or be held up by one: whether a run holds a file's lock is
// read from the kernel's table of locks (/proc/locks), which names each
// flock by its file's device and inode and the process that took it. Where
// that table cannot be read, no holder is reported; so on a file system
// whose files stat names by another device than the table does (a btrfs
// subvolume), since a holder is matched by device and inode both.
#pragma once

#include <sys/stat.h>

#include "textfile/dos_name.h"
#include "textfile/file_description.h"

namespace textfile {

// At the start of a check: warns where a run holds the board's lock
// (board_lock.h) in the current folder now.
void warnIfBoardHeld();

// The entry name, in the open folder folder of the DIR listing file at
// host, has the form of a temporary file of one of the run's own DIR listing
// files there, which the run's sweep would remove: warns of it with its size
// where it is a regular file that no live run holds and that the run does
// not read.
void warnOfLeftoverTemporary(int folder, const HostName& host, const char* name);

}  // namespace textfile
