// The folder index: a folder's entries read once and kept by hashes of
// their names ignoring letter case, with the case of their letters.
#include "textfile/folder_index.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "textfile/ascii_case.h"
#include "textfile/hash.h"
#include "textfile/host.h"
#include "textfile/status.h"
#include "textfile/temporary_name.h"

namespace textfile {
namespace {

constexpr std::size_t kIndexedFolders = 4;
// A folder's table: 4 bytes a slot, at most 2 MiB. It takes entries up to
// four fifths of its slots, so at most 419,430 entries a folder; it starts
// small and doubles as the folder needs, touched only that far. A slot never
// moves: a table that fills is built again by a read of the folder, so where
// an entry lies comes from bits of the hash that its slot does not keep.
constexpr std::uint32_t kMaxSlots = 1u << 19;
constexpr std::uint32_t kMinSlots = 256;
static_assert((kMaxSlots & (kMaxSlots - 1)) == 0 && (kMinSlots & (kMinSlots - 1)) == 0);

// A slot holds, for one entry, 20 bits of the hash of its name in lower case
// (never 0, so that 0 is a free slot) and 12 bits of its spelling: whether
// each of its first 11 ASCII letters is in upper case, and whether it has
// more letters than that. A name equal to the entry ignoring case has the
// same letters at the same places, so from the name looked up and those
// bits comes the entry's spelling, which is then looked at on the disk: a
// hash shared by chance, or an entry removed since, is met there. A DOS 8.3
// name has at most 11 letters; for a longer one the spelling is looked for
// on the disk, as without an index.
constexpr std::uint32_t kSpellingBits = 12;
constexpr std::uint32_t kKeptLetters = 11;
constexpr std::uint32_t kMoreLetters = 1u << kKeptLetters;
constexpr std::uint32_t kSpellingMask = (1u << kSpellingBits) - 1;
constexpr std::uint32_t kHashBits = 32 - kSpellingBits;

// The run's temporary files (temporary_name.h; the replacement makes them)
// come and go with every file replaced, so they are left out of the index,
// and a name that could equal one ignoring case is matched by a read of the
// folder.

// A folder's index, with the stamp (host.h) that tells whether the folder
// has changed since it was read.
struct FolderIndex {
  bool inUse;      // holds the entries of the folder of stamp
  bool overBound;  // the folder holds more than fits: look-ups read it whole
  // The run's own change found the table full: the folder is read again,
  // into a table twice the size, at the next look-up.
  bool outgrown;
  // The stamp was taken well after the folder's last change, so any change
  // since moves it. Otherwise a change made in the same tick of the file
  // system's clock as the stamp may hide behind it: the index's answers are
  // then checked on the disk.
  bool settled;
  FileStamp stamp;
  std::uint64_t lastUse;
  std::uint32_t slotCount;  // the part of slots in use, a power of two
  // Slots taken. An entry the run removes keeps its slot (the look at the
  // disk that every match gets does not find it), so this may count a few
  // entries that are gone.
  std::uint32_t names;
  std::uint32_t slots[kMaxSlots];
};

// The index's state, one object for the process. Zero-filled at the start,
// and touched only as far as the folders need: a table is cleared up to the
// size in use, never whole.
struct FolderIndexState {
  FolderIndex indexes[kIndexedFolders];
  std::uint64_t useClock;  // counts look-ups, for the least recently used index
  // A spelling's host path: the folder, then the name. Each is stat'ed by
  // its path, which costs less than opening the folder for them.
  char spellingPath[PATH_MAX];
};

FolderIndexState indexState;

// The hash of the name in lower case (hash.h), so that names equal ignoring
// case meet in one run of the table. Its low half chooses where the run
// starts, its top 20 bits are kept in the slot: two names are taken for one
// only where both agree.
std::uint64_t hashOf(const char* name, std::size_t length) {
  std::uint64_t hash = kHashStart;
  for (std::size_t i = 0; i < length; ++i) {
    hash = hashByte(hash, static_cast<unsigned char>(asciiLower(name[i])));
  }
  return hashFinish(hash);
}

// The part of a hash a slot keeps, shifted down: never 0.
std::uint32_t hashPartOf(std::uint64_t hash) {
  const auto part = static_cast<std::uint32_t>(hash >> (64 - kHashBits));
  return part != 0 ? part : 1;
}

// The first slot of the run where a hash's entries lie.
std::uint32_t homeOf(std::uint64_t hash, std::uint32_t slotCount) {
  return static_cast<std::uint32_t>(((hash & 0xffffffffu) * slotCount) >> 32);
}

std::uint32_t spellingOf(const char* name, std::size_t length) {
  std::uint32_t bits = 0;
  std::uint32_t letter = 0;
  for (std::size_t i = 0; i < length; ++i) {
    if (!isAsciiLetter(name[i])) continue;
    if (letter == kKeptLetters) return bits | kMoreLetters;
    if (name[i] >= 'A' && name[i] <= 'Z') bits |= 1u << letter;
    ++letter;
  }
  return bits;
}

// Writes name in the spelling of bits (from spellingOf) at into.
void spell(const char* name, std::size_t length, std::uint32_t bits, char* into) {
  std::uint32_t letter = 0;
  for (std::size_t i = 0; i < length; ++i) {
    const char lower = asciiLower(name[i]);
    if (lower >= 'a' && lower <= 'z') {
      into[i] = (bits & (1u << letter)) != 0 ? asciiUpper(lower) : lower;
      ++letter;
    } else {
      into[i] = name[i];
    }
  }
  into[length] = '\0';
}

bool isDotOrDotDot(const char* name, std::size_t length) {
  return name[0] == '.' && (length == 1 || (length == 2 && name[1] == '.'));
}

// How much older than the clock a stamp must be to be settled. A file
// system stamps a change with the kernel's clock of its last tick (at most
// 10 ms behind) and may round it down to its own granularity: whole seconds
// where it keeps no more, two where the times are even seconds (FAT), which
// is what a stamp without nanoseconds may be. A second, more than any tick,
// also leaves room for a file server whose clock runs a little ahead.
bool settledAt(const FileStamp& stamp, const struct timespec& clock) {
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
  for (FolderIndex& index : indexState.indexes) {
    if (index.inUse && index.stamp.device == folder.st_dev && index.stamp.inode == folder.st_ino) {
      return &index;
    }
  }
  return nullptr;
}

FolderIndex& leastRecentlyUsed() {
  FolderIndex* oldest = &indexState.indexes[0];
  for (FolderIndex& index : indexState.indexes) {
    if (!index.inUse) return index;
    if (index.lastUse < oldest->lastUse) oldest = &index;
  }
  return *oldest;
}

// Puts the entry name into the table, where its slot is not there already.
// Answers false where the table is full.
bool addEntry(FolderIndex& index, const char* name, std::size_t length) {
  const std::uint64_t hash = hashOf(name, length);
  const std::uint32_t value = (hashPartOf(hash) << kSpellingBits) | spellingOf(name, length);
  const std::uint32_t mask = index.slotCount - 1;
  std::uint32_t slot = homeOf(hash, index.slotCount);
  for (; index.slots[slot] != 0; slot = (slot + 1) & mask) {
    if (index.slots[slot] == value) return true;
  }
  if ((index.names + 1) * std::uint64_t{5} > index.slotCount * std::uint64_t{4}) return false;
  index.slots[slot] = value;
  ++index.names;
  return true;
}

void noteMatch(const char* candidate, std::size_t length, bool& found, EntryName& match) {
  if (!found || std::memcmp(candidate, match, length) < 0) {
    std::memcpy(match, candidate, length);
    match[length] = '\0';
    found = true;
  }
}

// Puts folder and its separator into spellingPath, and answers where a name
// goes behind them, or nullptr where a name of length does not fit.
char* spellingPlace(const char* folder, std::size_t length) {
  std::size_t at = std::strlen(folder);
  if (at + length + 2 > PATH_MAX) return nullptr;
  std::memcpy(indexState.spellingPath, folder, at + 1);
  if (at > 0) indexState.spellingPath[at++] = '/';
  return indexState.spellingPath + at;
}

// Whether the spelling now in spellingPath is an entry there: 0 and there
// set, or the errno of a stat that failed for another reason than that.
int spellingThere(bool& there) {
  struct stat entry;
  const int error = hostStatAt(kCurrentFolder, indexState.spellingPath, entry, false);
  there = error == 0;
  return isMissing(error) ? 0 : error;
}

// How a look-up in a settled index ended.
enum class IndexAnswer { kAnswered, kFailed, kSpellingNotKept };

// Answers from the table, each spelling it gives looked at on the disk
// (spellingPath must have room for the name, see spellingPlace). error is
// set where kFailed.
IndexAnswer findInIndex(const FolderIndex& index, char* spelling, const char* name,
                        std::size_t length, bool& found, EntryName& match, int& error) {
  const std::uint64_t hash = hashOf(name, length);
  const std::uint32_t hashPart = hashPartOf(hash);
  const std::uint32_t mask = index.slotCount - 1;
  for (std::uint32_t slot = homeOf(hash, index.slotCount); index.slots[slot] != 0;
       slot = (slot + 1) & mask) {
    const std::uint32_t value = index.slots[slot];
    if ((value >> kSpellingBits) != hashPart) continue;
    const std::uint32_t bits = value & kSpellingMask;
    if ((bits & kMoreLetters) != 0) return IndexAnswer::kSpellingNotKept;
    spell(name, length, bits, spelling);
    if (std::memcmp(spelling, name, length) == 0) continue;  // the caller's own look
    bool there = false;
    error = spellingThere(there);
    if (error != 0) {
      found = false;
      return IndexAnswer::kFailed;
    }
    if (there) noteMatch(spelling, length, found, match);
  }
  return IndexAnswer::kAnswered;
}

void reset(FolderIndex& index, std::uint32_t slotCount) {
  index.inUse = false;
  index.overBound = false;
  index.outgrown = false;
  index.settled = false;
  index.slotCount = slotCount;
  index.names = 0;
  std::memset(index.slots, 0, slotCount * sizeof index.slots[0]);
}

int openFolder(const char* folder, int& fd) {
  return hostOpen(kCurrentFolder, folder[0] ? folder : ".", kReadFolder, 0, fd);
}

// Reads the open folder fd to its end, putting every entry into the index
// into where there is one, and finds the entry equal to name ignoring case
// on the way. Where into's table fills before the end and could be larger,
// outgrown is set and the read goes on without it, only counting: entries
// tells how many the folder holds for a table. Answers 0 or the errno of
// the failed read.
int readFolder(int fd, FolderIndex* into, const char* name, std::size_t length, bool& found,
               EntryName& match, bool& outgrown, std::uint64_t& entries) {
  outgrown = false;
  entries = 0;
  hostStartFolderRead(fd);
  FolderEntry entry;
  int error = 0;
  while (hostNextFolderEntry(entry, error)) {
    const std::size_t entryLength = entry.nameLength;
    if (into != nullptr && !isDotOrDotDot(entry.name, entryLength) &&
        !mayBeTemporaryName(entry.name, entryLength)) {
      ++entries;
      if (!outgrown && !into->overBound && !addEntry(*into, entry.name, entryLength)) {
        if (into->slotCount < kMaxSlots) {
          outgrown = true;
        } else {
          into->overBound = true;
        }
      }
    }
    if (entryLength == length && equalIgnoringCase(entry.name, name, length)) {
      noteMatch(entry.name, length, found, match);
    }
  }
  if (error != 0) found = false;
  return error;
}

// How many entries a folder not read yet holds at least, from its size:
// most file systems give a folder's size in bytes of its entries, more than
// 32 for few of them (ext4 takes 16 to 24 for a short name, tmpfs 20), and
// ext4 gives a folder of a few entries a whole block. A guess too low only
// has the folder read where its spellings would have cost less; a folder of
// one block is read, which costs a single call.
std::uint64_t entriesAtLeast(const struct stat& folder) {
  constexpr off_t kBlock = 4096;
  return folder.st_size > kBlock ? static_cast<std::uint64_t>(folder.st_size - kBlock) / 32 : 0;
}

// The table that holds entries within its four fifths: at least
// slotCount slots, at most kMaxSlots.
std::uint32_t slotsFor(std::uint64_t entries, std::uint32_t slotCount) {
  while (slotCount < kMaxSlots && entries * 5 > std::uint64_t{slotCount} * 4) slotCount *= 2;
  return slotCount;
}

// Reads the folder into index (taking its place), its table of slotCount
// slots at first or as many as the folder's size calls for, and answers the
// look-up. A folder that does not fit is read once more, into a table sized
// by the count of the first read.
int build(FolderIndex& index, std::uint32_t slotCount, const char* folder, const char* name,
          std::size_t length, bool& found, EntryName& match) {
  for (;;) {
    reset(index, slotCount);
    found = false;
    int fd = -1;
    if (int error = openFolder(folder, fd)) {
      return isMissing(error) ? 0 : error;
    }
    // The stamp is taken before the read, so that a change made while the
    // folder is read shows at the next look-up. The clock is read before
    // the stamp: a change after the stamp is stamped no earlier than a tick
    // before that clock, so a stamp settled against it cannot hide one.
    // (The clock after the read would be later by as long as the read took,
    // and could call settled a stamp of a change made just before the read
    // began.)
    struct timespec clock;
    const bool clockKnown = hostClockNow(clock) == 0;
    struct stat info;
    const bool stamped = hostStat(fd, info) == 0;
    if (stamped) {
      const std::uint32_t sized = slotsFor(entriesAtLeast(info), slotCount);
      if (sized != slotCount) reset(index, slotCount = sized);
    }
    bool outgrown = false;
    std::uint64_t entries = 0;
    const int error =
        readFolder(fd, stamped ? &index : nullptr, name, length, found, match, outgrown, entries);
    hostClose(fd);
    if (outgrown && error == 0) {
      slotCount = slotsFor(entries, slotCount * 2);
      continue;
    }
    if (error == 0 && stamped) {
      index.stamp = stampOf(info);
      index.settled = clockKnown && settledAt(index.stamp, clock);
      index.inUse = true;
      index.lastUse = ++indexState.useClock;
    }
    return error;
  }
}

// The spellings of a name that equal it ignoring ASCII case: two for each
// letter. Checking each on the disk answers a look-up as a read of the
// folder would, and costs less where the folder is large and the name has
// few letters: a stat of one spelling costs about as much as reading 16
// entries, and a read of the folder about 64 entries more than its own.
// The bound lets through every DOS 8.3 name, of 11 letters at most.
constexpr std::uint32_t kMaxSpellings = 2048;

std::uint32_t spellingsOf(const char* name, std::size_t length) {
  std::uint32_t spellings = 1;
  for (std::size_t i = 0; i < length; ++i) {
    if (isAsciiLetter(name[i])) {
      if (spellings > kMaxSpellings / 2) return kMaxSpellings + 1;
      spellings *= 2;
    }
  }
  return spellings;
}

bool spellingsCheaper(std::uint64_t entries, std::uint32_t spellings) {
  return spellings <= kMaxSpellings && static_cast<std::uint64_t>(spellings) * 16 <= entries + 64;
}

// Whether an index read now could answer alone: the folder's stamp is
// already settled against the clock.
bool settledNow(const struct stat& folder) {
  struct timespec clock;
  return hostClockNow(clock) == 0 && settledAt(stampOf(folder), clock);
}

// Looks for every spelling of name at spelling (behind the folder in
// spellingPath), each with an lstat, and finds the first in byte order that
// is there. Answers 0 or the errno of a folder that could not be looked
// into; a folder that does not exist holds none.
int findSpellings(char* spelling, const char* name, std::size_t length, std::uint32_t spellings,
                  bool& found, EntryName& match) {
  for (std::uint32_t choice = 0; choice < spellings; ++choice) {
    // Bit k of choice says whether the kth letter is in upper case.
    spell(name, length, choice, spelling);
    if (std::memcmp(spelling, name, length) == 0) continue;  // the caller's own look
    bool there = false;
    if (int error = spellingThere(there)) {
      found = false;
      return error;
    }
    if (there) noteMatch(spelling, length, found, match);
  }
  return 0;
}

// The index of the open folder folderFd (nullptr where none is kept), with
// info set to what fstat says of it now. Answers false where the folder
// could not be looked at: any index may be its, and none can be kept in step.
bool indexOfOpenFolder(int folderFd, struct stat& info, FolderIndex*& index) {
  index = nullptr;
  bool any = false;
  for (const FolderIndex& kept : indexState.indexes) any = any || kept.inUse;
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
    return isMissing(error) ? 0 : error;
  }
  bool outgrown = false;
  std::uint64_t entries = 0;
  const int error = readFolder(fd, nullptr, name, length, found, match, outgrown, entries);
  hostClose(fd);
  return error;
}

int folderIndexFind(const char* folder, const struct stat* folderInfo, const char* name,
                    std::size_t length, bool& found, EntryName& match) {
  found = false;
  if (length == 0 || length > NAME_MAX) return 0;
  if (mayBeTemporaryName(name, length)) return folderScanFind(folder, name, length, found, match);
  char* spelling = spellingPlace(folder, length);
  if (spelling == nullptr) return folderScanFind(folder, name, length, found, match);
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
  if (index != nullptr && !index->outgrown && sameStamp(index->stamp, stampOf(*folderInfo))) {
    index->lastUse = ++indexState.useClock;
    if (index->overBound) return folderScanFind(folder, name, length, found, match);
    const std::uint32_t spellings = spellingsOf(name, length);
    if (index->settled) {
      int error = 0;
      switch (findInIndex(*index, spelling, name, length, found, match, error)) {
        case IndexAnswer::kAnswered:
          return 0;
        case IndexAnswer::kFailed:
          return error;
        case IndexAnswer::kSpellingNotKept:
          found = false;
          if (spellingsCheaper(index->names, spellings)) {
            return findSpellings(spelling, name, length, spellings, found, match);
          }
          return folderScanFind(folder, name, length, found, match);
      }
    }
    // The stamp may hide a change made in its own tick: the name's
    // spellings are looked for on the disk, or the folder is read again
    // (which settles the index once the stamp has aged).
    if (spellingsCheaper(index->names, spellings)) {
      return findSpellings(spelling, name, length, spellings, found, match);
    }
  } else if (!settledNow(*folderInfo)) {
    // The folder changed a moment ago (a run's first look-up there often
    // follows a sweep or copy of its files, and each later one the run's
    // own change): an index read now could not answer alone either, so
    // where the name's spellings are few against the folder's size they are
    // looked for on the disk, and the folder is read only once its stamp
    // has settled.
    const std::uint64_t entries = index != nullptr ? index->names : entriesAtLeast(*folderInfo);
    const std::uint32_t spellings = spellingsOf(name, length);
    if (spellingsCheaper(entries, spellings)) {
      return findSpellings(spelling, name, length, spellings, found, match);
    }
  }
  // The folder read again keeps its table's size, or doubles it where the
  // run's own change found it full.
  std::uint32_t slotCount = kMinSlots;
  if (index != nullptr) {
    slotCount = index->outgrown ? index->slotCount * 2 : index->slotCount;
  }
  return build(index != nullptr ? *index : leastRecentlyUsed(), slotCount, folder, name, length,
               found, match);
}

void folderIndexForget() {
  for (FolderIndex& index : indexState.indexes) index.inUse = false;
}

void resetFolderIndex() {
  // A table taken for a folder is cleared then, so the indexes need no more
  // than to be dropped.
  folderIndexForget();
  indexState.useClock = 0;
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
  if (!index->overBound && !index->outgrown && indexable(name, length) &&
      !addEntry(*index, name, length)) {
    if (index->slotCount < kMaxSlots) {
      index->outgrown = true;
    } else {
      index->overBound = true;
    }
  }
  index->stamp = stampOf(info);
  index->settled = false;
}

// An entry removed keeps its slot: a match from the table is looked at on
// the disk before it is given, and one that is gone is not.
void folderIndexRemoved(int folderFd, const char* /*name*/) {
  struct stat info;
  FolderIndex* index = nullptr;
  if (!indexOfOpenFolder(folderFd, info, index)) {
    folderIndexForget();
    return;
  }
  if (index == nullptr) return;
  index->stamp = stampOf(info);
  index->settled = false;
}

}  // namespace textfile
