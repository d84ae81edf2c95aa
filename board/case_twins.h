// The check's warning of a listing source that has a case twin in its
// folder (zazeduv --check): another regular file whose name equals its name
// ignoring ASCII letter case, which a sysop may take for the one the run
// reads. One warning on standard error for each, counted for the check's
// tally (textfile/dry_run.h).
#pragma once

#include <sys/stat.h>

#include "textfile/dos_name.h"
#include "textfile/file_description.h"

namespace board {

// A file opened for input by the check; where it is a listing source, at
// host (the entry the run reads, info what it is): warns of every other
// regular file in its folder whose name equals its name ignoring ASCII
// letter case, saying which one the run reads and where the other is newer.
void warnOfCaseTwins(const textfile::FileDescription& file, const textfile::HostName& host,
                     const struct stat& info);

}  // namespace board
