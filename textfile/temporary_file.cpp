// The temporary file of a DIR listing file: created unnamed or under a
// fresh name, named, looked at and removed (temporary_file.h).
#include "textfile/temporary_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "textfile/folder_index.h"
#include "textfile/host.h"
#include "textfile/leftover_sweep.h"
#include "textfile/temporary_name.h"

namespace textfile {
namespace {

constexpr unsigned kMaxTemporaryTries = 100;

// Creates the temporary file under a fresh name of its own, new and
// exclusive, never through a link. A failure right after the create
// removes it again.
int createNamedTemporary(int folder, const char* writtenName, TemporaryFile& temporary, int& fd) {
  const std::size_t nameLength = std::strlen(writtenName);
  const unsigned long pid = static_cast<unsigned long>(hostProcessId());
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
  for (unsigned attempt = 0; attempt < kMaxTemporaryTries; ++attempt) {
    putTemporaryName(temporary.name, writtenName, nameLength, pid, attempt);
    const int error = hostOpen(folder, temporary.name, kFlags, 0600, fd);
    if (error == EEXIST) continue;
    if (error != 0) return error;
    folderIndexAdded(folder, temporary.name);
    if (int statError = hostStat(fd, temporary.created)) {
      // Just created, exclusively: the name is the file's.
      if (hostUnlink(folder, temporary.name) == 0) folderIndexRemoved(folder, temporary.name);
      hostClose(fd);
      return statError;
    }
    temporary.named = true;
    // Locked and still under its name: another run's sweep cannot have
    // taken it between the create and the lock.
    bool same = false;
    int failure = hostTryLock(fd);
    if (failure == 0) failure = stillTheFileWritten(folder, temporary, same);
    if (failure == 0 && same) return 0;
    if (failure != 0) removeTemporary(folder, temporary);
    temporary.named = false;
    hostClose(fd);
    if (failure != 0) return failure;
    // Taken from its name at once: nothing of this run's stands there now.
  }
  return EEXIST;
}

}  // namespace

bool temporaryNameFits(const char* writtenName) {
  return std::strlen(writtenName) + kTemporaryNameExtra < kMaxEntryName;
}

// The unnamed form first: nobody can reach the file while it is written,
// and a run killed meanwhile leaves nothing behind. Having no name, it can
// be created with the mode of a plain create (0666), so that the kernel
// gives it the folder's default ACL or the umask as it gives any new file,
// and a new DIR listing file keeps that. Where the file system has no
// unnamed files, the named form, which others could open by its name: it
// is created open to its owner alone, and a new name gets the bits of a
// plain create at the close.
int createTemporaryFile(int folder, const char* writtenName, TemporaryFile& temporary, int& fd) {
  temporary.named = false;
  temporary.unnamedCreate = false;
  if (!temporaryNameFits(writtenName)) return ENAMETOOLONG;
  constexpr int kFlags = O_WRONLY | O_TMPFILE | O_NOCTTY | O_CLOEXEC;
  constexpr mode_t kPlainCreate = 0666;
  int error = hostOpen(folder, ".", kFlags, kPlainCreate, fd);
  if (error == EOPNOTSUPP || error == EISDIR || error == EINVAL) {
    error = createNamedTemporary(folder, writtenName, temporary, fd);
  } else if (error == 0) {
    temporary.unnamedCreate = true;
    // Locked, so that no other run's sweep takes it once it has a name.
    error = hostStat(fd, temporary.created);
    if (error == 0) error = hostTryLock(fd);
    if (error != 0) hostClose(fd);
  }
  return error;
}

int nameTemporary(int folder, const char* writtenName, TemporaryFile& temporary, int fd) {
  const std::size_t nameLength = std::strlen(writtenName);
  const unsigned long pid = static_cast<unsigned long>(hostProcessId());
  for (unsigned attempt = 0; attempt < kMaxTemporaryTries; ++attempt) {
    putTemporaryName(temporary.name, writtenName, nameLength, pid, attempt);
    const int error = hostLinkOpenFile(fd, folder, temporary.name);
    if (error == EEXIST) continue;
    if (error != 0) return error;
    temporary.named = true;
    // The folder index keeps no temporary names, and learns of the folder's
    // new state at the rename that follows at once (or at the removal of a
    // temporary file that failed); a look-up in between would find the
    // folder changed and read it again.
    return 0;
  }
  return EEXIST;
}

int stillTheFileWritten(int folder, const TemporaryFile& temporary, bool& same) {
  struct stat there;
  const int error = hostStatAt(folder, temporary.name, there, false);
  same = error == 0 && S_ISREG(there.st_mode) && sameFile(there, temporary.created);
  return error == ENOENT ? 0 : error;
}

void removeTemporary(int folder, TemporaryFile& temporary) {
  if (temporary.named) removeIfStill(folder, temporary.name, temporary.created);
  temporary.named = false;
}

}  // namespace textfile
