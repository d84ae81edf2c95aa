// Replacing a DIR listing file safely: the resolve and its checks, the
// pending delete, the temporary file, and the rename into place, each step
// checked against the replacement's state (replacement.h).
#include "textfile/replacement.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "textfile/attribute_copy.h"
#include "textfile/board_inputs.h"
#include "textfile/board_lock.h"
#include "textfile/close_reason.h"
#include "textfile/entry_resolver.h"
#include "textfile/file_description.h"
#include "textfile/folder_index.h"
#include "textfile/host.h"
#include "textfile/safe_path.h"
#include "textfile/service_limits.h"
#include "textfile/status.h"
#include "textfile/temporary_name.h"

namespace textfile {
namespace {

constexpr unsigned kMaxTemporaryTries = 100;

// The delete's replacement, kept for the open for output of the same name.
struct PendingDelete {
  bool active;
  std::uint16_t nameLength;
  char name[kMaxRecordLength];
  Replacement replacement;
};

PendingDelete pendingDelete;

// The board's lock file lies in the run's folder, and no DIR listing file
// may take its name in any letter case there: the next run would find a
// listing where its lock belongs. Where the folders cannot be told apart,
// the name is refused all the same.
bool namesBoardLock(const Replacement& replacement) {
  if (strcasecmp(replacement.writtenName, kBoardLockName) != 0 &&
      strcasecmp(replacement.entryName, kBoardLockName) != 0) {
    return false;
  }
  struct stat folder;
  struct stat runFolder;
  if (hostStat(replacement.folder, folder) != 0 ||
      hostStatAt(kCurrentFolder, ".", runFolder, true) != 0) {
    return true;
  }
  return sameFile(folder, runFolder);
}

// Whether the run may remove or replace the entry: it needs to write in the
// folder, and in a folder with the sticky bit to own the entry or the folder.
// What fstat says of the folder is kept for the sweep that follows.
int mayChangeEntry(Replacement& replacement) {
  if (int error = hostMayChange(replacement.folder)) return error;
  const struct stat& folder = replacement.folderInfo;
  if (!replacement.folderKnown) {
    if (int error = hostStat(replacement.folder, replacement.folderInfo)) return error;
    replacement.folderKnown = true;
  }
  const uid_t user = hostEffectiveUser();
  if ((folder.st_mode & S_ISVTX) != 0 && user != 0 && folder.st_uid != user &&
      replacement.entry.st_uid != user) {
    return EPERM;
  }
  return 0;
}

// What may never be replaced: a folder, a device, FIFO or socket, a file
// that the run reads, a file that the run's user could not open for writing
// (DOS refuses a read-only file), and one marked immutable or append-only,
// which not even root may replace; whether named directly or through a
// link. A link that leads nothing is replaced as the entry it is.
// A mount point is refused too.
ServiceResult judgeEntry(const Replacement& replacement) {
  struct stat target = replacement.entry;
  const bool link = S_ISLNK(replacement.entry.st_mode);
  if (link) {
    const int error = hostStatAt(replacement.folder, replacement.entryName, target, true);
    if (isMissing(error) || error == ELOOP) return succeeded();
    if (error != 0) return failFromErrno(error);
  }
  if (S_ISDIR(target.st_mode)) {
    return failBecause(kRefused, link ? "it is a link to a folder" : "it is a folder");
  }
  if (!S_ISREG(target.st_mode)) {
    return failBecause(kRefused, link ? "it is a link to a device, FIFO or socket"
                                      : "it is a device, FIFO or socket");
  }
  if (isOpenForInput(target)) {
    return failBecause(kRefused, link ? "it is a link to a file that the run is reading"
                                      : "it is a file that the run is reading");
  }
  if (isBoardInput(target)) {
    return failBecause(kRefused, link
                                     ? "it is a link to a file that the run reads (zazeduv.cnf, "
                                       "PCBOARD.DAT, CNAMES, a DIR.LST or a listing source)"
                                     : "it is a file that the run reads (zazeduv.cnf, PCBOARD.DAT, "
                                       "CNAMES, a DIR.LST or a listing source)");
  }
  // The entry's own flags came with its stat; a link's are those of its target.
  std::uint64_t flags = replacement.entryFlags;
  int flagsError = replacement.entryFlagsError;
  if (link) flagsError = hostFileFlags(replacement.folder, replacement.entryName, true, flags);
  if (flagsError != 0 && flagsError != ENOSYS && flagsError != EOPNOTSUPP) {
    return failFromErrno(flagsError);
  }
  if ((flags & (STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND)) != 0) {
    return failBecause(kRefused, link ? kLinkMarkedReason : kMarkedReason);
  }
  // A file mounted over the entry cannot be renamed over (EBUSY); a link
  // is replaced itself, whatever its target is.
  if (!link && (flags & STATX_ATTR_MOUNT_ROOT) != 0) {
    return failBecause(kRefused, "it is a mount point");
  }
  const int writeError = hostMayWrite(replacement.folder, replacement.entryName);
  if (writeError == EACCES || writeError == EPERM) {
    return failBecause(kRefused, link ? kLinkMayNotWriteReason : kMayNotWriteReason);
  }
  if (writeError != 0) return failFromErrno(writeError);
  return succeeded();
}

bool temporaryNameFits(const char* writtenName) {
  return std::strlen(writtenName) + kTemporaryNameExtra < kMaxEntryName;
}

// Removes the temporary file's name, where it still leads to the file
// created.
void removeTemporary(Replacement& replacement) {
  if (replacement.temporaryNamed) {
    removeIfStill(replacement.folder, replacement.temporaryName, replacement.created);
  }
  replacement.temporaryNamed = false;
}

// Gives the unnamed temporary file a fresh temporary name in its folder.
int nameTemporary(Replacement& replacement, int fd) {
  const std::size_t nameLength = std::strlen(replacement.writtenName);
  const unsigned long pid = static_cast<unsigned long>(hostProcessId());
  for (unsigned attempt = 0; attempt < kMaxTemporaryTries; ++attempt) {
    putTemporaryName(replacement.temporaryName, replacement.writtenName, nameLength, pid, attempt);
    const int error = hostLinkOpenFile(fd, replacement.folder, replacement.temporaryName);
    if (error == EEXIST) continue;
    if (error != 0) return error;
    replacement.temporaryNamed = true;
    // The folder index keeps no temporary names, and learns of the folder's
    // new state at the rename that follows at once (or at the removal of a
    // temporary file that failed); a look-up in between would find the
    // folder changed and read it again.
    return 0;
  }
  return EEXIST;
}

// Whether name in folder is still the temporary file written: a regular
// file, the same one, not an entry someone put in its place.
int stillTheFileWritten(const Replacement& replacement, const char* name, bool& same) {
  struct stat there;
  const int error = hostStatAt(replacement.folder, name, there, false);
  same = error == 0 && S_ISREG(there.st_mode) && sameFile(there, replacement.created);
  return error == ENOENT ? 0 : error;
}

// Creates the temporary file under a fresh name of its own, new and
// exclusive, never through a link. A failure right after the create
// removes it again.
int createNamedTemporary(Replacement& replacement, int& fd) {
  const std::size_t nameLength = std::strlen(replacement.writtenName);
  const unsigned long pid = static_cast<unsigned long>(hostProcessId());
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
  for (unsigned attempt = 0; attempt < kMaxTemporaryTries; ++attempt) {
    putTemporaryName(replacement.temporaryName, replacement.writtenName, nameLength, pid, attempt);
    const int error = hostOpen(replacement.folder, replacement.temporaryName, kFlags, 0600, fd);
    if (error == EEXIST) continue;
    if (error != 0) return error;
    folderIndexAdded(replacement.folder, replacement.temporaryName);
    if (int statError = hostStat(fd, replacement.created)) {
      // Just created, exclusively: the name is the file's.
      if (hostUnlink(replacement.folder, replacement.temporaryName) == 0) {
        folderIndexRemoved(replacement.folder, replacement.temporaryName);
      }
      hostClose(fd);
      return statError;
    }
    replacement.temporaryNamed = true;
    // Locked and still under its name: another run's sweep cannot have
    // taken it between the create and the lock.
    bool same = false;
    int failure = hostTryLock(fd);
    if (failure == 0) failure = stillTheFileWritten(replacement, replacement.temporaryName, same);
    if (failure == 0 && same) return 0;
    if (failure != 0) removeTemporary(replacement);
    replacement.temporaryNamed = false;
    hostClose(fd);
    if (failure != 0) return failure;
    // Taken from its name at once: nothing of this run's stands there now.
  }
  return EEXIST;
}

void copyName(char (&into)[kMaxEntryName], const char* name, std::size_t length) {
  std::memcpy(into, name, length);
  into[length] = '\0';
}

// Takes the names from the host name as mapped: the spelling a new file
// takes and the entry the mapping found (or the one as written, where
// none). The resolver has checked that both fit.
void takeNames(Replacement& replacement) {
  const HostName& host = replacement.host;
  const char* entry = host.path + (host.folderLength == 0 ? 0 : host.folderLength + 1);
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
  replacement.unnamedCreate = false;
  replacement.temporaryNamed = false;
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
  if (namesBoardLock(replacement)) {
    return endResolve(replacement, failBecause(kRefused, "it is the board's lock file"));
  }
  if (found.entryError == ENOENT) {
    replacement.entryName[0] = '\0';
    return succeeded();
  }
  if (found.entryError != 0) return endResolve(replacement, failFromErrno(found.entryError));
  replacement.entryFound = true;
  const ServiceResult judged = judgeEntry(replacement);
  if (judged.status != kSuccess) return endResolve(replacement, judged);
  if (int denied = mayChangeEntry(replacement)) {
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

// The unnamed form first: nobody can reach the file while it is written,
// and a run killed meanwhile leaves nothing behind. Having no name, it can
// be created with the mode of a plain create (0666), so that the kernel
// gives it the folder's default ACL or the umask as it gives any new file,
// and a new DIR listing file keeps that. Where the file system has no
// unnamed files, the named form, which others could open by its name: it
// is created open to its owner alone, and a new name gets the bits of a
// plain create at the close.
int createTemporary(Replacement& replacement, int& fd) {
  if (replacement.state != ReplacementState::kResolved) return EINVAL;
  replacement.temporaryNamed = false;
  replacement.unnamedCreate = false;
  if (!temporaryNameFits(replacement.writtenName)) return ENAMETOOLONG;
  constexpr int kFlags = O_WRONLY | O_TMPFILE | O_NOCTTY | O_CLOEXEC;
  constexpr mode_t kPlainCreate = 0666;
  int error = hostOpen(replacement.folder, ".", kFlags, kPlainCreate, fd);
  if (error == EOPNOTSUPP || error == EISDIR || error == EINVAL) {
    error = createNamedTemporary(replacement, fd);
  } else if (error == 0) {
    replacement.unnamedCreate = true;
    // Locked, so that no other run's sweep takes it once it has a name.
    error = hostStat(fd, replacement.created);
    if (error == 0) error = hostTryLock(fd);
    if (error != 0) hostClose(fd);
  }
  if (error == 0) replacement.state = ReplacementState::kWriting;
  return error;
}

void discardTemporary(Replacement& replacement) {
  if (replacement.state != ReplacementState::kWriting) return;
  removeTemporary(replacement);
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
  const std::size_t start = host.folderLength == 0 ? 0 : host.folderLength + 1;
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
  int hold = -1;
  int error = takeOverAttributes(
      replacement.folder, replacement.entryFound ? replacement.entryName : "", replacement.entry,
      replacement.created, replacement.unnamedCreate, fd, why);
  if (error == 0 && why == nullptr) error = hostDuplicate(fd, hold);
  const int closeError = hostClose(fd);
  if (error == 0 && why == nullptr) error = closeError;
  // An unnamed file for a name that was free at the delete takes that name
  // at once, where it is free still: no temporary name, no rename. Taken
  // meanwhile, the name is replaced as an old file would be.
  bool placed = false;
  if (error == 0 && why == nullptr && replacement.unnamedCreate && !replacement.entryFound) {
    const int linkError = hostLinkOpenFile(hold, replacement.folder, replacement.writtenName);
    placed = linkError == 0;
    if (linkError != EEXIST) error = linkError;
  }
  if (error == 0 && why == nullptr && !placed) {
    if (replacement.unnamedCreate) error = nameTemporary(replacement, hold);
    bool same = false;
    if (error == 0) error = stillTheFileWritten(replacement, replacement.temporaryName, same);
    if (error == 0 && !same) {
      why = "another entry took the temporary file's name before it was put in place";
    }
    if (error == 0 && why == nullptr) {
      error = hostRename(replacement.folder, replacement.temporaryName, replacement.writtenName);
    }
  }
  if (error != 0 || why != nullptr) {
    if (hold >= 0) hostClose(hold);
    return error;
  }
  replacement.temporaryNamed = false;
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
  removeTemporary(replacement);
  hostClose(fd);
  replacement.state = ReplacementState::kKept;
  hostClose(replacement.folder);
  replacement.folder = -1;
}

}  // namespace textfile
