// Record file service: the table of open files, the readers of the two
// organisations and the writer that replaces a file safely.
#include "textfile/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>
#include <climits>
#include <cstring>

#include "textfile/board_inputs.h"
#include "textfile/byte_scan.h"
#include "textfile/console.h"
#include "textfile/decimal.h"
#include "textfile/dos_name.h"
#include "textfile/dry_run.h"
#include "textfile/folder_index.h"
#include "textfile/host.h"
#include "textfile/replacement.h"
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

static_assert(kMaxOpenFiles <= kMaxOpenInputs);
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
// A host failure as its status. A call that a stop signal broke off ends
// the run here, not as a failure.
ServiceResult failFromHost(int error) {
  if (error == EINTR) stopIfSignalled();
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

// fill()'s error where the file ends before the length it had at its open:
// another process cut it while it was read, and what is left of it is no
// whole file.
constexpr int kFileShrank = -1;

// A failed fill as its status.
ServiceResult failedFill(int error) {
  if (error == kFileShrank) return failBecause(kHostFailure, "the file shrank while it was read");
  return failFromHost(error);
}

// Input: makes at least one unread byte available. Answers false at the end
// of the file, or with error set when the host fails or the file ends early.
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
  if (error == 0 && got == 0) error = kFileShrank;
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
      if (error != 0) return failedFill(error);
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
      return finish(error != 0 ? failedFill(error)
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
  if (error != 0) return failedFill(error);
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

void dropPendingDelete() {
  if (pendingDelete.active) dropReplacement(pendingDelete.replacement);
  pendingDelete.active = false;
}

bool matchesPendingDelete(const FileDescription& description) {
  return pendingDelete.active && pendingDelete.nameLength == description.nameLength &&
         std::memcmp(pendingDelete.name, description.nameField, description.nameLength) == 0;
}

// A delete or an open for output that fails names its file in the report of
// the failure (lastFailure): the name that its own replacement mapped.
ServiceResult failedReplacement(Replacement& replacement, ServiceResult result) {
  std::memcpy(hostName.path, replacement.host.path, sizeof hostName.path);
  dropReplacement(replacement);
  return result;
}

// Output: puts the temporary file in place once every pending byte has
// reached it, or discards it; the slot is free whatever happens, so that a
// failed close is not retried.
ServiceResult closeOutput(OpenFile& file) {
  int error = flushPending(file);
  const char* why = nullptr;
  file.mode = Mode::kClosed;
  file.quickWrites = false;
  if (file.fd >= 0) {  // a dry run has no temporary file
    if (error == 0) {
      error = putInPlace(file.replacement, file.fd, why);
    } else {
      hostClose(file.fd);
    }
    if (error != 0 || why != nullptr) discardTemporary(file.replacement);
  }
  dropReplacement(file.replacement);
  if (why != nullptr) return failBecause(kHostFailure, why);
  if (error != 0) return failFromHost(error);
  return ok();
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
    return failFromHost(statError);
  }
  // Folders are refused; devices and pipes are no board files.
  if (!S_ISREG(info.st_mode)) {
    hostClose(fd);
    return S_ISDIR(info.st_mode) ? failBecause(kRefused, "it is a folder")
                                 : failBecause(kHostFailure, "it is a device or pipe, not a file");
  }
  startFile(*file, description, Mode::kInput, fd, info, handle);
  noteOpenedForInput(info);
  // The survey's reads come before the run's own and are no part of the
  // dry run's report.
  if (inBoardSurvey()) {
    noteSurveyInput(info);
  } else {
    noteInputOpened(description, hostName, info);
  }
  return ok();
}

ServiceResult openOutput(const FileDescription& description, Handle& handle) {
  stopIfSignalled();
  if (!validSettings(description)) {
    dropPendingDelete();
    return fail(kHostFailure);
  }
  // The delete's resolution where one came before, else a new one, in the
  // same place: the replacement moves to the file's slot once it is open.
  Replacement& replacement = pendingDelete.replacement;
  if (!matchesPendingDelete(description)) {
    dropPendingDelete();
    const ServiceResult resolved = resolveReplacement(description, replacement);
    if (resolved.status != kSuccess) return failedReplacement(replacement, resolved);
  }
  pendingDelete.active = false;
  OpenFile* file = freeSlot();
  if (file == nullptr) return failedReplacement(replacement, fail(kHostFailure));
  int fd = -1;
  if (inDryRun()) {
    // What the create would meet, without the create: a folder the run may
    // not write in, or a name too long for its temporary file.
    int error = hostMayChange(replacement.folder);
    if (error == 0 && !temporaryNameFits(replacement.writtenName)) error = ENAMETOOLONG;
    if (error != 0) return failedReplacement(replacement, failFromHost(error));
    noteOutputOpened(description, replacement.host, replacement.folder, replacement.writtenName,
                     replacement.entryName[0] != '\0', replacement.entry);
  } else {
    sweepStaleTemporaries(replacement);
    if (int error = createTemporary(replacement, fd)) {
      return failedReplacement(replacement, failFromHost(error));
    }
  }
  struct stat created {};
  startFile(*file, description, Mode::kOutput, fd, created, handle);
  const char* path = replacement.host.path;
  std::memcpy(file->hostPath, path, std::strlen(path) + 1);
  file->replacement = replacement;
  replacement.folder = -1;  // the file's now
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
    if (int error = flushPending(*file)) return failFromHost(error);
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
  if (file->mode == Mode::kOutput) return closeOutput(*file);
  struct stat info {};
  info.st_dev = file->device;
  info.st_ino = file->inode;
  noteClosedForInput(info);
  // The slot is free whatever happens, so that a failed close is not retried.
  file->mode = Mode::kClosed;
  file->quickLines = false;
  if (int error = hostClose(file->fd)) return failFromHost(error);
  return ok();
}

ServiceResult deleteFile(const FileDescription& description) {
  stopIfSignalled();
  dropPendingDelete();
  Replacement& replacement = pendingDelete.replacement;
  const ServiceResult resolved = resolveReplacement(description, replacement);
  if (resolved.status != kSuccess) return failedReplacement(replacement, resolved);
  // Kept for the open for output of the same name, which replaces the file.
  pendingDelete.active = description.nameLength <= sizeof pendingDelete.name;
  if (!pendingDelete.active) {
    dropReplacement(replacement);
  } else {
    pendingDelete.nameLength = description.nameLength;
    std::memcpy(pendingDelete.name, description.nameField, description.nameLength);
  }
  if (replacement.entryName[0] != '\0') return ok();
  std::memcpy(hostName.path, replacement.host.path, sizeof hostName.path);
  return fail(kNotFound);
}

FailureFacts lastFailure(Handle handle) {
  FailureFacts facts = lastFailureFacts();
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
    if (file.mode == Mode::kOutput) discardTemporary(file.replacement);
  }
}

}  // namespace textfile
