// The line-sequential reader and writer of the record file service: a line
// of text becomes a record padded with spaces (tabs expanded, a 0x1A at a
// line's start taken as the end), and a record becomes a line without its
// trailing spaces, ended by CR LF. Each has a quick step, inline here so
// that the modules make it without a call (record_file_quick.h), for the
// lines that need no rule of their own, and a full step for every other
// line. The reader of a watched file notes what it keeps as data
// (read_watch.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "textfile/byte_scan.h"
#include "textfile/open_files.h"
#include "textfile/status.h"

namespace textfile {

constexpr char kCarriageReturn = 0x0D;
constexpr char kLineFeed = 0x0A;
constexpr char kFormFeed = 0x0C;
constexpr char kTab = 0x09;
constexpr char kEndOfText = 0x1A;

static_assert(kBufferEndMark == kEndOfText);

// The quick step of a read, for a file whose quickLineWidth is Width: most
// lines stand whole in the buffer, begin with no LF or form feed (the LF
// behind a CR was taken with its line), end in CR within the record and
// hold no tab or 0x1A: one pass of scan and copy makes their record, into
// recordArea and the same bytes into copy. The 0x1A that the buffer holds
// behind the file's bytes ends the scan where the line does not stand
// whole in the buffer (or no byte waits), so the scan takes whole 16-byte
// blocks, looking at bytes past that mark (stale bytes, or the slack behind
// the buffer) without using them. Answers false, having taken nothing,
// where the line needs the full step. Where the first byte is an LF, a form
// feed, a tab or 0x1A, the areas are as they were (the full step may meet
// the end of the file and leave them so); else they may hold some of the
// line's bytes, and the full step, which then fills the whole record, makes
// them anew.
template <std::size_t Width>
[[gnu::always_inline]] inline bool readLineQuickly(OpenFile& file, char* recordArea, char* copy,
                                                   std::uint16_t& recordLength) {
  const std::size_t start = file.bufferStart;
  const char* next = file.buffer + start;
  const std::size_t end = copyLineAtStartInBlocks<Width>(next, kCarriageReturn, kTab, kEndOfText,
                                                         kLineFeed, kFormFeed, recordArea, copy);
  if (end == kNotALine) return false;
  // The LF behind the CR goes with the line, as in the full step (the byte
  // behind the CR is the file's or the mark).
  const std::size_t taken = end + 1 + (next[end + 1] == kLineFeed);
  file.bufferStart = start + taken;
  file.position += taken;
  ++file.records;
  recordLength = static_cast<std::uint16_t>(end);
  return true;
}

// The full step of a read: the whole rule for a line, for the lines the
// quick step does not make. Out of line, as it is the rare case. A watched
// file is read by a step of its own that notes what it sees, chosen by one
// test here.
[[gnu::noinline]] ServiceResult readLineInRuns(OpenFile& file, char* recordArea,
                                               std::uint16_t& recordLength);

// A line-sequential record, copied to the end of the pending bytes (at
// pending, the bufferEnd of the copy), is kept up to its text's length, and
// CR LF goes behind it. The end is taken from the caller rather than loaded
// again: the copy's byte stores may alias it, which would force a reload.
inline void endLine(OpenFile& file, std::size_t pending, std::size_t textLength) {
  constexpr char kLineEnd[2] = {kCarriageReturn, kLineFeed};
  std::memcpy(file.buffer + pending + textLength, kLineEnd, sizeof kLineEnd);
  file.bufferEnd = pending + textLength + sizeof kLineEnd;
}

// The quick step of a write, for a file whose quickWrites is set (records
// of kFixedCopyLength) while quickLineFits: copied, trimmed and ended in one
// step. A line may run past kBufferSize into the buffer's slack, so that
// the buffer is flushed in whole blocks (flushWholeBlocks).
inline bool quickLineFits(const OpenFile& file) {
  return file.bufferEnd < kBufferSize;
}
inline void writeLineQuickly(OpenFile& file, const char* recordArea) {
  const std::size_t pending = file.bufferEnd;
  endLine(file, pending, copyAndTrim<kFixedCopyLength>(recordArea, file.buffer + pending));
}

// The full step of a write of a line-sequential record, once the buffer has
// room for it: kept up to its last character that counts, CR LF behind.
void writeLineInFull(OpenFile& file, const char* recordArea);

// The lines that end with LF alone in front of the point where the read of
// the file of handle found no CR for its line (FailureFacts): false where
// that read was no such failure or none does.
bool loneFeedLines(Handle handle, std::uint64_t& first, std::uint64_t& last);

// Puts the reader's own state back as the process starts it: no lone feeds
// noted. For a test that runs several starts in one process.
void resetLineReader();

// A failed fill as its status: the host's failure (a stop signal that broke
// the read off ends the run here), or a file cut while it was read.
ServiceResult failedFill(StepError error);

}  // namespace textfile
