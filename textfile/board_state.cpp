// The check's look at the board's state: the lock's holder, case twins of
// a listing source, leftover temporary files.
#include "textfile/board_state.h"

#include <fcntl.h>

#include <cstdint>
#include <cstring>

#include "textfile/ascii_case.h"
#include "textfile/board_inputs.h"
#include "textfile/board_lock.h"
#include "textfile/diagnostics.h"
#include "textfile/dry_run.h"
#include "textfile/host.h"
#include "textfile/lock_table.h"
#include "textfile/temporary_name.h"

namespace textfile {
namespace {

void startWarning(ErrorLine& line) {
  startErrorLine(line);
  appendText(line, "check: warning: ");
}

// The host path of entry name in the folder of host.
void appendPathInFolder(ErrorLine& line, const HostName& host, const char* name,
                        std::size_t length) {
  appendQuotedInFolder(line, host.path, host.folderLength, name, length);
}

bool newer(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

}  // namespace

void warnIfBoardHeld() {
  struct stat lock;
  if (hostStatAt(kCurrentFolder, kBoardLockName, lock, false) != 0 || !S_ISREG(lock.st_mode)) {
    return;  // no lock file: no run has locked the board here since it was made
  }
  const std::uint64_t holder = flockHolder(lock);
  if (holder == 0) return;
  ErrorLine line;
  startWarning(line);
  appendText(line, "a run (process ");
  appendNumber(line, holder);
  appendText(line, ") holds the board now through its lock file ");
  appendQuoted(line, kBoardLockName, sizeof kBoardLockName - 1);
  appendText(line, ": the check reads the board while that run changes it");
  emitErrorLine(line);
  countCheckWarning();
}

void warnOfCaseTwins(const FileDescription& file, const HostName& host, const struct stat& info) {
  // Only a listing source is looked at: each lies in its directory's own
  // folder, read once for it, where the other files the run reads may share
  // one folder of thousands.
  if (file.role == nullptr || std::strcmp(file.role, "listing source") != 0) return;
  const char* last = host.path + (host.folderLength == 0 ? 0 : host.folderLength + 1);
  const std::size_t lastLength = std::strlen(last);
  int folder = -1;
  int error = 0;
  if (host.folderLength == 0) {
    error = hostOpen(kCurrentFolder, ".", kReadFolder, 0, folder);
  } else {
    char path[kMaxHostPath];
    std::memcpy(path, host.path, host.folderLength);
    path[host.folderLength] = '\0';
    error = hostOpen(kCurrentFolder, path, kReadFolder, 0, folder);
  }
  if (error != 0) return;  // the source was read there: a folder gone since holds no twin
  hostStartFolderRead(folder);
  FolderEntry entry;
  int readError = 0;
  while (hostNextFolderEntry(entry, readError)) {
    const char* name = entry.name;
    if (entry.nameLength != lastLength || std::memcmp(name, last, lastLength) == 0 ||
        !equalIgnoringCase(name, last, lastLength)) {
      continue;
    }
    struct stat twin;
    if (hostStatAt(folder, name, twin, true) != 0 || !S_ISREG(twin.st_mode)) continue;
    ErrorLine line;
    startWarning(line);
    appendFileName(line, file);
    appendText(line, " has a case twin at host path ");
    appendPathInFolder(line, host, name, lastLength);
    appendText(line, ": the run reads ");
    appendQuoted(line, host.path, std::strlen(host.path));
    if (newer(twin.st_mtim, info.st_mtim)) appendText(line, "; the twin is newer");
    emitErrorLine(line);
    countCheckWarning();
  }
  hostClose(folder);
}

void warnOfLeftoverTemporary(int folder, const HostName& host, const char* name) {
  std::size_t listingLength = 0;
  if (!isTemporaryName(name, listingLength)) return;
  struct stat entry;
  if (hostStatAt(folder, name, entry, false) != 0 || !S_ISREG(entry.st_mode)) return;
  // The run's sweep keeps what the run reads and what a live run holds.
  if (isBoardInput(entry) || flockHolder(entry) != 0) return;
  ErrorLine line;
  startWarning(line);
  appendText(line, "temporary file at host path ");
  appendPathInFolder(line, host, name, std::strlen(name));
  appendText(line, " (");
  appendNumber(line, static_cast<std::uint64_t>(entry.st_size));
  appendText(line, entry.st_size == 1 ? " byte)" : " bytes)");
  appendText(line, " was left by a killed run; the next run that replaces the listing ");
  appendPathInFolder(line, host, name + 1, listingLength);
  appendText(line, " removes it");
  emitErrorLine(line);
  countCheckWarning();
}

}  // namespace textfile
