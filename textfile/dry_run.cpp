// The dry run: the record file service's check mode, which reads what the
// run reads and reports what it would write.
#include "textfile/dry_run.h"

#include <cstdint>
#include <cstring>

#include "textfile/ascii_case.h"
#include "textfile/diagnostics.h"
#include "textfile/host.h"

namespace textfile {
namespace {

// The table is a run of levels, each an open-addressing table of a power
// of two slots filled to seven eighths at most: the first two of
// kFirstLevelSlots, each later one as large as all before it together.
// Keys go into the newest level begun, and the next is begun once it is
// full; a key is looked for in every level begun. So the table touches
// memory as it fills (a level is written at random, so all of it once it
// holds more keys than it has pages), not all of it for a few keys, and a
// look-up costs at most kLevels short probes, far less than the
// directory's stats.
constexpr std::size_t kSlots = 262144;
constexpr std::size_t kFirstLevelSlots = 1024;
constexpr std::size_t kLevels = 9;
static_assert(kFirstLevelSlots << (kLevels - 1) == kSlots);
static_assert(kMaxDryRunKeys == kSlots / 8 * 7);

// Level k lies at [levelStart(k), levelStart(k) + levelSize(k)).
constexpr std::size_t levelSize(std::size_t level) {
  return level == 0 ? kFirstLevelSlots : kFirstLevelSlots << (level - 1);
}
constexpr std::size_t levelStart(std::size_t level) {
  return level == 0 ? 0 : levelSize(level);
}

// A DIR listing file the check has seen: its key, in two halves so that the
// slot takes 12 bytes, and the directory whose DIR listing file it is.
struct Slot {
  std::uint32_t keyLow;  // both halves 0: empty
  std::uint32_t keyHigh;
  std::uint32_t directory;  // from 1
};
static_assert(sizeof(Slot) == 12);

// The check's state, one object for the process, all zero as it starts.
struct DryRunState {
  Slot slots[kSlots];
  std::size_t keysUsed;
  // A test's lowered bound on the keys: kMaxDryRunKeys less this many.
  std::size_t keysWithheld;
  std::size_t newestLevel;  // the level begun last, from 0
  std::size_t newestLevelKeys;
  ServiceMode mode;
  std::uint32_t warnings;
  std::uint32_t problems;
  bool stopped;
  bool tableFullNoted;
  std::uint32_t directoriesSeen;
};

DryRunState dryRun;

std::uint64_t mix(std::uint64_t hash, std::uint64_t value) {
  hash ^= value + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2);
  return hash * 0xff51afd7ed558ccdULL;
}

// Keys of the two kinds never meet: each starts from its own seed, and 0
// stays the mark of an empty slot.
std::uint64_t fileKey(const struct stat& info) {
  std::uint64_t key = mix(mix(1, info.st_dev), info.st_ino);
  return key == 0 ? 1 : key;
}

std::uint64_t nameKey(const struct stat& folder, const char* name) {
  std::uint64_t key = mix(mix(2, folder.st_dev), folder.st_ino);
  for (const char* c = name; *c != '\0'; ++c) {
    key = mix(key, static_cast<unsigned char>(asciiLower(*c)));
  }
  return key == 0 ? 2 : key;
}

std::uint64_t keyOf(const Slot& slot) {
  return static_cast<std::uint64_t>(slot.keyHigh) << 32 | slot.keyLow;
}

// The key's slot in a level: where it is, else the free slot where it
// would go.
Slot* findInLevel(std::uint64_t key, std::size_t level) {
  Slot* const table = dryRun.slots + levelStart(level);
  const std::size_t mask = levelSize(level) - 1;
  for (std::size_t i = key & mask;; i = (i + 1) & mask) {
    const std::uint64_t held = keyOf(table[i]);
    if (held == key || held == 0) return &table[i];
  }
}

Slot* lookUp(std::uint64_t key) {
  for (std::size_t level = 0; level <= dryRun.newestLevel; ++level) {
    Slot* slot = findInLevel(key, level);
    if (keyOf(*slot) == key) return slot;
  }
  return nullptr;
}

// Keeps a DIR listing file by its one key, with its directory.
void record(std::uint64_t key, std::uint32_t directory) {
  if (Slot* slot = lookUp(key)) {
    slot->directory = directory;
    return;
  }
  if (dryRun.keysUsed + dryRun.keysWithheld >= kMaxDryRunKeys) {
    // Hazards among the files not recorded go unseen: the board cannot be
    // called clean.
    countCheckWarning();
    if (!dryRun.tableFullNoted) {
      ErrorLine line;
      startCheckNote(line);
      appendText(line,
                 "more DIR listing files than the check can track; hazards among the later "
                 "ones are not looked for");
      emitErrorLine(line);
      dryRun.tableFullNoted = true;
    }
    return;
  }
  // The levels together take kMaxDryRunKeys: one is left while keys are.
  if (dryRun.newestLevelKeys == levelSize(dryRun.newestLevel) / 8 * 7) {
    ++dryRun.newestLevel;
    dryRun.newestLevelKeys = 0;
  }
  *findInLevel(key, dryRun.newestLevel) =
      Slot{static_cast<std::uint32_t>(key), static_cast<std::uint32_t>(key >> 32), directory};
  ++dryRun.newestLevelKeys;
  ++dryRun.keysUsed;
}

void warnClimb(const FileDescription& file, const HostName& host) {
  if (host.climbs == 0) return;
  ErrorLine line;
  startCheckWarning(line);
  appendFileName(line, file);
  appendText(line, " climbs above the run's folder with \"..\" (host path ");
  appendQuoted(line, host.path, std::strlen(host.path));
  appendText(line, ")");
  emitErrorLine(line);
  countCheckWarning();
}

}  // namespace

void setServiceMode(ServiceMode newMode) {
  dryRun.mode = newMode;
}

ServiceMode serviceMode() {
  return dryRun.mode;
}

void countCheckWarning() {
  ++dryRun.warnings;
}

void countCheckProblem() {
  ++dryRun.problems;
}

std::uint32_t checkWarnings() {
  return dryRun.warnings;
}

std::uint32_t checkProblems() {
  return dryRun.problems;
}

void markCheckStopped() {
  dryRun.stopped = true;
}

bool checkStopped() {
  return dryRun.stopped;
}

void resetDryRun() {
  DryRunState& s = dryRun;
  // Only the levels begun hold keys.
  const std::size_t touched = levelStart(s.newestLevel) + levelSize(s.newestLevel);
  std::memset(s.slots, 0, touched * sizeof s.slots[0]);
  s.keysUsed = 0;
  s.keysWithheld = 0;
  s.newestLevel = 0;
  s.newestLevelKeys = 0;
  s.mode = ServiceMode::kConvert;
  s.warnings = 0;
  s.problems = 0;
  s.stopped = false;
  s.tableFullNoted = false;
  s.directoriesSeen = 0;
}

void limitDryRunKeys(std::size_t keys) {
  dryRun.keysWithheld = keys < kMaxDryRunKeys ? kMaxDryRunKeys - keys : 0;
}

std::uint32_t listingDirectoryOf(const struct stat& info) {
  const Slot* seen = lookUp(fileKey(info));
  return seen != nullptr ? seen->directory : 0;
}

void warnIfClimbs(const FileDescription& file, const HostName& host) {
  warnClimb(file, host);
}

void noteOutputOpened(const FileDescription& file, const HostName& host, int folder,
                      const char* writtenName, bool entryExists, const struct stat& entry) {
  if (dryRun.mode != ServiceMode::kCheck) return;
  const std::uint32_t directory = ++dryRun.directoriesSeen;
  // One key for each DIR listing file: its file where it exists, else its
  // name in its folder. Two directories' DIR listing files are the same file
  // only where both exist or neither does (the check creates none), so the
  // one key tells them apart as both would.
  std::uint64_t key = 0;
  if (entryExists) {
    key = fileKey(entry);
  } else if (struct stat folderInfo; hostStat(folder, folderInfo) == 0) {
    key = nameKey(folderInfo, writtenName);
  }
  const Slot* seen = key != 0 ? lookUp(key) : nullptr;
  if (seen == nullptr) {
    warnClimb(file, host);
  } else {
    ErrorLine line;
    startCheckWarning(line);
    appendFileName(line, file);
    appendText(line, " is also the DIR listing file of directory ");
    appendNumber(line, seen->directory);
    appendText(line, ", whose listing the run would replace");
    emitErrorLine(line);
    countCheckWarning();
  }
  if (key != 0) record(key, directory);
}

}  // namespace textfile
