// Record file service: the table of open files, the readers of the two
// organisations and the writer that replaces a file safely.
#include "textfile/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>
#include <climits>
#include <cstring>

#include "textfile/byte_scan.h"
#include "textfile/console.h"
#include "textfile/decimal.h"
#include "textfile/dos_name.h"
#include "textfile/dry_run.h"
#include "textfile/folder_index.h"
#include "textfile/host.h"
#include "textfile/safe_path.h"

namespace textfile {
namespace {

constexpr char kCarriageReturn = 0x0D;
constexpr char kLineFeed = 0x0A;
constexpr char kFormFeed = 0x0C;
constexpr char kTab = 0x09;
constexpr char kEndOfText = 0x1A;
constexpr std::size_t kTabInterval = 8;
constexpr std::size_t kLastTabStop = kMaxRecordLength;
// Bytes behind the buffer that the reader's block scan may look at: it
// reads whole 16-byte blocks up to a record's length past any unread byte.
constexpr std::size_t kScanSlack = kMaxRecordLength + 16;

enum class Mode : std::uint8_t { kClosed, kInput, kOutput };

constexpr std::size_t kMaxEntryName = NAME_MAX + 1;

// A file being replaced. The delete resolves the entry that the name names
// (the exact spelling, else a case twin; a link is the entry itself), checks
// it and keeps it here; nothing is removed then. The open for output that
// follows writes a new temporary file in the same folder, and the close
// renames it over the name as written, so that the old file stays whole
// until the new one is complete.
struct Replacement {
  int folder;                         // the entry's folder, open, so every step acts in it
  char writtenName[kMaxEntryName];    // the last component as the name spells it
  char entryName[kMaxEntryName];      // the entry found there, "" if none
  struct stat entry;                  // what the entry itself is (links not followed)
  char temporaryName[kMaxEntryName];  // the new file until the close renames it
  struct stat created;                // what the temporary file is
};

// The delete's resolution, kept for the open for output of the same name.
struct PendingDelete {
  bool active;
  std::uint16_t nameLength;
  char name[kMaxRecordLength];
  Replacement replacement;
};

// One open file: its settings, its place in the file and its own buffer.
struct OpenFile {
  Handle handle;
  Mode mode;
  Organisation organisation;
  std::uint16_t maxRecordLength;
  std::uint16_t minRecordLength;
  int fd;
  dev_t device;  // with inode: keeps a file being read from being replaced
  ino_t inode;
  std::uint64_t position;  // bytes taken from, or handed to, the file so far
  std::uint64_t length;    // the file's length when it was opened
  bool atEnd;              // a read has met the end; later reads meet it again
  // Open for input, line-sequential with a record length of a multiple of
  // 16, end not met: readNext may make its records in the quick pass.
  bool quickLines;
  // Open for output, line-sequential with records of kFixedCopyLength:
  // writeRecord may write them in its quick step.
  bool quickWrites;
  std::size_t bufferStart;      // input: next unread byte; output: first unwritten byte
  std::size_t bufferEnd;        // end of the valid (input) or pending (output) bytes
  Replacement replacement;      // output: the file that the close puts in place
  std::uint64_t records;        // records read so far
  char hostPath[kMaxHostPath];  // where the name led, for the report of a failure
  char buffer[kBufferSize + kScanSlack];
};

OpenFile openFiles[kMaxOpenFiles];
Handle lastHandle = kNoHandle;
HostName hostName;  // the name being opened or deleted, mapped onto the host
PendingDelete pendingDelete;

ServiceResult ok() {
  return ServiceResult{kSuccess, 0};
}
ServiceResult atEnd() {
  return ServiceResult{kAtEnd, 0};
}
// What the last failure was, for the line on standard error that follows an
// abort block (diagnostics.h).
FailureFacts lastFacts{0, nullptr, 0, ""};

ServiceResult failBecause(unsigned char number, const char* reason) {
  lastFacts.hostError = 0;
  lastFacts.reason = reason;
  return ServiceResult{failure(number), number};
}
ServiceResult fail(unsigned char number) {
  return failBecause(number, nullptr);
}

// The one place where a host errno becomes a file status.
ServiceResult failFromErrno(int error) {
  // A call that a stop signal broke off ends the run here, not as a failure.
  if (error == EINTR) stopIfSignalled();
  lastFacts.hostError = error;
  lastFacts.reason = nullptr;
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return ServiceResult{failure(kNotFound), kNotFound};
    case EACCES:
    case EPERM:
    case EISDIR:
      return ServiceResult{failure(kRefused), kRefused};
    case ENOSPC:
    case EDQUOT:
      return ServiceResult{failure(kNoRoom), kNoRoom};
    default:
      return ServiceResult{failure(kHostFailure), kHostFailure};
  }
}

// An open of a board file or its folder: a link on the way that may not be
// followed is refused, with whose link led where.
ServiceResult failFromOpen(int error) {
  if (error == kUntrustedLink) return failBecause(kRefused, untrustedLinkReason());
  return failFromErrno(error);
}

// A handle names its slot: startFile gives each file a handle whose
// remainder by kMaxOpenFiles is the file's place in the table, so a call
// finds its file with one look.
OpenFile* findOpen(Handle handle) {
  OpenFile& file = openFiles[handle % kMaxOpenFiles];
  if (file.mode == Mode::kClosed || file.handle != handle) return nullptr;
  return &file;
}

OpenFile* freeSlot() {
  for (OpenFile& file : openFiles) {
    if (file.mode == Mode::kClosed) return &file;
  }
  return nullptr;
}

bool heldOpenForInput(const struct stat& info) {
  for (const OpenFile& file : openFiles) {
    if (file.mode == Mode::kInput && file.device == info.st_dev && file.inode == info.st_ino) {
      return true;
    }
  }
  return false;
}

bool validSettings(const FileDescription& description) {
  return description.maxRecordLength > 0 && description.maxRecordLength <= kMaxRecordLength;
}

void startFile(OpenFile& file, const FileDescription& description, Mode mode, int fd,
               const struct stat& info, Handle& handle) {
  // The next handle above every one given so far that names this slot;
  // kNoHandle (0, slot 0) is never given.
  const auto slot = static_cast<Handle>(&file - openFiles);
  Handle next = (lastHandle / kMaxOpenFiles + 1) * kMaxOpenFiles + slot;
  if (next == kNoHandle) next += kMaxOpenFiles;
  lastHandle = next;
  file.handle = next;
  file.mode = mode;
  file.organisation = description.organisation;
  file.maxRecordLength = description.maxRecordLength;
  file.minRecordLength = description.minRecordLength;
  file.fd = fd;
  file.device = info.st_dev;
  file.inode = info.st_ino;
  file.position = 0;
  file.length = static_cast<std::uint64_t>(info.st_size);
  file.atEnd = false;
  file.quickLines = mode == Mode::kInput &&
                    description.organisation == Organisation::kLineSequential &&
                    description.maxRecordLength % 16 == 0;
  file.quickWrites = mode == Mode::kOutput &&
                     description.organisation == Organisation::kLineSequential &&
                     description.maxRecordLength == kFixedCopyLength;
  file.bufferStart = 0;
  file.bufferEnd = 0;
  file.records = 0;
  std::memcpy(file.hostPath, hostName.path, std::strlen(hostName.path) + 1);
  handle = file.handle;
}

// Output: hands the pending bytes to the host. Bytes the host took are
// dropped from the buffer even when the rest fails, so none is written twice.
int flushPending(OpenFile& file) {
  std::size_t pending = file.bufferEnd - file.bufferStart;
  if (pending == 0) return 0;
  if (file.fd < 0) {  // a dry run writes nothing
    file.position += pending;
    file.bufferStart = file.bufferEnd = 0;
    return 0;
  }
  std::size_t written = 0;
  int error = hostWriteAll(file.fd, file.buffer + file.bufferStart, pending, written);
  file.bufferStart += written;
  file.position += written;
  if (file.bufferStart == file.bufferEnd) file.bufferStart = file.bufferEnd = 0;
  return error;
}

// Input: makes at least one unread byte available. Answers false at the end
// of the file, or with error set when the host fails.
bool fill(OpenFile& file, int& error) {
  if (file.bufferStart < file.bufferEnd) return true;
  // The file is read as long as it was when it was opened, which also
  // spares the read that would only find its end.
  // No byte past that length is read, so bytes added to the file while it
  // is read are never half taken.
  if (file.position >= file.length) return false;
  const std::uint64_t left = file.length - file.position;
  std::size_t got = 0;
  error = hostRead(file.fd, file.buffer, left < kBufferSize ? left : kBufferSize, got);
  file.bufferStart = 0;
  file.bufferEnd = got;
  return got > 0;
}

// A read has met the end of the file: every later read meets it again.
void meetEnd(OpenFile& file) {
  file.atEnd = true;
  file.quickLines = false;
}

// Takes the next byte, which fill() has made available.
char takeByte(OpenFile& file) {
  ++file.position;
  return file.buffer[file.bufferStart++];
}

// Takes the LF behind the CR that ended a line when it is buffered, as the
// next read would pass over it; the next read then finds its line at once.
void takeLineFeed(OpenFile& file) {
  if (file.bufferStart < file.bufferEnd && file.buffer[file.bufferStart] == kLineFeed) {
    ++file.bufferStart;
    ++file.position;
  }
}

// The whole rule for a line, for the lines the quick pass of readNext does
// not make:
// LF or form-feed bytes where the record begins, a tab, a 0x1A, a line
// longer than the record, or one that runs past the buffered bytes. Plain
// runs are copied one by one and the buffer is filled again as they need.
[[gnu::noinline]] ServiceResult readLineInRuns(OpenFile& file, char* recordArea,
                                               std::uint16_t& recordLength) {
  const std::size_t recordMax = file.maxRecordLength;
  int error = 0;
  // Pass over the LF and form-feed bytes where the record begins.
  for (;;) {
    if (!fill(file, error)) {
      recordLength = 0;
      if (error != 0) return failFromErrno(error);
      meetEnd(file);
      return atEnd();
    }
    char c = file.buffer[file.bufferStart];
    if (c != kLineFeed && c != kFormFeed) break;
    takeByte(file);
  }

  // The record area is filled with spaces behind the text as each record
  // ends, and over the positions a tab passes.
  std::size_t p = 0;
  std::uint16_t n = 0;
  const auto finish = [&](ServiceResult result) {
    std::memset(recordArea + p, ' ', recordMax - p);
    recordLength = n;
    return result;
  };
  for (;;) {
    if (!fill(file, error)) {
      return finish(error != 0 ? failFromErrno(error)
                               : failBecause(kBadLastLine, "the file ends before the line's CR"));
    }
    // Plain bytes of the line are copied in one run, up to the next byte
    // that has a meaning of its own or the end of the record.
    const char* next = file.buffer + file.bufferStart;
    const char* available = file.buffer + file.bufferEnd;
    const std::size_t room = recordMax - p;
    const std::size_t waiting = static_cast<std::size_t>(available - next);
    const std::size_t run =
        findFirstOf3(next, room < waiting ? room : waiting, kCarriageReturn, kTab, kEndOfText);
    if (run > 0) {
      std::memcpy(recordArea + p, next, run);
      p += run;
      n = static_cast<std::uint16_t>(n + run);
      file.bufferStart += run;
      file.position += run;
      continue;
    }
    char c = *next;
    if (c == kCarriageReturn) {
      takeByte(file);
      takeLineFeed(file);
      return finish(ok());
    }
    if (p >= recordMax) return finish(ok());
    takeByte(file);
    ++n;
    if (c == kEndOfText) {
      if (p == 0) {
        meetEnd(file);
        n = 0;
        return finish(atEnd());
      }
      return finish(failBecause(kBadLastLine, "a 0x1A stands before the line's CR"));
    }
    // A tab moves to the next tab stop; past the last stop it is dropped.
    if (p < kLastTabStop) {
      std::size_t stop = (p / kTabInterval + 1) * kTabInterval;
      if (stop > recordMax) stop = recordMax;
      std::memset(recordArea + p, ' ', stop - p);
      p = stop;
    }
  }
}

// Out of line: DIR.LST is read a few records a conference.
[[gnu::noinline]] ServiceResult readFixed(OpenFile& file, char* recordArea,
                                          std::uint16_t& recordLength) {
  const std::size_t recordMax = file.maxRecordLength;
  std::size_t have = 0;
  int error = 0;
  while (have < recordMax) {
    if (!fill(file, error)) break;
    std::size_t part = file.bufferEnd - file.bufferStart;
    if (part > recordMax - have) part = recordMax - have;
    std::memcpy(recordArea + have, file.buffer + file.bufferStart, part);
    file.bufferStart += part;
    file.position += part;
    have += part;
  }
  recordLength = static_cast<std::uint16_t>(have);
  if (error != 0) return failFromErrno(error);
  if (have == 0) {
    meetEnd(file);
    recordLength = 0;
    return atEnd();
  }
  if (have < recordMax) {
    // The file ends inside a record: the rest is lost, and the next read
    // meets the end.
    meetEnd(file);
    return failBecause(kBadLastLine, "the file ends inside the record");
  }
  return ok();
}

// --- Replacing a file ------------------------------------------------------

constexpr std::size_t kTemporaryMarkLength = sizeof kTemporaryMark - 1;
// Room for ".", the mark, a process id and "-N" behind the written name.
constexpr std::size_t kTemporaryNameExtra = kTemporaryMarkLength + 32;

bool temporaryNameFits(const char* writtenName) {
  return std::strlen(writtenName) + kTemporaryNameExtra < kMaxEntryName;
}
constexpr unsigned kMaxTemporaryTries = 100;

bool copyEntryName(char (&into)[kMaxEntryName], const char* name, std::size_t length) {
  if (length == 0 || length >= kMaxEntryName) return false;
  std::memcpy(into, name, length);
  into[length] = '\0';
  return true;
}

void dropReplacement(Replacement& replacement) {
  if (replacement.folder >= 0) hostClose(replacement.folder);
  replacement.folder = -1;
}

void dropPendingDelete() {
  if (pendingDelete.active) dropReplacement(pendingDelete.replacement);
  pendingDelete.active = false;
}

// What may never be replaced: a folder, a device, FIFO or socket, and a file
// that a module is reading, whether named directly or through a link.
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
  if (heldOpenForInput(target)) {
    return link ? "it is a link to a file that the run is reading"
                : "it is a file that the run is reading";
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

// Resolves the named file for a replacement: its folder, the spelling a new
// file takes, and the entry there now (entryName, "" where none is), checked.
// Answers "00", or the status: kNotFound where the folder does not exist,
// kRefused for an entry that may not be replaced or a folder that a link of
// someone else's leads to (safe_path.h).
ServiceResult resolveReplacement(const FileDescription& description, Replacement& replacement) {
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
    const int error =
        safeOpen(hostName.path, O_RDONLY | O_DIRECTORY | O_CLOEXEC, replacement.folder);
    hostName.path[hostName.folderLength] = '/';
    if (error != 0) return failFromOpen(error);
  }
  const int error = hostStatAt(replacement.folder, replacement.entryName, replacement.entry, false);
  if (error == ENOENT) {
    replacement.entryName[0] = '\0';
    return ok();
  }
  if (error != 0) return failFromErrno(error);
  if (const char* why = whyNotReplaceable(replacement)) return failBecause(kRefused, why);
  if (int denied = mayChangeEntry(replacement)) return failFromErrno(denied);
  return ok();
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

void discardTemporary(OpenFile& file) {
  Replacement& replacement = file.replacement;
  if (replacement.temporaryName[0] != '\0' && replacement.folder >= 0) {
    removeIfStill(replacement.folder, replacement.temporaryName, replacement.created);
  }
  replacement.temporaryName[0] = '\0';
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
int takeOverAttributes(const OpenFile& file) {
  const Replacement& replacement = file.replacement;
  const bool replacesFile = replacement.entryName[0] != '\0' && S_ISREG(replacement.entry.st_mode);
  if (!replacesFile) return hostSetMode(file.fd, 0666 & ~creationMask());
  if (replacement.entry.st_uid != replacement.created.st_uid ||
      replacement.entry.st_gid != replacement.created.st_gid) {
    const int ownerError =
        hostSetOwner(file.fd, replacement.entry.st_uid, replacement.entry.st_gid);
    if (ownerError != 0 && ownerError != EPERM && ownerError != EINVAL) return ownerError;
  }
  return hostSetMode(file.fd, replacement.entry.st_mode & 0777);
}

// Puts the completed temporary file in place: one rename over the name as
// written, then the removal of a case twin that the delete had found, so
// that a reader always finds the old file or the new one.
int putInPlace(OpenFile& file) {
  Replacement& replacement = file.replacement;
  if (int error = takeOverAttributes(file)) return error;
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

bool matchesPendingDelete(const FileDescription& description) {
  return pendingDelete.active && pendingDelete.nameLength == description.nameLength &&
         std::memcmp(pendingDelete.name, description.nameField, description.nameLength) == 0;
}

}  // namespace

ServiceResult openInput(const FileDescription& description, Handle& handle) {
  stopIfSignalled();
  if (!validSettings(description)) return fail(kHostFailure);
  OpenFile* file = freeSlot();
  if (file == nullptr) return failBecause(kHostFailure, "too many files are open");
  // The name as written is tried first; only a miss costs a match of each
  // component. Non-blocking, so that a pipe in a file's place cannot hang
  // the open; reads of a regular file are not affected by it.
  constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  if (unsigned char bad = mapDosName(description.nameField, description.nameFieldWidth,
                                     description.nameLength, hostName, NameMatch::kAsWritten)) {
    return fail(bad);
  }
  int fd = -1;
  int error = safeOpen(hostName.path, kFlags, fd);
  if (error == ENOENT || error == ENOTDIR) {
    if (unsigned char bad = mapDosName(description.nameField, description.nameFieldWidth,
                                       description.nameLength, hostName)) {
      return fail(bad);
    }
    error = safeOpen(hostName.path, kFlags, fd);
  }
  if (error != 0) return failFromOpen(error);
  struct stat info;
  if (int statError = hostStat(fd, info)) {
    hostClose(fd);
    return failFromErrno(statError);
  }
  // Folders are refused; devices and pipes are no board files.
  if (!S_ISREG(info.st_mode)) {
    hostClose(fd);
    return S_ISDIR(info.st_mode) ? failBecause(kRefused, "it is a folder")
                                 : failBecause(kHostFailure, "it is a device or pipe, not a file");
  }
  startFile(*file, description, Mode::kInput, fd, info, handle);
  noteInputOpened(description, hostName, info);
  return ok();
}

ServiceResult openOutput(const FileDescription& description, Handle& handle) {
  stopIfSignalled();
  if (!validSettings(description)) {
    dropPendingDelete();
    return fail(kHostFailure);
  }
  Replacement replacement;
  if (matchesPendingDelete(description)) {
    replacement = pendingDelete.replacement;
    pendingDelete.active = false;
  } else {
    dropPendingDelete();
    const ServiceResult resolved = resolveReplacement(description, replacement);
    if (resolved.status != kSuccess) {
      dropReplacement(replacement);
      return resolved;
    }
  }
  OpenFile* file = freeSlot();
  if (file == nullptr) {
    dropReplacement(replacement);
    return fail(kHostFailure);
  }
  int fd = -1;
  if (inDryRun()) {
    // What the create would meet, without the create: a folder the run may
    // not write in, or a name too long for its temporary file.
    int error = hostMayChange(replacement.folder);
    if (error == 0 && !temporaryNameFits(replacement.writtenName)) error = ENAMETOOLONG;
    if (error != 0) {
      dropReplacement(replacement);
      return failFromErrno(error);
    }
    noteOutputOpened(description, hostName, replacement.folder, replacement.writtenName,
                     replacement.entryName[0] != '\0', replacement.entry);
  } else {
    sweepStaleTemporaries(replacement.folder);
    if (int error = createTemporary(replacement, fd)) {
      dropReplacement(replacement);
      return failFromErrno(error);
    }
  }
  struct stat created {};
  startFile(*file, description, Mode::kOutput, fd, created, handle);
  file->replacement = replacement;
  return ok();
}

namespace {

// Every read that the quick pass below does not make: a handle that is not
// open for input, the end met, DIR.LST, and the lines of readLineInRuns.
[[gnu::noinline]] ServiceResult readInFull(Handle handle, char* recordArea,
                                           std::uint16_t& recordLength) {
  stopIfSignalled();
  // As findOpen, with the test for a file open for input in the same look:
  // a closed slot is never open for input.
  OpenFile& file = openFiles[handle % kMaxOpenFiles];
  if (file.handle != handle || file.mode != Mode::kInput) {
    return failBecause(kReadNotInput, "the file is not open for reading");
  }
  if (file.atEnd) {
    recordLength = 0;
    return atEnd();
  }
  const ServiceResult result = file.organisation == Organisation::kFixedLength
                                   ? readFixed(file, recordArea, recordLength)
                                   : readLineInRuns(file, recordArea, recordLength);
  ++file.records;  // at a failure, the number of the record that failed
  return result;
}

}  // namespace

ServiceResult readNext(Handle handle, char* recordArea, std::uint16_t& recordLength) {
  // Most lines stand whole in the buffer, begin with no LF or form feed (the
  // LF behind a CR was taken with its line), end in CR within the record and
  // hold no tab or 0x1A: one pass of scan and copy makes their record. It
  // takes whole 16-byte blocks, looking at bytes past the line (or stale
  // bytes past the data, or the slack behind the buffer) without using them.
  // A stop signal is met in readInFull, which every read after it makes.
  OpenFile& file = openFiles[handle % kMaxOpenFiles];
  if (file.handle == handle && file.quickLines && hostCaughtSignal() == 0) {
    const std::size_t start = file.bufferStart;
    const std::size_t waiting = file.bufferEnd - start;
    const char* next = file.buffer + start;
    const std::size_t recordMax = file.maxRecordLength;
    // (c - LF) & ~2 is 0 for LF and form feed alone.
    if (waiting != 0 && ((static_cast<unsigned char>(next[0]) - 0x0Au) & 0xFDu) != 0) {
      // The CR may stand at most one byte past a full record.
      const std::size_t limit = waiting - 1 < recordMax ? waiting - 1 : recordMax;
      const std::size_t end =
          copyLineInBlocks(next, limit, kCarriageReturn, kTab, kEndOfText, recordArea, recordMax);
      if (end <= limit && next[end] == kCarriageReturn) {
        // The LF behind the CR goes with the line, as in takeLineFeed.
        const std::size_t taken = end + 1 + (end + 1 < waiting && next[end + 1] == kLineFeed);
        file.bufferStart = start + taken;
        file.position += taken;
        ++file.records;
        recordLength = static_cast<std::uint16_t>(end);
        return ok();
      }
    }
  }
  return readInFull(handle, recordArea, recordLength);
}

namespace {

// A line-sequential record, copied to the end of the pending bytes, is kept
// up to its text's length, and CR LF goes behind it.
void endLine(OpenFile& file, std::size_t textLength) {
  char* out = file.buffer + file.bufferEnd;
  out[textLength] = kCarriageReturn;
  out[textLength + 1] = kLineFeed;
  file.bufferEnd += textLength + 2;
}

// Every write that the quick step below does not make.
[[gnu::noinline]] ServiceResult writeInFull(Handle handle, const char* recordArea) {
  stopIfSignalled();
  OpenFile* file = findOpen(handle);
  if (file == nullptr || file->mode != Mode::kOutput) {
    return failBecause(kWriteNotOutput, "the file is not open for writing");
  }
  const std::size_t recordMax = file->maxRecordLength;
  const bool lineSequential = file->organisation == Organisation::kLineSequential;
  // Room for the whole record and its line end, so that the record can be
  // copied whole and the line end put behind its last character that counts.
  if (kBufferSize - file->bufferEnd < recordMax + 2) {
    if (int error = flushPending(*file)) return failFromErrno(error);
  }
  char* out = file->buffer + file->bufferEnd;
  std::memcpy(out, recordArea, recordMax);
  if (!lineSequential) {
    file->bufferEnd += recordMax;
    return ok();
  }
  endLine(*file, trimmedLength(out, recordMax));
  return ok();
}

}  // namespace

ServiceResult writeRecord(Handle handle, const char* recordArea) {
  // The lines of a DIR listing file, most of what a run writes, while the
  // buffer has room for one: copied, trimmed and ended in one step. A stop
  // signal is met in writeInFull, which every write after it makes.
  OpenFile& file = openFiles[handle % kMaxOpenFiles];
  if (file.handle == handle && file.quickWrites &&
      kBufferSize - file.bufferEnd >= kFixedCopyLength + 2 && hostCaughtSignal() == 0) {
    endLine(file, copyAndTrim<kFixedCopyLength>(recordArea, file.buffer + file.bufferEnd));
    return ok();
  }
  return writeInFull(handle, recordArea);
}

ServiceResult closeFile(Handle handle) {
  stopIfSignalled();
  OpenFile* file = findOpen(handle);
  if (file == nullptr) return failBecause(kCloseNotOpen, "the file is not open");
  int error = 0;
  if (file->mode == Mode::kOutput) {
    error = flushPending(*file);
    if (error == 0 && file->fd >= 0) error = putInPlace(*file);
    if (error != 0) discardTemporary(*file);
    dropReplacement(file->replacement);
  }
  // The slot is free whatever happens, so that a failed close is not retried.
  file->mode = Mode::kClosed;
  file->quickLines = false;
  file->quickWrites = false;
  const int closeError = file->fd >= 0 ? hostClose(file->fd) : 0;
  if (error == 0) error = closeError;
  if (error != 0) return failFromErrno(error);
  return ok();
}

ServiceResult deleteFile(const FileDescription& description) {
  stopIfSignalled();
  dropPendingDelete();
  Replacement& replacement = pendingDelete.replacement;
  const ServiceResult resolved = resolveReplacement(description, replacement);
  if (resolved.status != kSuccess) {
    dropReplacement(replacement);
    return resolved;
  }
  // Kept for the open for output of the same name, which replaces the file.
  pendingDelete.active = description.nameLength <= sizeof pendingDelete.name;
  if (!pendingDelete.active) {
    dropReplacement(replacement);
  } else {
    pendingDelete.nameLength = description.nameLength;
    std::memcpy(pendingDelete.name, description.nameField, description.nameLength);
  }
  return replacement.entryName[0] != '\0' ? ok() : fail(kNotFound);
}

FailureFacts lastFailure(Handle handle) {
  FailureFacts facts = lastFacts;
  facts.hostPath = hostName.path;
  facts.recordNumber = 0;
  // The file's slot, also after a failed close has freed it.
  const OpenFile& file = openFiles[handle % kMaxOpenFiles];
  if (handle != kNoHandle && file.handle == handle) {
    facts.hostPath = file.hostPath;
    facts.recordNumber = file.records;
  }
  return facts;
}

void discardOpenOutputs() {
  for (OpenFile& file : openFiles) {
    if (file.mode == Mode::kOutput) discardTemporary(file);
  }
}

}  // namespace textfile
