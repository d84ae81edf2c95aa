// Replacing a DIR listing file safely, as one unit with its state in one
// field that every step checks. The modules replace a file by a delete and
// an open for output of the same name; the delete resolves and checks the
// entry, the open writes a new temporary file beside it, and the close puts
// that file in place, so that the old file stays whole until the new one is
// complete.
//
// The steps and the states they lead to:
//   resolveReplacement  kClosed -> kResolved: the name is mapped, the
//       entry's folder is open, and the entry there (the old file, a case
//       twin, or none) is judged (entry_judgement.h);
//   createTemporary     kResolved -> kWriting: the temporary file is
//       created in that folder and locked (temporary_file.h): unnamed where the file system
//       allows it (with what a plain create in the folder gives: nobody else
//       can reach it), else under a fresh name of its own, open to its owner
//       alone;
//   putInPlace          kWriting -> kInPlace: the temporary file takes the
//       old file's owner, group, mode and extended attributes
//       (attribute_copy.h), is closed, still leads from its name to the file
//       written, and is renamed over the name as written (or linked to a
//       free name); a case twin that the resolve found is removed. A failure
//       after the rename is reported, but the new file stays. The folder is
//       closed: the replacement is over;
//   keepOldFile         kWriting -> kKept: (zazeduv -u) the new bytes
//       equal the old file's, which stays as it is, untouched; the
//       temporary file is closed and removed, and the folder closed;
//   discardTemporary    kWriting -> kResolved: the temporary file is
//       removed (a failure or a stop), the old file stays whole;
//   dropReplacement     kResolved -> kClosed: the folder is closed.
// A step made in another state than its own is refused and changes nothing.
//
// Called by the record file service (record_file.cpp) only, which keeps one
// Replacement per file open for output; the delete's, pending until the open
// of the same name, is kept here. Every step acts in the entry's open
// folder, never through a link.
#pragma once

#include <sys/stat.h>

#include <cstdint>

#include "textfile/dos_name.h"
#include "textfile/leftover_sweep.h"
#include "textfile/status.h"
#include "textfile/temporary_file.h"

namespace textfile {

struct FileDescription;

enum class ReplacementState : std::uint8_t { kClosed, kResolved, kWriting, kInPlace, kKept };

// A file being replaced.
struct Replacement {
  ReplacementState state;
  HostName host;  // the name as mapped at the resolve (once in place, as written), for reports
  int folder;     // the entry's folder, open from kResolved to kInPlace
  char writtenName[kMaxEntryName];  // the last component as the name spells it
  bool entryFound;                  // an entry stands at the name now: entryName
  char entryName[kMaxEntryName];    // the exact spelling, else a case twin; a link itself
  struct stat entry;                // what the entry itself is (links not followed)
  std::uint64_t entryFlags;         // its attribute flags (STATX_ATTR_*), from the same look
  int entryFlagsError;              // why they are unknown, 0 where known
  bool folderKnown;                 // folderInfo holds what fstat said of folder
  struct stat folderInfo;
  TemporaryFile temporary;  // kWriting: the temporary file
};

// Resolves the named file for a replacement: maps the name into host, opens
// its folder, and finds the spelling a new file takes and the entry there
// now, checked. Answers "00" (kResolved), or the status (kClosed): kNotFound
// where the folder does not exist, kRefused for an entry that may not be
// replaced (a folder, a device, a file the run reads, one the run's user may
// not write, one marked immutable or append-only, one the run may not
// remove, the board's lock file) and for a folder that another user's link
// leads to (safe_path.h).
ServiceResult resolveReplacement(const FileDescription& description, Replacement& replacement);
// Closes the entry's folder of a replacement that wrote nothing; the
// replacement is then over.
void dropReplacement(Replacement& replacement);

// The delete's step: resolves the entry as resolveReplacement does and keeps
// the replacement pending, removing nothing, for the open for output of the
// same name that follows. Answers as resolveReplacement, and kNotFound where
// no entry is there; after any failure host names where the name led.
ServiceResult resolveDelete(const FileDescription& description, const HostName*& host);
// The open for output's step: the pending delete's replacement where it is
// of the same name, else a new resolution; replacement points at it. After a
// failure it is kClosed and names where the name led; on success the caller
// takes it over (moveReplacement) or drops it.
ServiceResult resolveOutput(const FileDescription& description, Replacement*& replacement);
// Ends the pending delete that no open for output of its name followed.
void dropPendingDelete();
// Moves a replacement to where the file's slot keeps it: from is kClosed.
void moveReplacement(Replacement& from, Replacement& into);

// Sweeps the folder of leftovers (leftover_sweep.h) before a create there.
void sweepStaleTemporaries(Replacement& replacement, LeftoverHandling handling);
// What createTemporary would meet first, without the create: 0, or the
// errno of a folder that the run may not create files in, or ENAMETOOLONG
// for a name too long for its temporary file.
int mayCreateTemporary(const Replacement& replacement);
// Creates the temporary file and locks it, so that no other run takes it
// for a leftover: an unnamed one as open(O_CREAT, 0666) would create it
// there (the folder's default ACL, else the umask), a named one with mode
// 0600. Answers 0 with fd set (kWriting), or the errno; after a failure no
// temporary file is left.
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
// discardTemporary. Where the state is kInPlace the new file is in place,
// also when the look at it or the removal of a case twin failed after it.
int putInPlace(Replacement& replacement, int fd, const char*& why);
// Leaves the old file in place of the completed temporary file, open as fd,
// which is closed and removed: for a DIR listing file whose new bytes equal
// the old file's, which the caller has found still standing under the name
// as written.
void keepOldFile(Replacement& replacement, int fd);

}  // namespace textfile
