// The table of open files, their handles and their buffers' exchange with
// the host (open_files.h).
#include "textfile/open_files.h"

#include <cstring>

#include "textfile/dry_run.h"
#include "textfile/host.h"
#include "textfile/listing_comparison.h"
#include "textfile/progress.h"

namespace textfile {
namespace {

constexpr std::size_t kPage = 4096;

// The table's own state beside its slots, one object for the process.
struct OpenFilesState {
  Handle lastHandle = kNoHandle;
  // How far into each slot's buffer its files have reached so far, in
  // pages: those are the run's already.
  std::size_t slotPages[kMaxOpenFiles]{};
};

OpenFilesState table;

std::size_t pagesFor(std::uint64_t bytes) {
  const std::uint64_t held = bytes < kBufferSize ? bytes : kBufferSize;
  return static_cast<std::size_t>((held + kPage - 1) / kPage);
}

}  // namespace

OpenFile openFiles[kMaxOpenFiles];

OpenFile* freeSlot(std::uint64_t bytes) {
  const std::size_t needed = pagesFor(bytes);
  OpenFile* chosen = nullptr;
  std::size_t chosenNew = 0;    // pages the file would touch anew there
  std::size_t chosenPages = 0;  // pages touched there so far
  for (std::size_t slot = 0; slot < kMaxOpenFiles; ++slot) {
    const OpenFile& file = openFiles[slot];
    if (file.mode != OpenMode::kClosed) continue;
    // A closed slot still holds its last file's sizes.
    const std::size_t reached = pagesFor(file.position > file.length ? file.position : file.length);
    if (reached > table.slotPages[slot]) table.slotPages[slot] = reached;
    const std::size_t pages = table.slotPages[slot];
    const std::size_t anew = needed > pages ? needed - pages : 0;
    // Fewest new pages; among those, the slot touched least, so that the
    // large buffers stay free for large files.
    if (chosen == nullptr || anew < chosenNew || (anew == chosenNew && pages < chosenPages)) {
      chosen = &openFiles[slot];
      chosenNew = anew;
      chosenPages = pages;
    }
  }
  return chosen;
}

void startFile(OpenFile& file, const FileDescription& description, OpenMode mode, int fd,
               const struct stat& info, const char* hostPath, Handle& handle) {
  // The next handle above every one given so far that names this slot;
  // kNoHandle (0, slot 0) is never given.
  const auto slot = static_cast<Handle>(&file - openFiles);
  Handle next = (table.lastHandle / kMaxOpenFiles + 1) * kMaxOpenFiles + slot;
  if (next == kNoHandle) next += kMaxOpenFiles;
  table.lastHandle = next;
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
  const bool quickLines = mode == OpenMode::kInput &&
                          description.organisation == Organisation::kLineSequential &&
                          description.maxRecordLength % 16 == 0;
  file.quickLineWidth = quickLines ? description.maxRecordLength : 0;
  file.quickWrites = mode == OpenMode::kOutput &&
                     description.organisation == Organisation::kLineSequential &&
                     description.maxRecordLength == kFixedCopyLength;
  file.sink = OutputSink::kHost;
  file.watched = false;
  file.compares = false;
  file.bufferStart = 0;
  file.bufferEnd = 0;
  file.buffer[0] = kBufferEndMark;
  file.records = 0;
  std::memcpy(file.hostPath, hostPath, std::strlen(hostPath) + 1);
  handle = file.handle;
}

bool fill(OpenFile& file, StepError& error) {
  if (file.bufferStart < file.bufferEnd) return true;
  // The file is read as long as it was when it was opened, which also
  // spares the read that would only find its end.
  // No byte past that length is read, so bytes added to the file while it
  // is read are never half taken.
  if (file.position >= file.length) return false;
  const std::uint64_t left = file.length - file.position;
  std::size_t got = 0;
  error =
      hostStepError(hostRead(file.fd, file.buffer, left < kBufferSize ? left : kBufferSize, got));
  file.bufferStart = 0;
  file.bufferEnd = got;
  file.buffer[got] = kBufferEndMark;
  progressRead(got);
  if (!failed(error) && got == 0) error.own = ServiceError::kFileShrank;
  return got > 0;
}

namespace {

// Hands the first count pending bytes on (flushPending).
int handOn(OpenFile& file, std::size_t count) {
  if (count == 0) return 0;
  if (file.compares) compareListingBytes(file.buffer + file.bufferStart, count);
  std::size_t written = count;
  int error = 0;
  if (file.sink != OutputSink::kComparisonOnly) {
    error = hostWriteAll(file.fd, file.buffer + file.bufferStart, count, written);
  }
  file.bufferStart += written;
  file.position += written;
  if (file.bufferStart == file.bufferEnd) file.bufferStart = file.bufferEnd = 0;
  return error;
}

}  // namespace

int flushPending(OpenFile& file) {
  return handOn(file, file.bufferEnd - file.bufferStart);
}

int flushWholeBlocks(OpenFile& file) {
  const std::size_t pending = file.bufferEnd - file.bufferStart;
  const std::size_t tail = static_cast<std::size_t>((file.position + pending) % kBufferSize);
  if (int error = handOn(file, pending - tail)) return error;
  if (file.bufferStart != 0) {
    std::memmove(file.buffer, file.buffer + file.bufferStart, tail);
    file.bufferStart = 0;
    file.bufferEnd = tail;
  }
  return 0;
}

void discardOpenOutputs() {
  for (OpenFile& file : openFiles) {
    if (file.mode == OpenMode::kOutput) discardTemporary(file.replacement);
  }
}

void resetOpenFiles() {
  for (OpenFile& file : openFiles) {
    if (file.mode == OpenMode::kOutput) {
      discardTemporary(file.replacement);
      dropReplacement(file.replacement);
    }
    if (file.mode != OpenMode::kClosed && file.fd >= 0) hostClose(file.fd);
    file.mode = OpenMode::kClosed;
    file.handle = kNoHandle;
    file.position = 0;
    file.length = 0;
  }
  table = OpenFilesState{};
}

}  // namespace textfile
