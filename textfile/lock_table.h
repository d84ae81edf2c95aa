// The kernel's table of locks (/proc/locks), which names each flock by its
// file's device and inode and the process that took it: read to name a
// lock's holder without taking the lock or waiting on it. The check asks it
// of the board's lock and of leftover temporary files (board_state.h), and
// a run that finds the board held names the holder (board_lock.h).
#pragma once

#include <sys/stat.h>

#include <cstdint>

namespace textfile {

// The process that holds an flock on the file info describes, or 0 where
// none does or the table cannot be read.
std::uint64_t flockHolder(const struct stat& info);

}  // namespace textfile
