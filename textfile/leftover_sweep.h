// The sweep of leftovers: the temporary files that killed runs left of this
// run's own DIR listing files (temporary_name.h), removed from a folder the
// first time a DIR listing file there is replaced, or, in a check, only
// named. Called by the replacement (replacement.cpp), which also removes
// its own temporary file and a case twin through removeIfStill. Owns the
// table of the folders swept so far.
#pragma once

#include <sys/stat.h>

#include <cstdint>

#include "textfile/dos_name.h"

namespace textfile {

// Removes name from the open folder only while it is still the file
// expected, so that an entry put in its place by someone else is never
// removed; the folder index learns of every removal here. Answers 0 where
// the file is gone (or was never there), or the errno of the stat or the
// removal.
int removeIfStill(int folder, const char* name, const struct stat& expected);

// What the sweep does with a leftover that no live run holds.
enum class LeftoverHandling : std::uint8_t {
  kRemove,  // a run removes it
  kReport,  // a check removes nothing and warns of it (board_state.h)
};

// Sweeps the open folder (folderInfo: what fstat says of it) of the DIR
// listing file writtenName, mapped as host, unless this run has swept it
// already. A leftover belongs to writtenName or to another DIR listing file
// of this run in that folder (board_inputs.h); whatever else bears such a
// name, a file the run reads among them, stays.
void sweepLeftovers(int folder, const struct stat& folderInfo, const char* writtenName,
                    const HostName& host, LeftoverHandling handling);

// Puts the table back as the process starts it: no folder swept. For a
// test that runs several starts in one process.
void resetLeftoverSweep();

}  // namespace textfile
