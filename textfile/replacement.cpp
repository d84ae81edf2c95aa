// Replacing a DIR listing file safely: resolve and check, the temporary
// file, the sweep of leftovers, and the rename into place.
#include "textfile/replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>
#include <cstring>

#include "textfile/board_inputs.h"
#include "textfile/decimal.h"
#include "textfile/file_description.h"
#include "textfile/folder_index.h"
#include "textfile/host.h"
#include "textfile/temporary_name.h"

namespace textfile {
namespace {

constexpr std::size_t kTemporaryMarkLength = sizeof kTemporaryMark - 1;

// Room for ".", the mark, a process id and "-N" behind the written name.
constexpr std::size_t kTemporaryNameExtra = kTemporaryMarkLength + 32;

constexpr unsigned kMaxTemporaryTries = 100;

bool copyEntryName(char (&into)[kMaxEntryName], const char* name, std::size_t length) {
  if (length == 0 || length >= kMaxEntryName) return false;
  std::memcpy(into, name, length);
  into[length] = '\0';
  return true;
}

// What may never be replaced: a folder, a device, FIFO or socket, and a file
// that the run reads (open now, or read before or after), whether named
// directly or through a link.
// Answers why, or nullptr where the entry may be replaced.
const char* whyNotReplaceable(const Replacement& replacement) {
  struct stat target = replacement.entry;
  const bool link = S_ISLNK(replacement.entry.st_mode);
  if (link && hostStatAt(replacement.folder, replacement.entryName, target, true) != 0) {
    return nullptr;  // a dangling link leads to nothing
  }
  if (S_ISDIR(target.st_mode)) return link ? "it is a link to a folder" : "it is a folder";
  if (!S_ISREG(target.st_mode)) {
    return link ? "it is a link to a device, FIFO or socket" : "it is a device, FIFO or socket";
  }
  if (isOpenForInput(target)) {
    return link ? "it is a link to a file that the run is reading"
                : "it is a file that the run is reading";
  }
  if (isBoardInput(target)) {
    return link ? "it is a link to a file that the run reads (zazeduv.cnf, PCBOARD.DAT, CNAMES, "
                  "a DIR.LST or a listing source)"
                : "it is a file that the run reads (zazeduv.cnf, PCBOARD.DAT, CNAMES, a DIR.LST "
                  "or a listing source)";
  }
  return nullptr;
}

// Whether the run may remove or replace the entry: it needs to write in the
// folder, and in a folder with the sticky bit to own the entry or the folder.
int mayChangeEntry(const Replacement& replacement) {
  if (int error = hostMayChange(replacement.folder)) return error;
  struct stat folder;
  if (int error = hostStat(replacement.folder, folder)) return error;
  const uid_t user = hostEffectiveUser();
  if ((folder.st_mode & S_ISVTX) != 0 && user != 0 && folder.st_uid != user &&
      replacement.entry.st_uid != user) {
    return EPERM;
  }
  return 0;
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes name from folder only while it is still the file expected, so that
// an entry put in its place by someone else is never removed; the folder
// index learns of every removal here.
void removeIfStill(int folder, const char* name, const struct stat& expected) {
  struct stat there;
  if (hostStatAt(folder, name, there, false) != 0 || !sameFile(there, expected)) return;
  if (hostUnlink(folder, name) == 0) folderIndexRemoved(folder, name);
}

// Temporary files are named ".NAME.zazeduv-PID" or ".NAME.zazeduv-PID-N".
bool isTemporaryName(const char* name) {
  if (name[0] != '.') return false;
  const char* mark = std::strstr(name + 1, kTemporaryMark);
  if (mark == nullptr || mark == name + 1) return false;
  const char* digits = mark + kTemporaryMarkLength;
  while (std::strstr(digits, kTemporaryMark) != nullptr) {  // the last mark counts
    mark = std::strstr(digits, kTemporaryMark);
    digits = mark + kTemporaryMarkLength;
  }
  bool dash = false;
  if (*digits < '0' || *digits > '9') return false;
  for (const char* c = digits; *c != '\0'; ++c) {
    if (*c == '-' && !dash && c[1] >= '0' && c[1] <= '9') {
      dash = true;
    } else if (*c < '0' || *c > '9') {
      return false;
    }
  }
  return true;
}

// A temporary file that no live run holds (its lock can be taken) was left
// by a run that was killed or lost its power; it is removed. One that cannot
// be opened or locked belongs to someone else, and stays.
void removeIfStale(int folder, const char* name) {
  struct stat entry;
  if (hostStatAt(folder, name, entry, false) != 0 || !S_ISREG(entry.st_mode)) return;
  int fd = -1;
  if (hostOpen(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0, fd)) {
    return;
  }
  struct stat held;
  if (hostStat(fd, held) == 0 && sameFile(held, entry) && hostTryLock(fd) == 0) {
    removeIfStill(folder, name, held);
  }
  hostClose(fd);
}

alignas(8) char sweepBuffer[32 * 1024];

// The folders swept so far in this run: a folder is swept the first time a
// file in it is replaced, so that a folder of thousands of DIR listing files
// is read once, not once a file. An open-addressing table of 8,192 slots
// (128 KiB, used as it fills) holds up to kMaxSweptFolders folders; past
// that a folder is swept at every replacement, which is slower and as right.
constexpr std::size_t kSweptSlots = 8192;

constexpr std::size_t kMaxSweptFolders = kSweptSlots / 4 * 3;

struct SweptFolder {
  dev_t device;
  ino_t inode;  // 0: an empty slot (no folder has inode 0)
};

SweptFolder sweptFolders[kSweptSlots];

std::size_t sweptCount = 0;

bool alreadySwept(int folder) {
  struct stat info;
  if (hostStat(folder, info) != 0 || info.st_ino == 0) return false;
  std::size_t slot = (static_cast<std::size_t>(info.st_ino) * 0x9E3779B97F4A7C15ULL ^
                      static_cast<std::size_t>(info.st_dev)) %
                     kSweptSlots;
  for (; sweptFolders[slot].inode != 0; slot = (slot + 1) % kSweptSlots) {
    if (sweptFolders[slot].device == info.st_dev && sweptFolders[slot].inode == info.st_ino) {
      return true;
    }
  }
  if (sweptCount < kMaxSweptFolders) {
    sweptFolders[slot] = {info.st_dev, info.st_ino};
    ++sweptCount;
  }
  return false;
}

mode_t creationMask() {
  static bool known = false;
  static mode_t mask = 0;
  if (!known) {
    mask = hostCreationMask();
    known = true;
  }
  return mask;
}

// The new file takes the owner, group and permission bits of the regular
// file it replaces (owner and group where the run may set them); a new name
// gets what a created file gets. A link's target lends nothing.
int takeOverAttributes(const Replacement& replacement, int fd) {
  const bool replacesFile = replacement.entryName[0] != '\0' && S_ISREG(replacement.entry.st_mode);
  if (!replacesFile) return hostSetMode(fd, 0666 & ~creationMask());
  if (replacement.entry.st_uid != replacement.created.st_uid ||
      replacement.entry.st_gid != replacement.created.st_gid) {
    const int ownerError = hostSetOwner(fd, replacement.entry.st_uid, replacement.entry.st_gid);
    if (ownerError != 0 && ownerError != EPERM && ownerError != EINVAL) return ownerError;
  }
  return hostSetMode(fd, replacement.entry.st_mode & 0777);
}

}  // namespace

bool temporaryNameFits(const char* writtenName) {
  return std::strlen(writtenName) + kTemporaryNameExtra < kMaxEntryName;
}

void dropReplacement(Replacement& replacement) {
  if (replacement.folder >= 0) hostClose(replacement.folder);
  replacement.folder = -1;
}

// Resolves the named file for a replacement: its folder, the spelling a new
// file takes, and the entry there now (entryName, "" where none is), checked.
// Answers "00", or the status: kNotFound where the folder does not exist,
// kRefused for an entry that may not be replaced.
ServiceResult resolveReplacement(const FileDescription& description, HostName& hostName,
                                 Replacement& replacement) {
  replacement.folder = -1;
  replacement.entryName[0] = '\0';
  replacement.temporaryName[0] = '\0';
  if (unsigned char bad = mapDosName(description.nameField, description.nameFieldWidth,
                                     description.nameLength, hostName)) {
    return fail(bad);
  }
  const char* entry = hostName.path + (hostName.folderLength == 0 ? 0 : hostName.folderLength + 1);
  // A drive alone is the entry of its folder, as the mapping spelled it.

  const char* written = hostName.writtenLast != nullptr ? hostName.writtenLast : entry;
  const std::size_t writtenLength =
      hostName.writtenLast != nullptr ? hostName.writtenLastLength : std::strlen(entry);
  if (!copyEntryName(replacement.writtenName, written, writtenLength) ||
      !copyEntryName(replacement.entryName, entry, std::strlen(entry))) {
    return fail(kNotFound);
  }
  if (hostName.folderLength == 0) {
    if (int error = hostOpen(kCurrentFolder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0,
                             replacement.folder)) {
      return failFromErrno(error);
    }
  } else {
    hostName.path[hostName.folderLength] = '\0';
    const int error = hostOpen(kCurrentFolder, hostName.path, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0,
                               replacement.folder);
    hostName.path[hostName.folderLength] = '/';
    if (error != 0) return failFromErrno(error);
  }
  const int error = hostStatAt(replacement.folder, replacement.entryName, replacement.entry, false);
  if (error == ENOENT) {
    replacement.entryName[0] = '\0';
    return succeeded();
  }
  if (error != 0) return failFromErrno(error);
  if (const char* why = whyNotReplaceable(replacement)) return failBecause(kRefused, why);
  if (int denied = mayChangeEntry(replacement)) return failFromErrno(denied);
  return succeeded();
}

void sweepStaleTemporaries(int folder) {
  if (alreadySwept(folder)) return;
  int fd = -1;
  if (hostOpen(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0, fd)) return;
  for (;;) {
    std::size_t got = 0;
    if (hostReadFolder(fd, sweepBuffer, sizeof sweepBuffer, got) != 0 || got == 0) break;
    for (std::size_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const HostFolderEntry*>(sweepBuffer + at);
      at += entry->recordLength;
      if (isTemporaryName(entry->name)) removeIfStale(folder, entry->name);
    }
  }
  hostClose(fd);
}

// Creates the temporary file, new and exclusive, and locks it, so that no
// other run takes it for a leftover. Answers 0 with fd set, or the errno.
int createTemporary(Replacement& replacement, int& fd) {
  const std::size_t nameLength = std::strlen(replacement.writtenName);
  if (!temporaryNameFits(replacement.writtenName)) return ENAMETOOLONG;
  const unsigned long pid = static_cast<unsigned long>(hostProcessId());
  for (unsigned attempt = 0; attempt < kMaxTemporaryTries; ++attempt) {
    char* at = replacement.temporaryName;
    *at++ = '.';
    std::memcpy(at, replacement.writtenName, nameLength);
    at += nameLength;
    std::memcpy(at, kTemporaryMark, kTemporaryMarkLength);
    at = putDecimal(at + kTemporaryMarkLength, pid);
    if (attempt > 0) {
      *at++ = '-';
      at = putDecimal(at, attempt);
    }
    *at = '\0';
    constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
    const int error = hostOpen(replacement.folder, replacement.temporaryName, kFlags, 0600, fd);
    if (error == EEXIST) continue;
    if (error != 0) return error;
    folderIndexAdded(replacement.folder, replacement.temporaryName);
    // Locked and still under its name: another run's sweep cannot have
    // taken it between the create and the lock.
    struct stat there;
    if (hostTryLock(fd) == 0 && hostStat(fd, replacement.created) == 0 &&
        hostStatAt(replacement.folder, replacement.temporaryName, there, false) == 0 &&
        sameFile(replacement.created, there)) {
      return 0;
    }
    hostClose(fd);
  }
  replacement.temporaryName[0] = '\0';
  return EEXIST;
}

void discardTemporary(Replacement& replacement) {
  if (replacement.temporaryName[0] != '\0' && replacement.folder >= 0) {
    removeIfStill(replacement.folder, replacement.temporaryName, replacement.created);
  }
  replacement.temporaryName[0] = '\0';
}

// Puts the completed temporary file in place: one rename over the name as
// written, then the removal of a case twin that the delete had found, so
// that a reader always finds the old file or the new one.
int putInPlace(Replacement& replacement, int fd) {
  if (int error = takeOverAttributes(replacement, fd)) return error;
  if (int error =
          hostRename(replacement.folder, replacement.temporaryName, replacement.writtenName)) {
    return error;
  }
  replacement.temporaryName[0] = '\0';
  folderIndexAdded(replacement.folder, replacement.writtenName);
  if (replacement.entryName[0] != '\0' &&
      std::strcmp(replacement.entryName, replacement.writtenName) != 0) {
    removeIfStill(replacement.folder, replacement.entryName, replacement.entry);
  }
  return 0;
}

}  // namespace textfile
