// Replacing a DIR listing file safely: the steps from the delete that
// resolves and checks the entry to the close that puts the new file in place.
//
// The states of one replacement:
//   resolved   the delete (or an open for output without one) has opened the
//              entry's folder and judged the entry there: the old file, a
//              case twin, or none;
//   writing    the open for output has created the temporary file beside it,
//              new, exclusive and locked, after a sweep of stale leftovers;
//   in place   the close has renamed the temporary file over the name as
//              written, then removed a case twin that the delete found;
//   discarded  a failure or a stop removed the temporary file: the old file
//              stays whole.
//
// Called by the record file service (record_file.cpp) only, which keeps one
// Replacement per file open for output and one for a pending delete. Every
// step acts in the entry's open folder, never through a link.
#pragma once

#include <sys/stat.h>

#include <climits>
#include <cstddef>

#include "textfile/dos_name.h"
#include "textfile/status.h"

namespace textfile {

struct FileDescription;

constexpr std::size_t kMaxEntryName = NAME_MAX + 1;

// A file being replaced. The delete resolves the entry that the name names
// (the exact spelling, else a case twin; a link is the entry itself), checks
// it and keeps it here; nothing is removed then. The open for output that
// follows writes a new temporary file in the same folder, and the close
// renames it over the name as written, so that the old file stays whole
// until the new one is complete.
struct Replacement {
  int folder;                         // the entry's folder, open, so every step acts in it
  char writtenName[kMaxEntryName];    // the last component as the name spells it
  char entryName[kMaxEntryName];      // the entry found there, "" if none
  struct stat entry;                  // what the entry itself is (links not followed)
  char temporaryName[kMaxEntryName];  // the new file until the close renames it
  struct stat created;                // what the temporary file is
};

// Resolves the named file for a replacement: its folder, the spelling a new
// file takes, and the entry there now (entryName, "" where none is), checked.
// hostName receives the mapped name. Answers "00", or the status: kNotFound
// where the folder does not exist, kRefused for an entry that may not be
// replaced (a folder, a device, a file being read, one the run may not
// remove).
ServiceResult resolveReplacement(const FileDescription& description, HostName& hostName,
                                 Replacement& replacement);
// Closes the entry's folder; the replacement is then over.
void dropReplacement(Replacement& replacement);
// Whether the temporary file's name, built from writtenName, fits a name.
bool temporaryNameFits(const char* writtenName);
// Removes the temporary files that killed runs left in folder, once a run.
void sweepStaleTemporaries(int folder);
// Creates the temporary file, new and exclusive, and locks it, so that no
// other run takes it for a leftover. Answers 0 with fd set, or the errno.
int createTemporary(Replacement& replacement, int& fd);
// Removes the temporary file, where it is still the one created.
void discardTemporary(Replacement& replacement);
// Puts the completed temporary file, open as fd, in place. Answers 0 or the
// errno; on a failure the temporary file is still there to discard.
int putInPlace(Replacement& replacement, int fd);

}  // namespace textfile
