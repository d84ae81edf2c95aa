// The check's look at the board's state: the lock's holder, leftover
// temporary files.
#include "textfile/board_state.h"

#include <cstdint>
#include <cstring>

#include "textfile/board_inputs.h"
#include "textfile/board_lock.h"
#include "textfile/diagnostics.h"
#include "textfile/dry_run.h"
#include "textfile/host.h"
#include "textfile/lock_table.h"
#include "textfile/temporary_name.h"

namespace textfile {
namespace {

// The host path of entry name in the folder of host.
void appendPathInFolder(ErrorLine& line, const HostName& host, const char* name,
                        std::size_t length) {
  appendQuotedInFolder(line, host.path, host.folderLength, name, length);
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
  startCheckWarning(line);
  appendText(line, "a run (process ");
  appendNumber(line, holder);
  appendText(line, ") holds the board now through its lock file ");
  appendQuoted(line, kBoardLockName, sizeof kBoardLockName - 1);
  appendText(line, ": the check reads the board while that run changes it");
  emitErrorLine(line);
  countCheckWarning();
}

void warnOfLeftoverTemporary(int folder, const HostName& host, const char* name) {
  std::size_t listingLength = 0;
  if (!isTemporaryName(name, listingLength)) return;
  struct stat entry;
  if (hostStatAt(folder, name, entry, false) != 0 || !S_ISREG(entry.st_mode)) return;
  // The run's sweep keeps what the run reads and what a live run holds.
  if (isBoardInput(entry) || flockHolder(entry) != 0) return;
  ErrorLine line;
  startCheckWarning(line);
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
