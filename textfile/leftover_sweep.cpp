// The sweep of leftover temporary files, and the table of the folders
// swept so far (leftover_sweep.h).
#include "textfile/leftover_sweep.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "textfile/board_inputs.h"
#include "textfile/board_state.h"
#include "textfile/folder_index.h"
#include "textfile/hash.h"
#include "textfile/host.h"
#include "textfile/temporary_name.h"

namespace textfile {
namespace {

// A temporary file that no live run holds (its lock can be taken) was left
// by a run that was killed or lost its power; it is removed. One that cannot
// be opened or locked belongs to someone else, and stays; so does any file
// that the run reads, whatever its name.
void removeIfStale(int folder, const char* name) {
  struct stat entry;
  if (hostStatAt(folder, name, entry, false) != 0 || !S_ISREG(entry.st_mode)) return;
  if (isBoardInput(entry)) return;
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

// The folders swept so far in this run: a folder is swept the first time a
// file in it is replaced, so that a folder of thousands of DIR listing files
// is read once, not once a file. An open-addressing table of 8,192 slots of
// a 64-bit key made of the folder's device and inode (64 KiB, used as it
// fills) holds up to kMaxSweptFolders folders; past that a folder is swept
// at every replacement, which is slower and as right. Two folders that
// share a key (odds of 1 in 2^64 a pair) leave the second unswept, and its
// leftovers to a later run. A folder read whole at one read that holds no
// other DIR listing file of the run, and no leftover, is not kept: a board
// that gives each DIR listing file a folder of its own would fill the table
// with folders never swept again, and a second look at a folder that small
// costs less than the table's pages.
constexpr std::size_t kSweptSlots = 8192;

constexpr std::size_t kMaxSweptFolders = kSweptSlots / 4 * 3;

// The table, one object for the process, empty as it starts.
struct SweepState {
  std::uint64_t folders[kSweptSlots];  // 0: an empty slot
  std::size_t count;
};

SweepState swept;

// The folder's slot in the table: the one that holds its key, or the empty
// one where its key would go.
std::size_t sweptSlot(std::uint64_t key) {
  std::size_t slot = static_cast<std::size_t>(key >> 51) % kSweptSlots;
  while (swept.folders[slot] != 0 && swept.folders[slot] != key) slot = (slot + 1) % kSweptSlots;
  return slot;
}

std::uint64_t sweptKey(const struct stat& info) {
  const std::uint64_t key = hashFinish(
      hashWord(hashWord(kHashStart, static_cast<std::uint64_t>(info.st_dev)), info.st_ino));
  return key == 0 ? 1 : key;
}

bool alreadySwept(std::uint64_t key) {
  return swept.folders[sweptSlot(key)] == key;
}

void noteSwept(std::uint64_t key) {
  const std::size_t slot = sweptSlot(key);
  if (swept.folders[slot] == 0 && swept.count < kMaxSweptFolders) {
    swept.folders[slot] = key;
    ++swept.count;
  }
}

// Whether a temporary file's name in the swept folder belongs to a DIR
// listing file of this run there: the one being replaced now, or another
// that the run writes. An entry that is itself a DIR listing file's name is
// never a leftover.
bool isOwnLeftover(const char* writtenName, const struct stat& folder, const char* entry) {
  std::size_t nameLength = 0;
  if (!isTemporaryName(entry, nameLength)) return false;
  const char* name = entry + 1;
  const bool beingReplaced =
      std::strlen(writtenName) == nameLength && std::memcmp(writtenName, name, nameLength) == 0;
  if (!beingReplaced && !isBoardOutput(folder, name, nameLength)) return false;
  return !isBoardOutput(folder, entry, std::strlen(entry));
}

}  // namespace

void resetLeftoverSweep() {
  // The table is used as it fills: only a table that holds folders is cleared.
  if (swept.count != 0) std::memset(swept.folders, 0, sizeof swept.folders);
  swept.count = 0;
}

int removeIfStill(int folder, const char* name, const struct stat& expected) {
  struct stat there;
  const int statError = hostStatAt(folder, name, there, false);
  if (statError == ENOENT) return 0;
  if (statError != 0) return statError;
  if (!sameFile(there, expected)) return 0;
  const int error = hostUnlink(folder, name);
  if (error == 0) folderIndexRemoved(folder, name);
  return error == ENOENT ? 0 : error;
}

void sweepLeftovers(int folder, const struct stat& folderInfo, const char* writtenName,
                    const HostName& host, LeftoverHandling handling) {
  const std::uint64_t key = sweptKey(folderInfo);
  if (alreadySwept(key)) return;
  // The entry's folder is open for reading already (every step acts in
  // it, by name), and nothing else reads its entries: they are read
  // through it, at no open of their own.
  unsigned filledReads = 0;
  bool holdsOtherOutput = false;
  bool leftoverSeen = false;
  hostStartFolderRead(folder);
  FolderEntry entry;
  int readError = 0;
  while (hostNextFolderEntry(entry, readError)) {
    filledReads = entry.read;
    if (filledReads == 1 && !holdsOtherOutput && std::strcmp(entry.name, writtenName) != 0 &&
        isBoardOutput(folderInfo, entry.name, entry.nameLength)) {
      holdsOtherOutput = true;
    }
    if (!isOwnLeftover(writtenName, folderInfo, entry.name)) continue;
    leftoverSeen = true;
    if (handling == LeftoverHandling::kReport) {
      warnOfLeftoverTemporary(folder, host, entry.name);
    } else {
      removeIfStale(folder, entry.name);
    }
  }
  // A folder with a leftover is kept too, so that a leftover that stays (a
  // live run holds it, or a check only names it) is not looked at again.
  if (filledReads > 1 || holdsOtherOutput || leftoverSeen) noteSwept(key);
}

}  // namespace textfile
