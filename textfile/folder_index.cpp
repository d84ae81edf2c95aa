// The folder index: a folder's entries read once and kept by their names
// ignoring letter case.
#include "textfile/folder_index.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "textfile/ascii_case.h"
#include "textfile/host.h"
#include "textfile/temporary_name.h"

namespace textfile {
namespace {

constexpr std::size_t kIndexedFolders = 4;
constexpr std::uint32_t kMaxNames = 65536;          // entries of one folder
constexpr std::uint32_t kArenaBytes = 1u << 20;     // their names, with a record head each
constexpr std::uint32_t kMaxSlots = 2 * kMaxNames;  // the table is at most half full
constexpr std::uint32_t kMinSlots = 256;
static_assert((kMaxSlots & (kMaxSlots - 1)) == 0 && (kMinSlots & (kMinSlots - 1)) == 0);
static_assert(NAME_MAX <= 255, "a name's length is kept in one byte");

// The run's temporary files (temporary_name.h; the replacement makes them)
// come and go with every file replaced, so they are left out of the index,
// and a name that could equal one ignoring case is matched by a read of the
// folder.

// A record of the name arena: the name's length, whether the entry is
// there (a removed entry keeps its record until the table grows), then the
// name's bytes.
constexpr std::uint32_t kRecordHead = 2;

// What tells that a folder has changed.
struct FolderStamp {
  dev_t device;
  ino_t inode;
  struct timespec modified;
  struct timespec changed;
  off_t size;
};

struct FolderIndex {
  bool inUse;      // holds the entries of the folder of stamp
  bool overBound;  // the folder holds more than fits: look-ups read it whole
  // The stamp was taken well after the folder's last change, so any change
  // since moves it. Otherwise a change made in the same tick of the file
  // system's clock as the stamp may hide behind it: the index's answers are
  // then checked on the disk.
  bool settled;
  FolderStamp stamp;
  std::uint64_t lastUse;
  std::uint32_t slotCount;  // the part of slots in use, a power of two
  std::uint32_t names;      // records in the table, removed ones too
  std::uint32_t arenaUsed;
  std::uint32_t slots[kMaxSlots];  // a record's arena offset + 1; 0 is a free slot
  unsigned char arena[kArenaBytes];
};

// Zero-filled at the start, and touched only as far as the folders need:
// a table is cleared up to the size in use, never whole.
FolderIndex indexes[kIndexedFolders];
std::uint64_t useClock = 0;

alignas(8) char entryBuffer[32 * 1024];

// FNV-1a of the name in lower case, so that names equal ignoring case meet
// in one run of the table.
std::uint32_t hashOf(const char* name, std::size_t length) {
  std::uint32_t hash = 2166136261u;
  for (std::size_t i = 0; i < length; ++i) {
    hash ^= static_cast<unsigned char>(asciiLower(name[i]));
    hash *= 16777619u;
  }
  return hash;
}

bool isDotOrDotDot(const char* name, std::size_t length) {
  return name[0] == '.' && (length == 1 || (length == 2 && name[1] == '.'));
}

FolderStamp stampOf(const struct stat& info) {
  return FolderStamp{info.st_dev, info.st_ino, info.st_mtim, info.st_ctim, info.st_size};
}

bool sameStamp(const FolderStamp& a, const FolderStamp& b) {
  return a.device == b.device && a.inode == b.inode && a.modified.tv_sec == b.modified.tv_sec &&
         a.modified.tv_nsec == b.modified.tv_nsec && a.changed.tv_sec == b.changed.tv_sec &&
         a.changed.tv_nsec == b.changed.tv_nsec && a.size == b.size;
}

// How much older than the clock a stamp must be to be settled. A file
// system stamps a change with the kernel's clock of its last tick (at most
// 10 ms behind) and may round it down to its own granularity: whole seconds
// where it keeps no more, two where the times are even seconds (FAT), which
// is what a stamp without nanoseconds may be. A second, more than any tick,
// also leaves room for a file server whose clock runs a little ahead.
constexpr long kNanosecondsPerSecond = 1000000000L;

bool settledAt(const FolderStamp& stamp, const struct timespec& clock) {
  const struct timespec& newest = (stamp.changed.tv_sec > stamp.modified.tv_sec ||
                                   (stamp.changed.tv_sec == stamp.modified.tv_sec &&
                                    stamp.changed.tv_nsec > stamp.modified.tv_nsec))
                                      ? stamp.changed
                                      : stamp.modified;
  const bool wholeSeconds = stamp.modified.tv_nsec == 0 && stamp.changed.tv_nsec == 0;
  const time_t margin = wholeSeconds ? 2 : 1;
  return newest.tv_sec + margin < clock.tv_sec ||
         (newest.tv_sec + margin == clock.tv_sec && newest.tv_nsec <= clock.tv_nsec);
}

FolderIndex* indexOf(const struct stat& folder) {
  for (FolderIndex& index : indexes) {
    if (index.inUse && index.stamp.device == folder.st_dev && index.stamp.inode == folder.st_ino) {
      return &index;
    }
  }
  return nullptr;
}

FolderIndex& leastRecentlyUsed() {
  FolderIndex* oldest = &indexes[0];
  for (FolderIndex& index : indexes) {
    if (!index.inUse) return index;
    if (index.lastUse < oldest->lastUse) oldest = &index;
  }
  return *oldest;
}

const char* recordName(const FolderIndex& index, std::uint32_t at) {
  return reinterpret_cast<const char*>(index.arena + at + kRecordHead);
}

void place(FolderIndex& index, std::uint32_t at) {
  const std::uint32_t mask = index.slotCount - 1;
  std::uint32_t slot = hashOf(recordName(index, at), index.arena[at]) & mask;
  while (index.slots[slot] != 0) slot = (slot + 1) & mask;
  index.slots[slot] = at + 1;
  ++index.names;
}

// Doubles the table and places every record of an entry still there again,
// moving the records down over those of removed entries.
void grow(FolderIndex& index) {
  index.slotCount *= 2;
  std::memset(index.slots, 0, index.slotCount * sizeof index.slots[0]);
  index.names = 0;
  std::uint32_t to = 0;
  for (std::uint32_t from = 0; from < index.arenaUsed;) {
    const std::uint32_t size = kRecordHead + index.arena[from];
    if (index.arena[from + 1] != 0) {
      if (to != from) std::memmove(index.arena + to, index.arena + from, size);
      place(index, to);
      to += size;
    }
    from += size;
  }
  index.arenaUsed = to;
}

void addRecord(FolderIndex& index, const char* name, std::size_t length) {
  if (index.overBound) return;
  if ((index.names + 1) * 2 > index.slotCount) {
    if (index.slotCount == kMaxSlots) {
      index.overBound = true;
      return;
    }
    grow(index);
  }
  const std::uint32_t size = kRecordHead + static_cast<std::uint32_t>(length);
  if (index.arenaUsed + size > kArenaBytes) {
    index.overBound = true;
    return;
  }
  unsigned char* record = index.arena + index.arenaUsed;
  record[0] = static_cast<unsigned char>(length);
  record[1] = 1;
  std::memcpy(record + kRecordHead, name, length);
  place(index, index.arenaUsed);
  index.arenaUsed += size;
}

// The record of exactly this spelling, there or removed, or -1.
long findExact(const FolderIndex& index, const char* name, std::size_t length) {
  const std::uint32_t mask = index.slotCount - 1;
  for (std::uint32_t slot = hashOf(name, length) & mask; index.slots[slot] != 0;
       slot = (slot + 1) & mask) {
    const std::uint32_t at = index.slots[slot] - 1;
    if (index.arena[at] == length && std::memcmp(recordName(index, at), name, length) == 0) {
      return at;
    }
  }
  return -1;
}

void noteMatch(const char* candidate, std::size_t length, bool& found, EntryName& match) {
  if (!found || std::memcmp(candidate, match, length) < 0) {
    std::memcpy(match, candidate, length);
    match[length] = '\0';
    found = true;
  }
}

void findInIndex(const FolderIndex& index, const char* name, std::size_t length, bool& found,
                 EntryName& match) {
  const std::uint32_t mask = index.slotCount - 1;
  for (std::uint32_t slot = hashOf(name, length) & mask; index.slots[slot] != 0;
       slot = (slot + 1) & mask) {
    const std::uint32_t at = index.slots[slot] - 1;
    if (index.arena[at] != length || index.arena[at + 1] == 0) continue;
    const char* candidate = recordName(index, at);
    if (equalIgnoringCase(candidate, name, length)) noteMatch(candidate, length, found, match);
  }
}

void reset(FolderIndex& index) {
  index.inUse = false;
  index.overBound = false;
  index.settled = false;
  index.slotCount = kMinSlots;
  index.names = 0;
  index.arenaUsed = 0;
  std::memset(index.slots, 0, kMinSlots * sizeof index.slots[0]);
}

int openFolder(const char* folder, int& fd) {
  return hostOpen(kCurrentFolder, folder[0] ? folder : ".", kReadFolder, 0, fd);
}

// Reads the open folder fd to its end, putting every entry into the index
// into where there is one, and finds the entry equal to name ignoring case
// on the way. Answers 0 or the errno of the failed read.
int readFolder(int fd, FolderIndex* into, const char* name, std::size_t length, bool& found,
               EntryName& match) {
  for (;;) {
    std::size_t got = 0;
    if (int error = hostReadFolder(fd, entryBuffer, sizeof entryBuffer, got)) {
      found = false;
      return error;
    }
    if (got == 0) return 0;
    for (std::size_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const HostFolderEntry*>(entryBuffer + at);
      at += entry->recordLength;
      const std::size_t entryLength = std::strlen(entry->name);
      if (into != nullptr && !isDotOrDotDot(entry->name, entryLength) &&
          !mayBeTemporaryName(entry->name, entryLength)) {
        addRecord(*into, entry->name, entryLength);
      }
      if (entryLength == length && equalIgnoringCase(entry->name, name, length)) {
        noteMatch(entry->name, length, found, match);
      }
    }
  }
}

// Reads the folder into index (taking its place) and answers the look-up.
int build(FolderIndex& index, const char* folder, const char* name, std::size_t length, bool& found,
          EntryName& match) {
  reset(index);
  int fd = -1;
  if (int error = openFolder(folder, fd)) {
    return (error == ENOENT || error == ENOTDIR) ? 0 : error;
  }
  // The stamp is taken before the read, so that a change made while the
  // folder is read shows at the next look-up. The clock is read before the
  // stamp: a change after the stamp is stamped no earlier than a tick before
  // that clock, so a stamp settled against it cannot hide one. (The clock
  // after the read would be later by as long as the read took, and could
  // call settled a stamp of a change made just before the read began.)
  struct timespec clock;
  const bool clockKnown = hostClockNow(clock) == 0;
  struct stat info;
  const bool stamped = hostStat(fd, info) == 0;
  const int error = readFolder(fd, stamped ? &index : nullptr, name, length, found, match);
  hostClose(fd);
  if (error == 0 && stamped) {
    index.stamp = stampOf(info);
    index.settled = clockKnown && settledAt(index.stamp, clock);
    index.inUse = true;
    index.lastUse = ++useClock;
  }
  return error;
}

// The spellings of a name that equal it ignoring ASCII case: two for each
// letter. Checking each on the disk answers a look-up as a read of the
// folder would, and costs less where the folder is large and the name has
// few letters: a stat of one spelling costs about as much as reading 16
// entries, and a read of the folder about 64 entries more than its own.
constexpr std::uint32_t kMaxSpellings = 1024;

std::uint32_t spellingsOf(const char* name, std::size_t length) {
  std::uint32_t spellings = 1;
  for (std::size_t i = 0; i < length; ++i) {
    const char lower = asciiLower(name[i]);
    if (lower >= 'a' && lower <= 'z') {
      if (spellings > kMaxSpellings / 2) return kMaxSpellings + 1;
      spellings *= 2;
    }
  }
  return spellings;
}

bool spellingsCheaper(const FolderIndex& index, std::uint32_t spellings) {
  return spellings <= kMaxSpellings &&
         static_cast<std::uint64_t>(spellings) * 16 <= std::uint64_t{index.names} + 64;
}

// A spelling's host path: the folder, then the name. Each is stat'ed by its
// path, which costs less than opening the folder for them.
char spellingPath[PATH_MAX];

// Looks for every spelling of name in folder, each with an lstat, and finds
// the first in byte order that is there. Answers 0 or the errno of a folder
// that could not be looked into; a folder that does not exist holds none.
int findSpellings(const char* folder, const char* name, std::size_t length, std::uint32_t spellings,
                  bool& found, EntryName& match) {
  std::size_t at = std::strlen(folder);
  std::memcpy(spellingPath, folder, at + 1);  // the caller saw that the path fits
  if (at > 0) spellingPath[at++] = '/';
  char* spelling = spellingPath + at;
  spelling[length] = '\0';
  for (std::uint32_t choice = 0; choice < spellings; ++choice) {
    // Bit k of choice says whether the kth letter is in upper case.
    std::uint32_t bit = 1;
    for (std::size_t i = 0; i < length; ++i) {
      const char lower = asciiLower(name[i]);
      if (lower >= 'a' && lower <= 'z') {
        spelling[i] = (choice & bit) != 0 ? asciiUpper(lower) : lower;
        bit <<= 1;
      } else {
        spelling[i] = name[i];
      }
    }
    struct stat entry;
    const int error = hostStatAt(kCurrentFolder, spellingPath, entry, false);
    if (error == 0) {
      noteMatch(spelling, length, found, match);
    } else if (error != ENOENT && error != ENOTDIR) {
      found = false;
      return error;
    }
  }
  return 0;
}

// The index of the open folder folderFd (nullptr where none is kept), with
// info set to what fstat says of it now. Answers false where the folder
// could not be looked at: any index may be its, and none can be kept in step.
bool indexOfOpenFolder(int folderFd, struct stat& info, FolderIndex*& index) {
  index = nullptr;
  bool any = false;
  for (const FolderIndex& kept : indexes) any = any || kept.inUse;
  if (!any) return true;
  if (hostStat(folderFd, info) != 0) return false;
  index = indexOf(info);
  return true;
}

bool indexable(const char* name, std::size_t length) {
  return length > 0 && length <= NAME_MAX && !isDotOrDotDot(name, length) &&
         !mayBeTemporaryName(name, length);
}

}  // namespace

int folderScanFind(const char* folder, const char* name, std::size_t length, bool& found,
                   EntryName& match) {
  found = false;
  if (length == 0 || length > NAME_MAX) return 0;
  int fd = -1;
  if (int error = openFolder(folder, fd)) {
    return (error == ENOENT || error == ENOTDIR) ? 0 : error;
  }
  const int error = readFolder(fd, nullptr, name, length, found, match);
  hostClose(fd);
  return error;
}

int folderIndexFind(const char* folder, const struct stat* folderInfo, const char* name,
                    std::size_t length, bool& found, EntryName& match) {
  found = false;
  if (length == 0 || length > NAME_MAX) return 0;
  if (mayBeTemporaryName(name, length)) return folderScanFind(folder, name, length, found, match);
  struct stat info;
  if (folderInfo == nullptr) {
    // A folder that cannot be looked at is opened all the same, so that
    // the open tells what is wrong.
    if (hostStatAt(kCurrentFolder, folder[0] ? folder : ".", info, true) != 0) {
      return folderScanFind(folder, name, length, found, match);
    }
    folderInfo = &info;
  }
  FolderIndex* index = indexOf(*folderInfo);
  if (index != nullptr && sameStamp(index->stamp, stampOf(*folderInfo))) {
    index->lastUse = ++useClock;
    if (index->overBound) return folderScanFind(folder, name, length, found, match);
    if (index->settled) {
      findInIndex(*index, name, length, found, match);
      return 0;
    }
    // The stamp may hide a change made in its own tick: the name's
    // spellings are looked for on the disk, or the folder is read again
    // (which settles the index once the stamp has aged).
    const std::uint32_t spellings = spellingsOf(name, length);
    if (spellingsCheaper(*index, spellings) && std::strlen(folder) + length + 2 <= PATH_MAX) {
      return findSpellings(folder, name, length, spellings, found, match);
    }
  }
  return build(index != nullptr ? *index : leastRecentlyUsed(), folder, name, length, found, match);
}

void folderIndexForget() {
  for (FolderIndex& index : indexes) index.inUse = false;
}

// A change of the run's own is put into the index, which then takes the
// folder's new stamp. That stamp is never settled: another process may have
// changed the folder between the change and the stamp, or after it in the
// same tick, and the stamp would not show it. Where the folder cannot be
// looked at, no index can be kept in step, and all are dropped.
void folderIndexAdded(int folderFd, const char* name) {
  struct stat info;
  FolderIndex* index = nullptr;
  if (!indexOfOpenFolder(folderFd, info, index)) {
    folderIndexForget();
    return;
  }
  if (index == nullptr) return;
  const std::size_t length = std::strlen(name);
  if (!index->overBound && indexable(name, length)) {
    const long at = findExact(*index, name, length);
    if (at >= 0) {
      index->arena[at + 1] = 1;
    } else {
      addRecord(*index, name, length);
    }
  }
  index->stamp = stampOf(info);
  index->settled = false;
}

void folderIndexRemoved(int folderFd, const char* name) {
  struct stat info;
  FolderIndex* index = nullptr;
  if (!indexOfOpenFolder(folderFd, info, index)) {
    folderIndexForget();
    return;
  }
  if (index == nullptr) return;
  const std::size_t length = std::strlen(name);
  if (!index->overBound && indexable(name, length)) {
    // Only an entry that is gone indeed leaves the index: a removal that
    // failed, or was not tried, leaves it there; where that cannot be told,
    // the index goes.
    struct stat entry;
    const int error = hostStatAt(folderFd, name, entry, false);
    if (error != 0 && error != ENOENT) {
      index->inUse = false;
      return;
    }
    const long at = findExact(*index, name, length);
    if (at >= 0 && error == ENOENT) index->arena[at + 1] = 0;
  }
  index->stamp = stampOf(info);
  index->settled = false;
}

}  // namespace textfile
