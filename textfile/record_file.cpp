// Record file service: its entry points (record_file.h), called by the
// file access modules. Each call checks for a stop signal (run.h), finds its
// file in the table of open files (open_files.h) and hands the records to
// the line-sequential reader and writer (line_sequential.h) or the
// fixed-record reader (fixed_record.h); the opens for output and the
// deletes go through the safe replacement (replacement.h), and in the check
// mode the dry run (dry_run.h) is told of every output. An input is looked
// at by the layer above right after its open returns (read_watch.h).
#include "textfile/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "textfile/board_inputs.h"
#include "textfile/decimal.h"
#include "textfile/dos_name.h"
#include "textfile/dry_run.h"
#include "textfile/entry_resolver.h"
#include "textfile/fixed_record.h"
#include "textfile/host.h"
#include "textfile/line_sequential.h"
#include "textfile/listing_comparison.h"
#include "textfile/open_files.h"
#include "textfile/read_watch.h"
#include "textfile/record_file_quick.h"
#include "textfile/replacement.h"
#include "textfile/run.h"
#include "textfile/safe_path.h"
#include "textfile/status.h"
#include "textfile/summary.h"

namespace textfile {
namespace {

static_assert(kMaxOpenFiles <= kMaxOpenInputs);

// The service's own state, one object for the process.
struct ServiceState {
  HostName hostName;  // the name being opened or deleted, mapped onto the host
};

ServiceState service;

// A host failure as its status. A call that a stop signal broke off ends
// the run here, not as a failure.
ServiceResult failFromHost(int error) {
  stopIfBrokenOff(error);
  return failFromErrno(error);
}

// The service's own reasons for an open it cannot make.
constexpr char kBadRecordLength[] = "the module's record length is not one the service takes";
constexpr char kTooManyOpen[] = "too many files are open";

bool validSettings(const FileDescription& description) {
  return description.maxRecordLength > 0 && description.maxRecordLength <= kMaxRecordLength;
}

// A delete or an open for output that fails names its file in the report of
// the failure (lastFailure): the name that its own replacement mapped.
ServiceResult failedReplacement(Replacement& replacement, ServiceResult result) {
  std::memcpy(service.hostName.path, replacement.host.path, sizeof service.hostName.path);
  dropReplacement(replacement);
  return result;
}

// Output: puts the temporary file in place once every pending byte has
// reached it, or discards it; the slot is free whatever happens, so that a
// failed close is not retried.
ServiceResult closeOutput(OpenFile& file) {
  int error = flushPending(file);
  const char* why = nullptr;
  file.mode = OpenMode::kClosed;
  file.quickWrites = false;
  const ListingOutcome outcome =
      file.compares ? finishListingComparison(checkStopped()) : ListingOutcome::kNotCompared;
  file.compares = false;
  if (file.sink == OutputSink::kComparisonOnly) {
    // A check has no temporary file: the comparison tells what the run
    // would have done.
    if (outcome == ListingOutcome::kKeepable) {
      tallyKeptListing();
    } else if (outcome != ListingOutcome::kNotCompared) {
      tallyListing(outcome != ListingOutcome::kNew, outcome == ListingOutcome::kChanged);
    }
  } else {
    const bool replaces = file.replacement.entryFound;
    // zazeduv -u: new bytes that equal the old file's leave it as it is, where
    // the name as written still leads to the very file compared.
    const bool keep = error == 0 && outcome == ListingOutcome::kKeepable &&
                      comparedFileStillThere(file.replacement.folder, file.replacement.writtenName);
    if (keep) {
      keepOldFile(file.replacement, file.fd);
      tallyKeptListing();
    } else if (error == 0) {
      error = putInPlace(file.replacement, file.fd, why);
    } else {
      hostClose(file.fd);
    }
    if (error != 0 || why != nullptr) discardTemporary(file.replacement);
    // The reports of a file in place name it where it stands now.
    if (file.replacement.state == ReplacementState::kInPlace) {
      std::memcpy(file.hostPath, file.replacement.host.path, sizeof file.hostPath);
      // Kept bytes that changed since they were compared count as changed.
      tallyListing(replaces,
                   outcome == ListingOutcome::kChanged || outcome == ListingOutcome::kKeepable);
    }
  }
  dropReplacement(file.replacement);
  if (why != nullptr && error != 0) return failFromErrnoBecause(error, why);
  if (why != nullptr) return failBecause(kHostFailure, why);
  if (error != 0) return failFromHost(error);
  return succeeded();
}

// An input that another process holds a lease on (kernel oplocks, an NFS
// delegation) refuses the non-blocking open with EWOULDBLOCK while its
// holder is asked to let it go. The path is opened once more to the entry
// alone (O_PATH, which no lease holds up, links judged as in every open);
// a regular file is then opened through that very descriptor, so that no
// other file can take its name meanwhile, as a blocking open opens it:
// waiting until the holder lets go, at most the kernel's lease-break time.
// Anything else is handed back as the O_PATH descriptor, unopened, for the
// refusal that follows: a FIFO, device or socket is never waited on. Where
// /proc is not there to reopen through, the refusal stands.
StepError openLeasedInput(const char* path, int& fd) {
  int entry = -1;
  if (const StepError error = safeOpen(path, O_PATH, entry); failed(error)) return error;
  struct stat info;
  if (int error = hostStat(entry, info)) {
    hostClose(entry);
    return hostStepError(error);
  }
  if (!S_ISREG(info.st_mode)) {
    fd = entry;
    return StepError{};
  }
  char reopen[32] = "/proc/self/fd/";
  const std::size_t prefix = std::strlen(reopen);
  *putDecimal(reopen + prefix, static_cast<std::uint64_t>(entry)) = '\0';
  const int error = hostOpenWaiting(kCurrentFolder, reopen, O_RDONLY | O_CLOEXEC | O_NOCTTY, fd);
  hostClose(entry);
  return hostStepError(error == ENOENT ? EWOULDBLOCK : error);
}

}  // namespace

ServiceResult openInput(const FileDescription& description, Handle& handle) {
  stopIfSignalled();
  if (!validSettings(description)) return failBecause(kHostFailure, kBadRecordLength);
  OpenFile* file = freeSlot(0);
  if (file == nullptr) return failBecause(kHostFailure, kTooManyOpen);
  // The name as written is tried first; only a miss costs a match of each
  // component. Non-blocking, so that a pipe in a file's place cannot hang
  // the open; reads of a regular file are not affected by it. A file under
  // another's lease is opened again as a blocking open would (openLeasedInput).
  constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  ResolvedEntry found;
  if (unsigned char bad =
          resolveEntry(description, EntryLook::kOpen, kFlags, service.hostName, found)) {
    return failFromMapping(bad, service.hostName);
  }
  int fd = found.fd;
  StepError error = found.openError;
  if (error.hostError == EWOULDBLOCK) error = openLeasedInput(service.hostName.path, fd);
  stopIfBrokenOff(error.hostError);
  if (failed(error)) return failFromOpen(error);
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
  // Its slot is chosen again now that its size is known.
  file = freeSlot(static_cast<std::uint64_t>(info.st_size));
  startFile(*file, description, OpenMode::kInput, fd, info, service.hostName.path, handle);
  noteOpenedForInput(info);
  // The survey and the check look at the file right after the open returns
  // (read_watch.h).
  keepOpenedInput(handle, service.hostName, info);
  return succeeded();
}

ServiceResult openOutput(const FileDescription& description, Handle& handle) {
  stopIfSignalled();
  if (!validSettings(description)) {
    dropPendingDelete();
    return failBecause(kHostFailure, kBadRecordLength);
  }
  // The delete's resolution where one came before, else a new one: the
  // replacement moves to the file's slot once it is open.
  Replacement* resolved = nullptr;
  const ServiceResult result = resolveOutput(description, resolved);
  Replacement& replacement = *resolved;
  if (result.status != kSuccess) return failedReplacement(replacement, result);
  // An output's size is not known: it may fill a buffer.
  OpenFile* file = freeSlot(kBufferSize);
  if (file == nullptr) {
    return failedReplacement(replacement, failBecause(kHostFailure, kTooManyOpen));
  }
  // Where the bytes go is chosen here, once: a check writes nothing.
  const OutputSink sink =
      serviceMode() == ServiceMode::kCheck ? OutputSink::kComparisonOnly : OutputSink::kHost;
  int fd = -1;
  if (sink == OutputSink::kComparisonOnly) {
    // What the create would meet, without the create.
    if (int error = mayCreateTemporary(replacement)) {
      return failedReplacement(replacement, failFromHost(error));
    }
    noteOutputOpened(description, replacement.host, replacement.folder, replacement.writtenName,
                     replacement.entryFound, replacement.entry);
    // The leftovers that a run would remove are only named.
    sweepStaleTemporaries(replacement, LeftoverHandling::kReport);
  } else {
    sweepStaleTemporaries(replacement, LeftoverHandling::kRemove);
    if (int error = createTemporary(replacement, fd)) {
      return failedReplacement(replacement, failFromHost(error));
    }
  }
  struct stat created {};
  startFile(*file, description, OpenMode::kOutput, fd, created, replacement.host.path, handle);
  file->sink = sink;
  file->compares =
      startListingComparison(description, replacement.host, replacement.folder,
                             replacement.writtenName, replacement.entryName, checkStopped());
  moveReplacement(replacement, file->replacement);
  return succeeded();
}

ServiceResult readNext(Handle handle, char* recordArea, std::uint16_t& recordLength) {
  // The modules make most lines in the quick step first
  // (record_file_quick.h); this is the read of every other record.
  stopIfSignalled();
  // As findOpen, with the test for a file open for input in the same look:
  // a closed slot is never open for input.
  OpenFile& file = slotOf(handle);
  if (file.handle != handle || file.mode != OpenMode::kInput) {
    return failBecause(kReadNotInput, "the file is not open for reading");
  }
  if (file.atEnd) {
    recordLength = 0;
    return ServiceResult{kAtEnd, 0};
  }
  const ServiceResult result = file.organisation == Organisation::kFixedLength
                                   ? readFixed(file, recordArea, recordLength)
                                   : readLineInRuns(file, recordArea, recordLength);
  ++file.records;  // at a failure, the number of the record that failed
  return result;
}

namespace {

// Every write that the quick step below does not make.
[[gnu::noinline]] ServiceResult writeInFull(Handle handle, const char* recordArea) {
  stopIfSignalled();
  OpenFile* file = findOpen(handle);
  if (file == nullptr || file->mode != OpenMode::kOutput) {
    return failBecause(kWriteNotOutput, "the file is not open for writing");
  }
  const std::size_t recordMax = file->maxRecordLength;
  const bool lineSequential = file->organisation == Organisation::kLineSequential;
  // Room for the whole record and its line end, so that the record can be
  // copied whole and the line end put behind its last character that counts:
  // below kBufferSize, the buffer's slack holds the rest of the longest.
  if (file->bufferEnd >= kBufferSize) {
    if (int error = flushWholeBlocks(*file)) return failFromHost(error);
  }
  if (!lineSequential) {
    std::memcpy(file->buffer + file->bufferEnd, recordArea, recordMax);
    file->bufferEnd += recordMax;
    return succeeded();
  }
  writeLineInFull(*file, recordArea);
  return succeeded();
}

}  // namespace

ServiceResult writeRecord(Handle handle, const char* recordArea) {
  // The lines of a DIR listing file, most of what a run writes, go in the
  // quick step (record_file_quick.h), which IODIR makes first itself. A
  // stop signal is met in writeInFull, which every write after it makes.
  if (writeRecordQuickly(handle, recordArea)) return succeeded();
  return writeInFull(handle, recordArea);
}

ServiceResult closeFile(Handle handle) {
  stopIfSignalled();
  OpenFile* file = findOpen(handle);
  if (file == nullptr) return failBecause(kCloseNotOpen, "the file is not open");
  if (file->mode == OpenMode::kOutput) return closeOutput(*file);
  struct stat info {};
  info.st_dev = file->device;
  info.st_ino = file->inode;
  noteClosedForInput(info);
  // The slot is free whatever happens, so that a failed close is not retried.
  file->mode = OpenMode::kClosed;
  file->quickLineWidth = 0;
  if (int error = hostClose(file->fd)) return failFromHost(error);
  return succeeded();
}

ServiceResult deleteFile(const FileDescription& description) {
  stopIfSignalled();
  // Kept for the open for output of the same name, which replaces the file.
  const HostName* resolved = nullptr;
  const ServiceResult result = resolveDelete(description, resolved);
  if (result.status != kSuccess)
    std::memcpy(service.hostName.path, resolved->path, sizeof service.hostName.path);
  return result;
}

bool listingPutInPlace(Handle handle) {
  // The slot of a closed file keeps its replacement until it is used again.
  const OpenFile& file = slotOf(handle);
  return handle != kNoHandle && file.handle == handle && file.mode == OpenMode::kClosed &&
         (file.replacement.state == ReplacementState::kInPlace ||
          file.replacement.state == ReplacementState::kKept);
}

FailureFacts lastFailure(Handle handle) {
  FailureFacts facts = lastFailureFacts();
  if (facts.hostPath == nullptr) facts.hostPath = service.hostName.path;
  facts.recordNumber = 0;
  // The file's slot, also after a failed close has freed it.
  const OpenFile& file = slotOf(handle);
  if (handle != kNoHandle && file.handle == handle) {
    facts.hostPath = file.hostPath;
    facts.recordNumber = file.records;
    loneFeedLines(handle, facts.firstLoneFeedLine, facts.lastLoneFeedLine);
  }
  return facts;
}

void resetRecordFile() {
  service = ServiceState{};
}

}  // namespace textfile
