// The judgement of the entry at a DIR listing file's name: what may be
// replaced and why not (entry_judgement.h).
#include "textfile/entry_judgement.h"

#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>

#include "textfile/board_inputs.h"
#include "textfile/board_lock.h"
#include "textfile/host.h"
#include "textfile/status.h"

namespace textfile {

// The board's lock file lies in the run's folder, and no DIR listing file
// may take its name in any letter case there: the next run would find a
// listing where its lock belongs. Where the folders cannot be told apart,
// the name is refused all the same.
bool namesBoardLock(int folder, const char* writtenName, const char* entryName) {
  if (strcasecmp(writtenName, kBoardLockName) != 0 && strcasecmp(entryName, kBoardLockName) != 0) {
    return false;
  }
  struct stat folderInfo;
  struct stat runFolder;
  if (hostStat(folder, folderInfo) != 0 || hostStatAt(kCurrentFolder, ".", runFolder, true) != 0) {
    return true;
  }
  return sameFile(folderInfo, runFolder);
}

// The run needs to write in the folder, and in a folder with the sticky bit
// to own the entry or the folder.
int mayChangeEntry(int folder, const struct stat& entry, bool& folderKnown,
                   struct stat& folderInfo) {
  if (int error = hostMayChange(folder)) return error;
  if (!folderKnown) {
    if (int error = hostStat(folder, folderInfo)) return error;
    folderKnown = true;
  }
  const uid_t user = hostEffectiveUser();
  if ((folderInfo.st_mode & S_ISVTX) != 0 && user != 0 && folderInfo.st_uid != user &&
      entry.st_uid != user) {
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
ServiceResult judgeEntry(int folder, const char* entryName, const struct stat& entry,
                         std::uint64_t flags, int flagsError) {
  struct stat target = entry;
  const bool link = S_ISLNK(entry.st_mode);
  if (link) {
    const int error = hostStatAt(folder, entryName, target, true);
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
  if (link) flagsError = hostFileFlags(folder, entryName, true, flags);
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
  const int writeError = hostMayWrite(folder, entryName);
  if (writeError == EACCES || writeError == EPERM) {
    return failBecause(kRefused, link ? kLinkMayNotWriteReason : kMayNotWriteReason);
  }
  if (writeError != 0) return failFromErrno(writeError);
  return succeeded();
}

}  // namespace textfile
