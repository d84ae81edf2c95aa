// The board's lock: the look for zazeduv.cnf that makes the run's folder a
// board, the judgement of the lock file found there, its hand-over to the
// board's owner, and the lines that say why it cannot be had, which the run
// and the check share.
#include "textfile/board_lock.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>

#include "textfile/diagnostics.h"
#include "textfile/dos_name.h"
#include "textfile/exit_status.h"
#include "textfile/host.h"
#include "textfile/lock_table.h"
#include "textfile/status.h"

namespace textfile {
namespace {

// The lock's state, one object for the process.
struct BoardLockState {
  // The lock file, open (and so locked) until the process ends.
  int fd = -1;
  // The run's start found no zazeduv.cnf and took no lock.
  bool postponed = false;
  // The look for zazeduv.cnf.
  HostName settingsName{};
};

BoardLockState boardLock;

// Whether the run's folder holds zazeduv.cnf, matched as the run's open of
// it matches it (dos_name.h). A look that fails for any reason but nothing
// there cannot rule the file out, and counts as found: a run never goes on
// unlocked on a board whose settings file it may yet read.
bool boardHere() {
  constexpr auto kLength = static_cast<std::uint16_t>(sizeof kBoardSettingsName - 1);
  const unsigned char answer =
      mapDosName(kBoardSettingsName, kLength, kLength, boardLock.settingsName);
  return answer != 0 || boardLock.settingsName.exists;
}

void appendOwnerAndMode(ErrorLine& line, const struct stat& info) {
  appendText(line, " (owner ");
  appendNumber(line, static_cast<std::uint64_t>(info.st_uid));
  appendText(line, ", mode ");
  appendMode(line, info.st_mode & 07777);
  appendText(line, ")");
}

// The start of a line of the lock's: the file, where it is known what it
// is its owner and mode (entry), and the colon before the reason.
void startLockLine(ErrorLine& line, const struct stat* entry) {
  startErrorLine(line);
  appendText(line, "cannot lock the board: lock file ");
  appendQuoted(line, kBoardLockName, sizeof kBoardLockName - 1);
  appendText(line, " in the run's folder");
  if (entry != nullptr) appendOwnerAndMode(line, *entry);
  appendText(line, ": ");
}

// The line of a lock file that is missing and cannot be made: the owner and
// mode of the run's folder, and the host's reason.
void appendCannotCreate(ErrorLine& line, int error, const struct stat& folder) {
  startErrorLine(line);
  appendText(line, "cannot lock the board: lock file ");
  appendQuoted(line, kBoardLockName, sizeof kBoardLockName - 1);
  appendText(line, " cannot be created in the run's folder");
  appendOwnerAndMode(line, folder);
  appendText(line, ": ");
  appendText(line, errorText(error));
  std::uint64_t flags = 0;
  if (hostFileFlags(kCurrentFolder, ".", true, flags) != 0) flags = 0;
  appendPermissionMend(line, MendTarget::kFolder, ".", 1, folder, flags, error, false);
}

void appendHostReason(ErrorLine& line, int error) {
  startLockLine(line, nullptr);
  appendText(line, errorText(error));
}

// Where entry (links not followed) cannot be the board's lock, the line that
// says why, and true. It can be a regular file with this one name (a file
// removed or hard-linked meanwhile could be locked apart from it), of root,
// of the run's user or of the board's owner (the owner of the run's folder),
// that no other user may open.
bool appendUntrusted(ErrorLine& line, const struct stat& entry, uid_t boardOwner) {
  if (S_ISLNK(entry.st_mode)) {
    startLockLine(line, nullptr);
    appendText(line, "it is a symbolic link, which is never followed");
    return true;
  }
  const uid_t owner = entry.st_uid;
  const char* why = nullptr;
  if (!S_ISREG(entry.st_mode)) {
    why = "it is not a regular file";
  } else if (entry.st_nlink == 0) {
    why = "it was removed while the run opened it";
  } else if (entry.st_nlink != 1) {
    why = "it has more names than one (a hard link)";
  } else if (owner != 0 && owner != hostEffectiveUser() && owner != boardOwner) {
    why =
        "it belongs neither to the run's user, nor to the board's owner (the owner of the "
        "run's folder), nor to root";
  } else if ((entry.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    why = "users other than its owner may open it (chmod 600 it)";
  }
  if (why == nullptr) return false;
  startLockLine(line, &entry);
  appendText(line, why);
  return true;
}

// The line of a lock file that the run would trust but may not open: whose
// it is, and how the run's user gets it.
void appendDenied(ErrorLine& line, const struct stat& entry, uid_t boardOwner) {
  startLockLine(line, &entry);
  const uid_t owner = entry.st_uid;
  if (owner == hostEffectiveUser()) {
    appendText(line, "its owner may not open it (chmod 600 it)");
  } else if (owner == 0 && boardOwner != 0 && entry.st_size == 0) {
    appendText(line, "only root may open it; a run as root gives it to the board's owner, uid ");
    appendNumber(line, static_cast<std::uint64_t>(boardOwner));
    appendText(line, " (or, as root: chown ");
    appendNumber(line, static_cast<std::uint64_t>(boardOwner));
    appendText(line, " ");
    appendText(line, kBoardLockName);
    appendText(line, ")");
  } else if (owner == 0 && boardOwner != 0) {
    appendText(line,
               "only root may open it; it is not empty, so a run as root keeps it: as "
               "root, see what it holds, then remove it or chown ");
    appendNumber(line, static_cast<std::uint64_t>(boardOwner));
    appendText(line, " ");
    appendText(line, kBoardLockName);
  } else if (owner == 0) {
    appendText(line, "only root may open it: run as root");
  } else {
    appendText(line, "only its owner and root may open it: run as uid ");
    appendNumber(line, static_cast<std::uint64_t>(owner));
    appendText(line, " or as root");
  }
}

// Why the open of the lock file failed with error, from what is there now.
void explainFailedOpen(ErrorLine& line, int error, const struct stat& folder) {
  struct stat entry;
  const int statError = hostStatAt(kCurrentFolder, kBoardLockName, entry, false);
  if (statError == ENOENT) {
    appendCannotCreate(line, error, folder);
    return;
  }
  if (statError == 0) {
    if (appendUntrusted(line, entry, folder.st_uid)) return;
    if (error == EACCES) {
      appendDenied(line, entry, folder.st_uid);
      return;
    }
  }
  appendHostReason(line, error);
}

// The lock file fd, that the run cannot use, closed.
int givenUp(int fd) {
  hostClose(fd);
  return kBoardLockFailedStatus;
}

// Opens the lock file, creating it where it is missing, and takes the lock.
// The open never follows a link and never waits (a FIFO planted under the
// name cannot hang the run).
int takeLock(ErrorLine& line) {
  struct stat folder;
  int error = hostStatAt(kCurrentFolder, ".", folder, true);
  if (error != 0) {
    appendHostReason(line, error);
    return kBoardLockFailedStatus;
  }
  constexpr int kFlags = O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd = -1;
  error = hostOpen(kCurrentFolder, kBoardLockName, kFlags, S_IRUSR | S_IWUSR, fd);
  if (error != 0) {
    explainFailedOpen(line, error, folder);
    return kBoardLockFailedStatus;
  }
  struct stat entry;
  error = hostStat(fd, entry);
  if (error != 0) {
    appendHostReason(line, error);
    return givenUp(fd);
  }
  if (appendUntrusted(line, entry, folder.st_uid)) return givenUp(fd);
  // A lock file of root's in a board of another owner (the one just
  // created, or one that an earlier root run left) goes to that owner, whose
  // own runs could not open it. Only an empty one, as a lock file always is:
  // a file of root's moved under its name is never given away with its
  // bytes.
  if (hostEffectiveUser() == 0 && entry.st_uid == 0 && folder.st_uid != 0 && entry.st_size == 0) {
    error = hostSetOwner(fd, folder.st_uid, folder.st_gid);
    if (error != 0) {
      startLockLine(line, &entry);
      appendText(line, "it cannot be given to the board's owner, uid ");
      appendNumber(line, static_cast<std::uint64_t>(folder.st_uid));
      appendText(line, ": ");
      appendText(line, errorText(error));
      return givenUp(fd);
    }
  }
  error = hostTryLock(fd);
  if (error == 0) {
    boardLock.fd = fd;
    return 0;
  }
  if (error == EWOULDBLOCK) {
    // The holder is named where the kernel's table of locks tells it.
    const std::uint64_t holder = flockHolder(entry);
    hostClose(fd);
    startErrorLine(line);
    if (holder == 0) {
      appendText(line, "another run is converting the board in this folder; try again later");
    } else {
      appendText(line, "another run is converting the board in this folder; process ");
      appendNumber(line, holder);
      appendText(line, " holds its lock file ");
      appendQuoted(line, kBoardLockName, sizeof kBoardLockName - 1);
      appendText(line, ": try again once it has ended");
    }
    return kBoardBusyStatus;
  }
  appendHostReason(line, error);
  return givenUp(fd);
}

}  // namespace

int lockBoard(ErrorLine& line) {
  if (!boardHere()) {
    boardLock.postponed = true;
    return 0;
  }
  return takeLock(line);
}

int lockPostponedBoard(ErrorLine& line) {
  if (!boardLock.postponed) return 0;
  boardLock.postponed = false;
  return takeLock(line);
}

int checkBoardLock(ErrorLine& line) {
  if (!boardHere()) return 0;
  struct stat folder;
  struct stat entry;
  int error = hostStatAt(kCurrentFolder, ".", folder, true);
  const bool folderKnown = error == 0;
  if (folderKnown) error = hostStatAt(kCurrentFolder, kBoardLockName, entry, false);
  if (folderKnown && error == ENOENT) {
    // The run would create it.
    error = hostMayChange(kCurrentFolder);
    if (error == 0) return 0;
    appendCannotCreate(line, error, folder);
  } else if (error != 0) {
    appendHostReason(line, error);
  } else if (!appendUntrusted(line, entry, folder.st_uid)) {
    error = hostMayRead(kCurrentFolder, kBoardLockName);
    if (error == 0) return 0;
    if (error == EACCES) {
      appendDenied(line, entry, folder.st_uid);
    } else {
      appendHostReason(line, error);
    }
  }
  return kBoardLockFailedStatus;
}

void resetBoardLock() {
  if (boardLock.fd >= 0) hostClose(boardLock.fd);
  boardLock = BoardLockState{};
}

}  // namespace textfile
