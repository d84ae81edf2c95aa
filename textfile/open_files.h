// The record file service's table of open files: what the service knows of
// each open file, the handles that name them, and each file's buffer with
// its exchange with the host (fill for a reader, flushPending for the
// writer). Used by the service's entry points (record_file.cpp), its
// readers and writer (line_sequential.cpp, fixed_record.cpp), and the run's
// stop (run.cpp), which discards the temporary files of the open outputs.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>

#include "textfile/dos_name.h"
#include "textfile/file_description.h"
#include "textfile/replacement.h"
#include "textfile/service_limits.h"

namespace textfile {

// Bytes behind the buffer that the reader's block scan may look at: it
// reads whole 16-byte blocks up to a record's length past any unread byte.
constexpr std::size_t kScanSlack = kMaxRecordLength + 16;
// The byte an input buffer holds just behind the bytes the file gave (and
// where it holds none): a 0x1A, which ends the quick read's scan before any
// byte that is not the file's.
constexpr char kBufferEndMark = 0x1A;

enum class OpenMode : std::uint8_t { kClosed, kInput, kOutput };

// Where an open output's bytes go, chosen once at its open: to the host, in
// the temporary file that its close puts in place (a run); or nowhere but
// the comparison with the file there now (a check, which writes nothing).
enum class OutputSink : std::uint8_t { kHost, kComparisonOnly };

// One open file: its settings, its place in the file and its own buffer.
struct OpenFile {
  Handle handle;
  OpenMode mode;
  Organisation organisation;
  std::uint16_t maxRecordLength;
  int fd;        // an output whose sink is kComparisonOnly: none, -1
  dev_t device;  // with inode: keeps a file being read from being replaced
  ino_t inode;
  std::uint64_t position;  // bytes taken from, or handed to, the file so far
  std::uint64_t length;    // the file's length when it was opened
  bool atEnd;              // a read has met the end; later reads meet it again
  // Open for input, line-sequential with a record length of a multiple of
  // 16, end not met: that record length, for which the quick read
  // (record_file_quick.h) may make the records; else 0.
  std::uint16_t quickLineWidth;
  // Open for output, line-sequential with records of kFixedCopyLength:
  // writeRecord may write them in its quick step.
  bool quickWrites;
  // Open for input: its reader notes what it sees (read_watch.h).
  bool watched;
  // Open for output: where its bytes go, and whether they are compared
  // with the file there now (listing_comparison.h) as they leave the buffer.
  OutputSink sink;
  bool compares;
  std::size_t bufferStart;      // input: next unread byte; output: first unwritten byte
  std::size_t bufferEnd;        // end of the valid (input) or pending (output) bytes
  Replacement replacement;      // output: the file that the close puts in place
  std::uint64_t records;        // records read so far
  char hostPath[kMaxHostPath];  // where the name led, for the report of a failure
  char buffer[kBufferSize + kScanSlack];
};

extern OpenFile openFiles[kMaxOpenFiles];

// A handle names its slot: startFile gives each file a handle whose
// remainder by kMaxOpenFiles is the file's place in the table, so a call
// finds its file with one look. The slot may be closed or another file's.
constexpr OpenFile& slotOf(Handle handle) {
  return openFiles[handle % kMaxOpenFiles];
}

// The open file of handle, or nullptr.
inline OpenFile* findOpen(Handle handle) {
  OpenFile& file = slotOf(handle);
  if (file.mode == OpenMode::kClosed || file.handle != handle) return nullptr;
  return &file;
}

// A free slot (nullptr where none is) for a file of about bytes: the one
// whose buffer earlier files have touched far enough for it, else as far
// as can be, so that the run's files share as few buffers' pages as they
// can (the pages a buffer has touched stay the run's).
OpenFile* freeSlot(std::uint64_t bytes);

// Fills the free slot file for a file just opened (info: its stat; hostPath:
// where its name led) and gives it a handle never given before.
void startFile(OpenFile& file, const FileDescription& description, OpenMode mode, int fd,
               const struct stat& info, const char* hostPath, Handle& handle);

// Input: makes at least one unread byte available, kBufferEndMark behind
// the last. Answers false at the end of the file, or with error set when
// the host fails or the file ends early: ServiceError::kFileShrank where it
// ends before the length it had at its open (another process cut it while
// it was read, and what is left of it is no whole file).
bool fill(OpenFile& file, StepError& error);

// A read has met the end of the file: every later read meets it again.
inline void meetEnd(OpenFile& file) {
  file.atEnd = true;
  file.quickLineWidth = 0;
}

// Output: hands the pending bytes to the comparison where the file
// compares, then to its sink (the host, or none).
// Bytes the host took are dropped from the buffer even
// when the rest fails, so none is written twice.
int flushPending(OpenFile& file);

// The writer fills an output's buffer to kBufferSize bytes and past, its
// last record running on into the buffer's slack, which holds the longest
// record and its line end.
static_assert(kMaxRecordLength + 2 <= kScanSlack);
// Output whose buffer is full: as flushPending, for the pending bytes up to
// the last multiple of kBufferSize in the file that they reach; the rest
// (less than kBufferSize) moves to the buffer's start. Each write then
// starts and ends on a 64 KiB boundary of the file: on ext4, writes of
// the whole records that fit (a few bytes short of 64 KiB, at offsets that
// drift) took about half as much kernel time again for the same bytes.
int flushWholeBlocks(OpenFile& file);

// Removes the temporary file of every open output file, so that a run that
// stops early leaves each file it was replacing as it was.
void discardOpenOutputs();

// Puts the table back as the process starts it: every slot closed (a file
// still open is closed, an output's temporary file removed), no handle
// given, no buffer's pages counted. For a test that runs several starts in
// one process.
void resetOpenFiles();

}  // namespace textfile
