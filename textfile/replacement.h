// Replacing a DIR listing file safely: the steps from the delete that
// resolves and checks the entry to the close that puts the new file in place.
//
// The states of one replacement:
//   resolved   the delete (or an open for output without one) has mapped the
//              name, opened the entry's folder and judged the entry there:
//              the old file, a case twin, or none;
//   writing    the open for output has swept the stale leftovers of the
//              run's own DIR listing files from the folder and created the
//              temporary file, locked: unnamed where the file system allows
//              it (with what a plain create in the folder gives: nobody
//              else can reach it), else under a fresh name of its own, open
//              to its owner alone;
//   closed     every byte is written, the old file's owner, group, mode and
//              extended attributes are taken over (a new name keeps what a
//              plain create gives), the temporary file has a name and is
//              closed, and that name still leads to it;
//   in place   the rename (or the link of a new name) has put it over the
//              name as written (inPlace), and a case twin that the delete
//              found is removed; a failure after this point is reported,
//              but the new file stays;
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
#include <cstdint>

#include "textfile/dos_name.h"
#include "textfile/status.h"

namespace textfile {

struct FileDescription;

constexpr std::size_t kMaxEntryName = NAME_MAX + 1;

// The reasons of a refused entry whose line on standard error goes on to
// say how to mend its mode or flags (failure_report.cpp).
inline constexpr char kMayNotWriteReason[] = "it is a file that the run may not write";
inline constexpr char kLinkMayNotWriteReason[] =
    "it is a link to a file that the run may not write";
inline constexpr char kMarkedReason[] = "it is a file marked immutable or append-only";
inline constexpr char kLinkMarkedReason[] =
    "it is a link to a file marked immutable or append-only";

// A file being replaced. The delete resolves the entry that the name names
// (the exact spelling, else a case twin; a link is the entry itself), checks
// it and keeps it here; nothing is removed then. The open for output that
// follows writes a new temporary file in the same folder, and the close
// renames it over the name as written, so that the old file stays whole
// until the new one is complete.
struct Replacement {
  HostName host;  // the name as mapped at the resolve (once in place, as written), for reports
  int folder;     // the entry's folder, open, so every step acts in it
  char writtenName[kMaxEntryName];    // the last component as the name spells it
  char entryName[kMaxEntryName];      // the entry found there, "" if none
  struct stat entry;                  // what the entry itself is (links not followed)
  std::uint64_t entryFlags;           // its attribute flags (STATX_ATTR_*), from the same look
  int entryFlagsError;                // why they are unknown, 0 where known
  char temporaryName[kMaxEntryName];  // the temporary file's name, "" while it has none
  struct stat created;                // what the temporary file is
  bool unnamed;                       // created without a name: it gets one at the close
  bool folderKnown;                   // folderInfo holds what fstat said of folder
  struct stat folderInfo;
  bool inPlace;  // the new file stands under the name as written
};

// Resolves the named file for a replacement: maps the name into host, opens
// its folder, and finds the spelling a new file takes and the entry there
// now (entryName, "" where none is), checked. Answers "00", or the status:
// kNotFound where the folder does not exist, kRefused for an entry that may
// not be replaced (a folder, a device, a file the run reads, one the run's
// user may not write, one marked immutable or append-only, one the run may
// not remove) and for a folder that another user's link leads to
// (safe_path.h).
ServiceResult resolveReplacement(const FileDescription& description, Replacement& replacement);
// Closes the entry's folder; the replacement is then over.
void dropReplacement(Replacement& replacement);
// Whether the temporary file's name, built from writtenName, fits a name.
bool temporaryNameFits(const char* writtenName);
// Removes, once a run in each folder, the temporary files that killed runs
// left of this run's own DIR listing files there; a check removes none and
// warns of each instead (board_state.h).
void sweepStaleTemporaries(const Replacement& replacement);
// Creates the temporary file and locks it, so that no other run takes it
// for a leftover: an unnamed one as open(O_CREAT, 0666) would create it
// there (the folder's default ACL, else the umask), a named one with mode
// 0600. Answers 0 with fd set, or the errno; after a failure no temporary
// file is left.
int createTemporary(Replacement& replacement, int& fd);
// Removes the temporary file's name, where it still leads to the file
// created.
void discardTemporary(Replacement& replacement);
// Puts the completed temporary file, open as fd, in place, and closes fd.
// Answers 0 or the errno; why is set where the run found the fault itself
// (an entry that took the temporary file's name) or names what failed (an
// extended attribute, a case twin) in words that end with the host's
// reason, and stays valid until the next close. Until the rename the old
// file is untouched, and a name the temporary file got is still there for
// discardTemporary. Where inPlace is set the new file is in place, also
// when the look at it or the removal of a case twin failed after it.
int putInPlace(Replacement& replacement, int fd, const char*& why);

}  // namespace textfile
