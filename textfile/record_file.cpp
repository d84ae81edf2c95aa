#include "textfile/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "textfile/byte_scan.h"
#include "textfile/dos_name.h"
#include "textfile/posix_io.h"

namespace textfile {
namespace {

constexpr char kCarriageReturn = 0x0D;
constexpr char kLineFeed = 0x0A;
constexpr char kFormFeed = 0x0C;
constexpr char kTab = 0x09;
constexpr char kEndOfText = 0x1A;
constexpr std::size_t kTabInterval = 8;
constexpr std::size_t kLastTabStop = 256;
constexpr std::size_t kDirLineLength = 78;  // the records written most
// Bytes past a line that the block scans may look at: up to the next
// multiple of 16 past the line and its CR.
constexpr std::size_t kBlockSlack = 16;

enum class Mode : std::uint8_t { kClosed, kInput, kOutput };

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
  std::uint64_t position;   // bytes taken from, or handed to, the file so far
  std::uint64_t length;     // the file's length when it was opened
  bool atEnd;               // a read has met the end; later reads meet it again
  std::size_t bufferStart;  // input: next unread byte; output: first unwritten byte
  std::size_t bufferEnd;    // end of the valid (input) or pending (output) bytes
  char buffer[kBufferSize];
};

OpenFile openFiles[kMaxOpenFiles];
Handle lastHandle = kNoHandle;
HostName hostName;  // the name being opened or deleted, mapped onto the host
// The host path of the last file deleted. A DIR listing file is deleted and
// then created under the same name, and the create needs to look only for
// another spelling of it in its folder.
char removedPath[kMaxHostPath];

ServiceResult ok() {
  return ServiceResult{kSuccess, 0};
}
ServiceResult atEnd() {
  return ServiceResult{kAtEnd, 0};
}
ServiceResult fail(unsigned char number) {
  return ServiceResult{failure(number), number};
}

// The one place where a host errno becomes a file status.
ServiceResult failFromErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return fail(kNotFound);
    case EACCES:
    case EPERM:
    case EISDIR:
      return fail(kRefused);
    case ENOSPC:
    case EDQUOT:
      return fail(kNoRoom);
    default:
      return fail(kHostFailure);
  }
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
  file.bufferStart = 0;
  file.bufferEnd = 0;
  handle = file.handle;
}

// Output: hands the pending bytes to the host. Bytes the host took are
// dropped from the buffer even when the rest fails, so none is written twice.
int flushPending(OpenFile& file) {
  std::size_t pending = file.bufferEnd - file.bufferStart;
  if (pending == 0) return 0;
  std::size_t written = 0;
  int error = writeAll(file.fd, file.buffer + file.bufferStart, pending, written);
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
  if (file.position >= file.length) return false;
  std::size_t got = 0;
  error = readSome(file.fd, file.buffer, kBufferSize, got);
  file.bufferStart = 0;
  file.bufferEnd = got;
  return got > 0;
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

// The whole rule for a line, for the lines the one pass below does not make:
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
      file.atEnd = true;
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
    if (!fill(file, error)) return finish(error != 0 ? failFromErrno(error) : fail(kBadLastLine));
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
        file.atEnd = true;
        n = 0;
        return finish(atEnd());
      }
      return finish(fail(kBadLastLine));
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

// Most lines stand whole in the buffer, begin with no LF or form feed (the
// LF behind a CR was taken with its line), end in CR within the record and
// hold no tab or 0x1A: one pass of scan and copy makes their record. It
// takes whole 16-byte blocks, looking at bytes past the line (or stale bytes
// past the data) without using them, so it keeps away from the buffer's end.
ServiceResult readLine(OpenFile& file, char* recordArea, std::uint16_t& recordLength) {
  const std::size_t recordMax = file.maxRecordLength;
  const std::size_t start = file.bufferStart;
  const std::size_t waiting = file.bufferEnd - start;
  const std::size_t span = waiting < recordMax + 1 ? waiting : recordMax + 1;
  const char* next = file.buffer + start;
  if (waiting != 0 && kBufferSize - start >= span + kBlockSlack && next[0] != kLineFeed &&
      next[0] != kFormFeed) {
    const std::size_t end =
        scanAndCopyInBlocks(next, span, kCarriageReturn, kTab, kEndOfText, recordArea, recordMax);
    if (end < span && next[end] == kCarriageReturn) {
      // The LF behind the CR goes with the line, as in takeLineFeed.
      const std::size_t taken = end + 1 + (end + 1 < waiting && next[end + 1] == kLineFeed);
      file.bufferStart = start + taken;
      file.position += taken;
      recordLength = static_cast<std::uint16_t>(end);
      return ok();
    }
  }
  return readLineInRuns(file, recordArea, recordLength);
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
    file.atEnd = true;
    recordLength = 0;
    return atEnd();
  }
  if (have < recordMax) {
    // The file ends inside a record: the rest is lost, and the next read
    // meets the end.
    file.atEnd = true;
    return fail(kBadLastLine);
  }
  return ok();
}

}  // namespace

ServiceResult openInput(const FileDescription& description, Handle& handle) {
  if (!validSettings(description)) return fail(kHostFailure);
  OpenFile* file = freeSlot();
  if (file == nullptr) return fail(kHostFailure);
  // The name as written is tried first; only a miss costs a match of each
  // component. Non-blocking, so that a pipe in a file's place cannot hang
  // the open; reads of a regular file are not affected by it.
  constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  if (unsigned char bad = mapDosName(description.nameField, description.nameFieldWidth,
                                     description.nameLength, hostName, NameMatch::kAsWritten)) {
    return fail(bad);
  }
  int fd = ::open(hostName.path, kFlags);
  if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) {
    if (unsigned char bad = mapDosName(description.nameField, description.nameFieldWidth,
                                       description.nameLength, hostName)) {
      return fail(bad);
    }
    fd = ::open(hostName.path, kFlags);
  }
  if (fd < 0) return failFromErrno(errno);
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    int error = errno;
    ::close(fd);
    return failFromErrno(error);
  }
  // Folders are refused; devices and pipes are no board files.
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return fail(S_ISDIR(info.st_mode) ? kRefused : kHostFailure);
  }
  startFile(*file, description, Mode::kInput, fd, info, handle);
  return ok();
}

ServiceResult openOutput(const FileDescription& description, Handle& handle) {
  if (!validSettings(description)) return fail(kHostFailure);
  if (unsigned char bad = mapDosName(description.nameField, description.nameFieldWidth,
                                     description.nameLength, hostName, NameMatch::kAsWritten)) {
    return fail(bad);
  }
  if (removedPath[0] != '\0' && std::strcmp(hostName.path, removedPath) == 0) {
    matchLastComponent(hostName);
  } else if (unsigned char bad = mapDosName(description.nameField, description.nameFieldWidth,
                                            description.nameLength, hostName)) {
    return fail(bad);
  }
  removedPath[0] = '\0';
  // Never empty a folder's name or a file that a module is reading.
  if (hostName.exists && (S_ISDIR(hostName.info.st_mode) || heldOpenForInput(hostName.info))) {
    return fail(kRefused);
  }
  OpenFile* file = freeSlot();
  if (file == nullptr) return fail(kHostFailure);
  int fd =
      ::open(hostName.path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
  if (fd < 0) return failFromErrno(errno);
  // A device (a full disk's stand-in, a terminal) is written blocking.
  if (hostName.exists && !S_ISREG(hostName.info.st_mode)) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  }
  struct stat created {};
  startFile(*file, description, Mode::kOutput, fd, created, handle);
  return ok();
}

ServiceResult readNext(Handle handle, char* recordArea, std::uint16_t& recordLength) {
  // As findOpen, with the test for a file open for input in the same look:
  // a closed slot is never open for input.
  OpenFile& file = openFiles[handle % kMaxOpenFiles];
  if (file.handle != handle || file.mode != Mode::kInput) return fail(kReadNotInput);
  if (file.atEnd) {
    recordLength = 0;
    return atEnd();
  }
  if (file.organisation == Organisation::kFixedLength) {
    return readFixed(file, recordArea, recordLength);
  }
  return readLine(file, recordArea, recordLength);
}

ServiceResult writeRecord(Handle handle, const char* recordArea) {
  OpenFile* file = findOpen(handle);
  if (file == nullptr || file->mode != Mode::kOutput) return fail(kWriteNotOutput);
  const std::size_t recordMax = file->maxRecordLength;
  const bool lineSequential = file->organisation == Organisation::kLineSequential;
  // Room for the whole record and its line end, so that the record can be
  // copied whole and the line end put behind its last character that counts.
  if (kBufferSize - file->bufferEnd < recordMax + 2) {
    if (int error = flushPending(*file)) return failFromErrno(error);
  }
  char* out = file->buffer + file->bufferEnd;
  if (recordMax == kDirLineLength) {
    std::memcpy(out, recordArea, kDirLineLength);  // a fixed size: no call, no loop
  } else {
    std::memcpy(out, recordArea, recordMax);
  }
  if (!lineSequential) {
    file->bufferEnd += recordMax;
    return ok();
  }
  const std::size_t length = trimmedLength(out, recordMax);
  out[length] = kCarriageReturn;
  out[length + 1] = kLineFeed;
  file->bufferEnd += length + 2;
  return ok();
}

ServiceResult closeFile(Handle handle) {
  OpenFile* file = findOpen(handle);
  if (file == nullptr) return fail(kCloseNotOpen);
  int error = 0;
  if (file->mode == Mode::kOutput) error = flushPending(*file);
  // The slot is free whatever happens, so that a failed close is not retried.
  file->mode = Mode::kClosed;
  if (::close(file->fd) != 0 && error == 0 && errno != EINTR) error = errno;
  if (error != 0) return failFromErrno(error);
  return ok();
}

ServiceResult deleteFile(const FileDescription& description) {
  if (unsigned char bad = mapDosName(description.nameField, description.nameFieldWidth,
                                     description.nameLength, hostName)) {
    return fail(bad);
  }
  // A link is judged by what it leads to, so that a linked drive folder or
  // a link to a file being read is never removed; a dangling link is a file.
  if (hostName.exists && (S_ISDIR(hostName.info.st_mode) || heldOpenForInput(hostName.info))) {
    return fail(kRefused);
  }
  if (::unlink(hostName.path) != 0) return failFromErrno(errno);
  std::memcpy(removedPath, hostName.path, std::strlen(hostName.path) + 1);
  return ok();
}

void flushOpenFiles() {
  for (OpenFile& file : openFiles) {
    if (file.mode == Mode::kOutput) flushPending(file);
  }
}

}  // namespace textfile
