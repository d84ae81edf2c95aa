// The files the run reads and the DIR listing files it writes, so that no
// DIR listing file the run writes can ever replace a file it reads, by
// whatever spelling, link or hard link it is named, and so that the sweep of
// leftover temporary files touches only leftovers of the run's own outputs.
//
// The record file service notes every file it opens for input and closes;
// the board's inputs and outputs as a whole are learnt before the run's
// first write; the replacement steps (replacement.h) ask before they replace
// or remove an entry. Fixed tables; nothing is allocated.
#pragma once

#include <sys/stat.h>

#include <cstddef>

namespace textfile {

// As many as the record file service can have open at once.
constexpr unsigned kMaxOpenInputs = 8;

void noteOpenedForInput(const struct stat& info);
void noteClosedForInput(const struct stat& info);
// Whether info is a file open for input now.
bool isOpenForInput(const struct stat& info);

// Whether info (links followed) is a file that this run reads or will read:
// one open for input now, or one learnt as a board input.
bool isBoardInput(const struct stat& info);
// Whether name (its first length bytes, exactly as spelt) in the folder
// that folderInfo describes is the DIR listing file of a directory of this
// run.
bool isBoardOutput(const struct stat& folderInfo, const char* name, std::size_t length);

}  // namespace textfile
