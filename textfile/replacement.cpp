// Replacing a DIR listing file safely: the resolve, the pending delete, the
// temporary file's create, and the rename into place, each step checked
// against the replacement's state (replacement.h).
#include "textfile/replacement.h"

#include <sys/stat.h>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "textfile/attribute_copy.h"
#include "textfile/close_reason.h"
#include "textfile/entry_judgement.h"
#include "textfile/entry_resolver.h"
#include "textfile/file_description.h"
#include "textfile/folder_index.h"
#include "textfile/host.h"
#include "textfile/safe_path.h"
#include "textfile/service_limits.h"
#include "textfile/status.h"
#include "textfile/temporary_file.h"

namespace textfile {
namespace {

// The delete's replacement, kept for the open for output of the same name.
struct PendingDelete {
  bool active;
  std::uint16_t nameLength;
  char name[kMaxRecordLength];
  Replacement replacement;
};

PendingDelete pendingDelete;

void copyName(char (&into)[kMaxEntryName], const char* name, std::size_t length) {
  std::memcpy(into, name, length);
  into[length] = '\0';
}

// Takes the names from the host name as mapped: the spelling a new file
// takes and the entry the mapping found (or the one as written, where
// none). The resolver has checked that both fit.
void takeNames(Replacement& replacement) {
  const HostName& host = replacement.host;
  const char* entry = lastComponent(host);
  // A drive alone is the entry of its folder, as the mapping spelled it.
  const char* written = host.writtenLast != nullptr ? host.writtenLast : entry;
  const std::size_t writtenLength =
      host.writtenLast != nullptr ? host.writtenLastLength : std::strlen(entry);
  copyName(replacement.writtenName, written, writtenLength);
  copyName(replacement.entryName, entry, std::strlen(entry));
}

// A resolve that found what may not be replaced ends the replacement.
ServiceResult endResolve(Replacement& replacement, ServiceResult result) {
  dropReplacement(replacement);
  return result;
}

bool matchesPendingDelete(const FileDescription& description) {
  return pendingDelete.active && pendingDelete.nameLength == description.nameLength &&
         std::memcmp(pendingDelete.name, description.nameField, description.nameLength) == 0;
}

}  // namespace

ServiceResult resolveReplacement(const FileDescription& description, Replacement& replacement) {
  if (replacement.state != ReplacementState::kClosed) {
    return failBecause(kHostFailure, "the DIR listing file is being replaced already");
  }
  replacement.folder = -1;
  replacement.entryFound = false;
  replacement.entryName[0] = '\0';
  replacement.temporary.unnamedCreate = false;
  replacement.temporary.named = false;
  ResolvedEntry found;
  if (unsigned char bad =
          resolveEntry(description, EntryLook::kInFolder, 0, replacement.host, found)) {
    return failFromMapping(bad, replacement.host);
  }
  if (failed(found.openError)) return failFromOpen(found.openError);
  replacement.folder = found.fd;
  replacement.state = ReplacementState::kResolved;
  replacement.entry = found.entry;
  replacement.entryFlags = found.flags;
  replacement.entryFlagsError = found.flagsError;
  replacement.folderKnown = found.folderKnown;
  replacement.folderInfo = found.folderInfo;
  takeNames(replacement);
  // Whatever is there: the name is the lock's.
  if (namesBoardLock(replacement.folder, replacement.writtenName, replacement.entryName)) {
    return endResolve(replacement, failBecause(kRefused, "it is the board's lock file"));
  }
  if (found.entryError == ENOENT) {
    replacement.entryName[0] = '\0';
    return succeeded();
  }
  if (found.entryError != 0) return endResolve(replacement, failFromErrno(found.entryError));
  replacement.entryFound = true;
  const ServiceResult judged =
      judgeEntry(replacement.folder, replacement.entryName, replacement.entry,
                 replacement.entryFlags, replacement.entryFlagsError);
  if (judged.status != kSuccess) return endResolve(replacement, judged);
  if (int denied = mayChangeEntry(replacement.folder, replacement.entry, replacement.folderKnown,
                                  replacement.folderInfo)) {
    return endResolve(replacement, failFromErrno(denied));
  }
  return succeeded();
}

void dropReplacement(Replacement& replacement) {
  if (replacement.state != ReplacementState::kResolved) return;
  hostClose(replacement.folder);
  replacement.folder = -1;
  replacement.state = ReplacementState::kClosed;
}

ServiceResult resolveDelete(const FileDescription& description, const HostName*& host) {
  dropPendingDelete();
  Replacement& replacement = pendingDelete.replacement;
  host = &replacement.host;
  const ServiceResult resolved = resolveReplacement(description, replacement);
  if (resolved.status != kSuccess) return resolved;
  // Kept for the open for output of the same name, which replaces the file.
  pendingDelete.active = description.nameLength <= sizeof pendingDelete.name;
  if (!pendingDelete.active) {
    dropReplacement(replacement);
  } else {
    pendingDelete.nameLength = description.nameLength;
    std::memcpy(pendingDelete.name, description.nameField, description.nameLength);
  }
  return replacement.entryFound ? succeeded() : fail(kNotFound);
}

ServiceResult resolveOutput(const FileDescription& description, Replacement*& replacement) {
  replacement = &pendingDelete.replacement;
  if (!matchesPendingDelete(description)) {
    dropPendingDelete();
    const ServiceResult resolved = resolveReplacement(description, *replacement);
    if (resolved.status != kSuccess) return resolved;
  }
  pendingDelete.active = false;
  return succeeded();
}

void dropPendingDelete() {
  if (pendingDelete.active) dropReplacement(pendingDelete.replacement);
  pendingDelete.active = false;
}

void moveReplacement(Replacement& from, Replacement& into) {
  into = from;
  from.state = ReplacementState::kClosed;
  from.folder = -1;
}

void sweepStaleTemporaries(Replacement& replacement, LeftoverHandling handling) {
  if (replacement.state != ReplacementState::kResolved) return;
  // The folder's device and inode, from the resolve where it looked.
  if (!replacement.folderKnown) {
    if (hostStat(replacement.folder, replacement.folderInfo) != 0) return;
    replacement.folderKnown = true;
  }
  sweepLeftovers(replacement.folder, replacement.folderInfo, replacement.writtenName,
                 replacement.host, handling);
}

int mayCreateTemporary(const Replacement& replacement) {
  if (replacement.state != ReplacementState::kResolved) return EINVAL;
  if (int error = hostMayChange(replacement.folder)) return error;
  return temporaryNameFits(replacement.writtenName) ? 0 : ENAMETOOLONG;
}

int createTemporary(Replacement& replacement, int& fd) {
  if (replacement.state != ReplacementState::kResolved) return EINVAL;
  const int error =
      createTemporaryFile(replacement.folder, replacement.writtenName, replacement.temporary, fd);
  if (error == 0) replacement.state = ReplacementState::kWriting;
  return error;
}

void discardTemporary(Replacement& replacement) {
  if (replacement.state != ReplacementState::kWriting) return;
  removeTemporary(replacement.folder, replacement.temporary);
  replacement.state = ReplacementState::kResolved;
}

namespace {

// The new file is in place under the name as written (hold keeps its lock).
// What follows only reports, and each step is made whatever the other gave:
// the look at the name, and the removal of a case twin that the delete
// found. Only an entry swapped in under the temporary name between the check
// and the rename, or a later writer of the same name (a second board
// sharing the folder), can stand at the name now. Either could have
// replaced it just after the run as well; the run never writes, reads or
// follows the name again, so what is left of the window harms nothing, and
// anything but a regular file there is reported.
// From now on the reports name the new file where it stands: under the
// name as written, where the resolve had found a case twin.
void nameWrittenFile(Replacement& replacement) {
  HostName& host = replacement.host;
  const std::size_t start = lastComponentStart(host);
  const std::size_t length = std::strlen(replacement.writtenName);
  if (start + length < sizeof host.path) {
    std::memcpy(host.path + start, replacement.writtenName, length + 1);
  }
}

int finishInPlace(Replacement& replacement, int hold, const char*& why) {
  struct stat there;
  const int lookError = hostStatAt(replacement.folder, replacement.writtenName, there, false);
  const bool taken = lookError == ENOENT || (lookError == 0 && !S_ISREG(there.st_mode));
  int twinError = 0;
  if (replacement.entryFound && std::strcmp(replacement.entryName, replacement.writtenName) != 0) {
    twinError = removeIfStill(replacement.folder, replacement.entryName, replacement.entry);
  }
  hostClose(hold);
  if (!taken && lookError == 0 && twinError == 0) return 0;
  startReason();
  if (taken) {
    appendReason("another entry took the DIR listing file's name as it was put in place");
  } else if (lookError != 0) {
    appendReason("put in place, but the look at it afterwards failed");
    appendReasonError(lookError);
  }
  if (twinError != 0) {
    appendReason(taken || lookError != 0 ? "; its" : "put in place, but its");
    appendReason(" old case twin ");
    appendReasonName(replacement.entryName);
    appendReason(" could not be removed");
    appendReasonError(twinError);
  }
  why = reasonText();
  return !taken && lookError != 0 ? lookError : twinError;
}

}  // namespace

// The temporary file is closed before it is put in place, so that a close
// that fails (a network file system reports a lost write there) leaves the
// old file in place; a second descriptor keeps the lock meanwhile. Just
// before the rename its name must still lead to the file written; one
// rename then puts it over the name as written, so that a reader always
// finds the old file or the new one, and a case twin that the delete found
// goes last. A new name is made by one link of the whole file instead.
//
// No fsync: the replacement guards against the run's own failures and
// stops, and the old file stays whole until the rename; a power cut right
// after a run may still lose the newest listings, which the next run writes
// again, and a flush per DIR listing file would make a board of thousands
// of directories wait on the disk thousands of times.
int putInPlace(Replacement& replacement, int fd, const char*& why) {
  why = nullptr;
  if (replacement.state != ReplacementState::kWriting) return EINVAL;
  TemporaryFile& temporary = replacement.temporary;
  int hold = -1;
  int error =
      takeOverAttributes(replacement.folder, replacement.entryFound ? replacement.entryName : "",
                         replacement.entry, temporary.created, temporary.unnamedCreate, fd, why);
  if (error == 0 && why == nullptr) error = hostDuplicate(fd, hold);
  const int closeError = hostClose(fd);
  if (error == 0 && why == nullptr) error = closeError;
  // An unnamed file for a name that was free at the delete takes that name
  // at once, where it is free still: no temporary name, no rename. Taken
  // meanwhile, the name is replaced as an old file would be.
  bool placed = false;
  if (error == 0 && why == nullptr && temporary.unnamedCreate && !replacement.entryFound) {
    const int linkError = hostLinkOpenFile(hold, replacement.folder, replacement.writtenName);
    placed = linkError == 0;
    if (linkError != EEXIST) error = linkError;
  }
  if (error == 0 && why == nullptr && !placed) {
    if (temporary.unnamedCreate) {
      error = nameTemporary(replacement.folder, replacement.writtenName, temporary, hold);
    }
    bool same = false;
    if (error == 0) error = stillTheFileWritten(replacement.folder, temporary, same);
    if (error == 0 && !same) {
      why = "another entry took the temporary file's name before it was put in place";
    }
    if (error == 0 && why == nullptr) {
      error = hostRename(replacement.folder, temporary.name, replacement.writtenName);
    }
  }
  if (error != 0 || why != nullptr) {
    if (hold >= 0) hostClose(hold);
    return error;
  }
  temporary.named = false;
  replacement.state = ReplacementState::kInPlace;
  folderIndexAdded(replacement.folder, replacement.writtenName);
  nameWrittenFile(replacement);
  const int finishError = finishInPlace(replacement, hold, why);
  // The replacement is over: nothing more is done in the folder.
  hostClose(replacement.folder);
  replacement.folder = -1;
  return finishError;
}

void keepOldFile(Replacement& replacement, int fd) {
  if (replacement.state != ReplacementState::kWriting) return;
  // An unnamed temporary file goes with its last descriptor; a named one
  // loses its name first, while its lock still keeps other runs off it.
  removeTemporary(replacement.folder, replacement.temporary);
  hostClose(fd);
  replacement.state = ReplacementState::kKept;
  hostClose(replacement.folder);
  replacement.folder = -1;
}

}  // namespace textfile
