// The dry run: the record file service's check mode, which reads what the
// run reads and reports what it would write.
#include "textfile/dry_run.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "textfile/ascii_case.h"
#include "textfile/diagnostics.h"
#include "textfile/host.h"

namespace textfile {
namespace {

constexpr std::size_t kSlots = 262144;  // a power of two, a third more than the keys
static_assert(kMaxDryRunKeys < kSlots);

// What the run does with a file the table has seen.
enum class Use : std::uint8_t { kNone, kRead, kWritten };

struct Slot {
  std::uint64_t key;        // 0: empty
  const char* role;         // of a file read
  std::uint32_t directory;  // the directory whose DIR listing file it is, from 1
  Use use;
};

Slot slots[kSlots];
std::size_t keysUsed = 0;
std::size_t keyBound = kMaxDryRunKeys;
ServiceMode mode = ServiceMode::kConvert;
std::uint32_t warnings = 0;
std::uint32_t problems = 0;
bool stopped = false;
bool tableFullNoted = false;
std::uint32_t directoriesSeen = 0;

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

Slot* find(std::uint64_t key) {
  for (std::size_t i = key & (kSlots - 1);; i = (i + 1) & (kSlots - 1)) {
    if (slots[i].key == key || slots[i].key == 0) return &slots[i];
  }
}

const Slot* lookUp(std::uint64_t key) {
  const Slot* slot = find(key);
  return slot->key == key ? slot : nullptr;
}

void record(std::uint64_t key, Use use, const char* role, std::uint32_t directory) {
  Slot* slot = find(key);
  if (slot->key == key) {
    if (use == Use::kWritten) {
      slot->use = use;
      slot->directory = directory;
    }
    return;
  }
  if (keysUsed >= keyBound) {
    // Hazards among the files not recorded go unseen: the board cannot be
    // called clean.
    countCheckWarning();
    if (!tableFullNoted) {
      ErrorLine line;
      startErrorLine(line);
      appendText(line,
                 "check: note: more files than the check can track; hazards among the "
                 "later ones are not looked for");
      emitErrorLine(line);
      tableFullNoted = true;
    }
    return;
  }
  *slot = Slot{key, role, directory, use};
  ++keysUsed;
}

void warnClimb(const FileDescription& file, const HostName& host) {
  if (host.climbs == 0) return;
  ErrorLine line;
  startErrorLine(line);
  appendText(line, "check: warning: ");
  appendFileName(line, file);
  appendText(line, " climbs above the run's folder with \"..\" (host path ");
  appendQuoted(line, host.path, std::strlen(host.path));
  appendText(line, ")");
  emitErrorLine(line);
  countCheckWarning();
}

// The folder of a mapped name, and its last component.
bool folderOf(const HostName& host, struct stat& folder, const char*& name) {
  if (host.folderLength == 0) {
    name = host.path;
    return hostStatAt(kCurrentFolder, ".", folder, true) == 0;
  }
  char path[kMaxHostPath];
  std::memcpy(path, host.path, host.folderLength);
  path[host.folderLength] = '\0';
  name = host.path + host.folderLength + 1;
  return hostStatAt(kCurrentFolder, path, folder, true) == 0;
}

}  // namespace

void setServiceMode(ServiceMode newMode) {
  mode = newMode;
}

ServiceMode serviceMode() {
  return mode;
}

bool dryRunWarned() {
  return warnings > 0;
}

void countCheckWarning() {
  ++warnings;
}

void countCheckProblem() {
  ++problems;
}

std::uint32_t checkWarnings() {
  return warnings;
}

std::uint32_t checkProblems() {
  return problems;
}

void markCheckStopped() {
  stopped = true;
}

bool checkStopped() {
  return stopped;
}

void limitDryRunKeys(std::size_t keys) {
  keyBound = keys < kMaxDryRunKeys ? keys : kMaxDryRunKeys;
}

void noteInputOpened(const FileDescription& file, const HostName& host, const struct stat& info) {
  if (mode != ServiceMode::kCheck) return;
  const std::uint64_t byFile = fileKey(info);
  const Slot* seen = lookUp(byFile);
  struct stat folder;
  const char* name = nullptr;
  std::uint64_t byName = 0;
  if (folderOf(host, folder, name)) byName = nameKey(folder, name);
  if (seen == nullptr && byName != 0) seen = lookUp(byName);
  if (seen == nullptr) warnClimb(file, host);
  if (seen != nullptr && seen->use == Use::kWritten) {
    ErrorLine line;
    startErrorLine(line);
    appendText(line, "check: warning: ");
    appendFileName(line, file);
    appendText(line, " is the DIR listing file of directory ");
    appendNumber(line, seen->directory);
    appendText(line,
               ": the run would read the listing it wrote there; the check reads the file "
               "as it stands, and its report may differ from here on");
    emitErrorLine(line);
    countCheckWarning();
  }
  record(byFile, Use::kRead, file.role, 0);
  if (byName != 0) record(byName, Use::kRead, file.role, 0);
}

void noteOutputOpened(const FileDescription& file, const HostName& host, int folder,
                      const char* writtenName, bool entryExists, const struct stat& entry) {
  if (mode != ServiceMode::kCheck) return;
  const std::uint32_t directory = ++directoriesSeen;
  struct stat folderInfo;
  const bool folderKnown = hostStat(folder, folderInfo) == 0;
  const std::uint64_t byName = folderKnown ? nameKey(folderInfo, writtenName) : 0;
  const std::uint64_t byFile = entryExists ? fileKey(entry) : 0;

  // What the run would do with it.
  ErrorLine line;
  startErrorLine(line);
  appendText(line, "check: ");
  appendFileName(line, file);
  appendText(line, " at host path ");
  char path[kMaxHostPath];
  std::size_t length = 0;
  if (host.folderLength > 0) {
    std::memcpy(path, host.path, host.folderLength);
    path[host.folderLength] = '/';
    length = host.folderLength + 1;
  }
  const std::size_t nameLength = std::strlen(writtenName);
  if (length + nameLength < sizeof path) {
    std::copy_n(writtenName, nameLength, path + length);
    length += nameLength;
  }
  appendQuoted(line, path, length);
  appendText(line, entryExists ? ": the run would replace it" : ": the run would create it");
  // Past the point where the run would stop, only problems and warnings.
  if (!checkStopped()) emitErrorLine(line);

  const Slot* seen = byFile != 0 ? lookUp(byFile) : nullptr;
  if (seen == nullptr && byName != 0) seen = lookUp(byName);
  if (seen == nullptr) warnClimb(file, host);
  if (seen != nullptr) {
    startErrorLine(line);
    appendText(line, "check: warning: ");
    appendFileName(line, file);
    if (seen->use == Use::kWritten) {
      appendText(line, " is also the DIR listing file of directory ");
      appendNumber(line, seen->directory);
      appendText(line, ", whose listing the run would replace");
    } else {
      appendText(line, " is a ");
      appendText(line, seen->role != nullptr ? seen->role : "file");
      appendText(line, " that the run reads: the run would replace it with a listing");
    }
    emitErrorLine(line);
    countCheckWarning();
  }
  if (byFile != 0) record(byFile, Use::kWritten, file.role, directory);
  if (byName != 0) record(byName, Use::kWritten, file.role, directory);
}

}  // namespace textfile
