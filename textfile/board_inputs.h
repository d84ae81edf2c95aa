// The files the run reads, known by device and inode, so that no DIR listing
// file the run writes can ever replace one of them, by whatever spelling,
// link or hard link it is named.
//
// The record file service notes every file it opens for input and closes;
// the replacement steps (replacement.h) ask before they replace an entry.
// A fixed table of the files open for input at once; nothing is allocated.
#pragma once

#include <sys/stat.h>

namespace textfile {

// As many as the record file service can have open at once.
constexpr unsigned kMaxOpenInputs = 8;

void noteOpenedForInput(const struct stat& info);
void noteClosedForInput(const struct stat& info);
// Whether info is a file open for input now.
bool isOpenForInput(const struct stat& info);

}  // namespace textfile
