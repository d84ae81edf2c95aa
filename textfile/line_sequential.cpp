// The line-sequential reader's and writer's full steps (line_sequential.h).
#include "textfile/line_sequential.h"

#include <cstring>

#include "textfile/run.h"

namespace textfile {
namespace {

constexpr std::size_t kTabInterval = 8;
constexpr std::size_t kLastTabStop = kMaxRecordLength;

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

}  // namespace

// The lines that need the full step: LF or form-feed bytes where the record begins, a tab, a 0x1A,
// a line longer than the record, or one that runs past the buffered bytes. Plain runs are copied
// one by one and the buffer is filled again as they need.
ServiceResult readLineInRuns(OpenFile& file, char* recordArea, std::uint16_t& recordLength) {
  const std::size_t recordMax = file.maxRecordLength;
  int error = 0;
  // Pass over the LF and form-feed bytes where the record begins.
  for (;;) {
    if (!fill(file, error)) {
      recordLength = 0;
      if (error != 0) return failedFill(error);
      meetEnd(file);
      return ServiceResult{kAtEnd, 0};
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
      return finish(succeeded());
    }
    if (p >= recordMax) return finish(succeeded());
    takeByte(file);
    ++n;
    if (c == kEndOfText) {
      if (p == 0) {
        meetEnd(file);
        n = 0;
        return finish(ServiceResult{kAtEnd, 0});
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

void writeLineInFull(OpenFile& file, const char* recordArea) {
  char* out = file.buffer + file.bufferEnd;
  std::memcpy(out, recordArea, file.maxRecordLength);
  endLine(file, trimmedLength(out, file.maxRecordLength));
}

ServiceResult failedFill(int error) {
  if (error == kFileShrank) return failBecause(kHostFailure, "the file shrank while it was read");
  stopIfBrokenOff(error);
  return failFromErrno(error);
}

}  // namespace textfile
