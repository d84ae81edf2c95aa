// The judgement of the entry at a DIR listing file's name before it may be
// replaced: what may never be replaced and why not, whether the run may
// change the entry in its folder, and the board's lock file, whose name no
// DIR listing file may take; called by the replacement's resolve
// (replacement.cpp) only, in the entry's open folder.
#pragma once

#include <sys/stat.h>

#include <cstdint>

#include "textfile/status.h"

namespace textfile {

// The reasons of a refused entry whose line on standard error goes on to
// say how to mend its mode or flags (failure_report.cpp).
inline constexpr char kMayNotWriteReason[] = "it is a file that the run may not write";
inline constexpr char kLinkMayNotWriteReason[] =
    "it is a link to a file that the run may not write";
inline constexpr char kMarkedReason[] = "it is a file marked immutable or append-only";
inline constexpr char kLinkMarkedReason[] =
    "it is a link to a file marked immutable or append-only";

// Whether the name, as written (writtenName) or as found there (entryName),
// is the board's lock file's in the run's folder, in any letter case;
// answers true also where the folders cannot be told apart.
bool namesBoardLock(int folder, const char* writtenName, const char* entryName);

// Judges the entry entryName in the open folder (entry: what it is, links
// not followed; flags: its attribute flags, STATX_ATTR_*, or flagsError,
// why they are unknown): answers "00" for one that may be replaced, else
// kRefused with the reason (a folder, a device, FIFO or socket, a file the
// run reads, one the run's user may not write, one marked immutable or
// append-only, a mount point), whether named directly or through a link,
// or the status of a look that failed.
ServiceResult judgeEntry(int folder, const char* entryName, const struct stat& entry,
                         std::uint64_t flags, int flagsError);

// Whether the run may remove or replace the entry (entry: what it is) in
// the open folder: answers 0, or the errno that says why not. What fstat
// says of the folder is kept in folderInfo (folderKnown set) for the sweep
// that follows; where folderKnown is set already, folderInfo is taken as it
// is.
int mayChangeEntry(int folder, const struct stat& entry, bool& folderKnown,
                   struct stat& folderInfo);

}  // namespace textfile
