// The line-sequential reader's and writer's full steps (line_sequential.h).
#include "textfile/line_sequential.h"

#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "textfile/host.h"
#include "textfile/read_watch.h"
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

// The last read that found no CR for its line, and the lines in front of it
// that end with LF alone.
struct LoneFeeds {
  Handle handle;
  std::uint64_t first;
  std::uint64_t last;
};

// The line reader's state, one object for the process.
struct LineReaderState {
  LoneFeeds loneFeeds;  // handle kNoHandle: none
  // The second read of a file from its start, for its lone feeds.
  char reread[16384];
};

LineReaderState lines;

// A line that the file ends in, or a 0x1A cuts, before its CR: where the
// lines behind the last CR end with LF alone, the failure names them,
// counted by LF ends, as an editor shows them. The file is read once more
// from its start, up to that point, through a second open of the same open
// file; nothing of the read in progress is touched. Where that cannot be
// done, the failure names the record as before.
[[gnu::noinline]] void noteLoneFeeds(const OpenFile& file) {
  lines.loneFeeds = LoneFeeds{kNoHandle, 0, 0};
  char path[32];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", file.fd);
  int fd = -1;
  if (hostOpen(kCurrentFolder, path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0, fd) != 0) {
    return;
  }
  std::uint64_t offset = 0;
  std::uint64_t feeds = 0;        // LF bytes so far
  std::uint64_t feedsBefore = 0;  // LF bytes up to the last CR and the LF behind it
  bool afterCr = false;
  while (offset < file.position) {
    const std::uint64_t left = file.position - offset;
    std::size_t got = 0;
    if (hostRead(fd, lines.reread, left < sizeof lines.reread ? left : sizeof lines.reread, got) !=
            0 ||
        got == 0) {
      break;
    }
    for (std::size_t i = 0; i < got; ++i) {
      const char c = lines.reread[i];
      if (c == kLineFeed) {
        ++feeds;
        if (afterCr) feedsBefore = feeds;
      } else if (c == kCarriageReturn) {
        feedsBefore = feeds;
      }
      afterCr = c == kCarriageReturn;
    }
    offset += got;
  }
  hostClose(fd);
  if (offset == file.position && feeds > feedsBefore) {
    lines.loneFeeds = LoneFeeds{file.handle, feedsBefore + 1, feeds};
  }
}

// ---------------------------------------------------------------------------
// A watched file (read_watch.h): the reader notes what it keeps as data and
// where a 0x1A ends the file, as it reads.

std::uint64_t feedsIn(const char* bytes, std::size_t count) {
  return static_cast<std::uint64_t>(std::count(bytes, bytes + count, kLineFeed));
}

// The line, counted by LF ends, that holds the byte at offset at of the
// buffer.
std::uint64_t lineAt(const LineWatch& watch, const OpenFile& file, std::size_t at) {
  return watch.feedsBefore + feedsIn(file.buffer, at) + 1;
}

// The LF bytes of bytes, and whether one of them has no CR just in front
// of it (afterCr: the byte before bytes was a CR). Only such an LF can be
// kept as data: an LF behind a CR is taken with the line the CR ends.
std::uint64_t walkFeeds(const char* bytes, std::size_t count, bool afterCr, bool& loneFeed) {
  const char* const end = bytes + count;
  std::uint64_t feeds = 0;
  for (const char* at = bytes; at < end; ++at) {
    at = static_cast<const char*>(std::memchr(at, kLineFeed, static_cast<std::size_t>(end - at)));
    if (at == nullptr) break;
    ++feeds;
    if (!(at == bytes ? afterCr : at[-1] == kCarriageReturn)) loneFeed = true;
  }
  return feeds;
}

// fill, for a watched file: the LF bytes of each buffer are counted as it
// comes, and from a buffer where an LF may be data on, the file is read by
// this full step alone, which sees every such LF (the quick step would keep
// it as data unseen).
bool fillWatched(OpenFile& file, StepError& error) {
  if (file.bufferStart < file.bufferEnd) return true;
  if (!fill(file, error)) return false;
  if (LineWatch* watch = lineWatchFor(file.handle)) {
    bool loneFeed = false;
    watch->feedsBefore += watch->feedsInBuffer;
    watch->feedsInBuffer = walkFeeds(file.buffer, file.bufferEnd, watch->afterCr, loneFeed);
    watch->afterCr = file.buffer[file.bufferEnd - 1] == kCarriageReturn;
    if (loneFeed) file.quickLineWidth = 0;
  }
  return true;
}

template <bool Watched>
bool fillFor(OpenFile& file, StepError& error) {
  if constexpr (Watched) {
    return fillWatched(file, error);
  } else {
    return fill(file, error);
  }
}

// The run of run bytes at offset start of the buffer, inside a record: its
// LF bytes are data.
void noteDataFeeds(const OpenFile& file, std::size_t start, std::size_t run) {
  LineWatch* watch = lineWatchFor(file.handle);
  if (watch == nullptr) return;
  const void* first = std::memchr(file.buffer + start, kLineFeed, run);
  if (first == nullptr) return;
  if (watch->looseFeeds == 0) {
    watch->firstLooseLine = lineAt(
        *watch, file, static_cast<std::size_t>(static_cast<const char*>(first) - file.buffer));
  }
  watch->looseFeeds += feedsIn(file.buffer + start, run);
}

// The 0x1A just taken, where a record begins: the end of the file.
void noteEndMark(const OpenFile& file) {
  LineWatch* watch = lineWatchFor(file.handle);
  if (watch == nullptr) return;
  const std::uint64_t after = file.length - file.position;
  if (after > 0) {
    watch->endMarkLine = lineAt(*watch, file, file.bufferStart - 1);
    watch->bytesAfterEndMark = after;
  }
  watch->finished = true;
}

// The reader reads no further: at the end, or at a line it fails.
void finishWatch(const OpenFile& file) {
  if (LineWatch* watch = lineWatchFor(file.handle)) watch->finished = true;
}

// The lines that need the full step: LF or form-feed bytes where the record
// begins, a tab, a 0x1A, a line longer than the record, or one that runs
// past the buffered bytes. Plain runs are copied one by one and the buffer
// is filled again as they need. A watched file notes what it sees.
template <bool Watched>
[[gnu::always_inline]] inline ServiceResult readLine(OpenFile& file, char* recordArea,
                                                     std::uint16_t& recordLength) {
  const std::size_t recordMax = file.maxRecordLength;
  StepError error;
  // Pass over the LF and form-feed bytes where the record begins.
  for (;;) {
    if (!fillFor<Watched>(file, error)) {
      recordLength = 0;
      if (failed(error)) return failedFill(error);
      meetEnd(file);
      if constexpr (Watched) finishWatch(file);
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
    if (!fillFor<Watched>(file, error)) {
      if (failed(error)) return finish(failedFill(error));
      noteLoneFeeds(file);
      if constexpr (Watched) finishWatch(file);
      return finish(failBecause(kBadLastLine, "the file ends before the line's CR"));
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
      if constexpr (Watched) noteDataFeeds(file, file.bufferStart, run);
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
        if constexpr (Watched) noteEndMark(file);
        meetEnd(file);
        n = 0;
        return finish(ServiceResult{kAtEnd, 0});
      }
      noteLoneFeeds(file);
      if constexpr (Watched) finishWatch(file);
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

[[gnu::noinline]] ServiceResult readWatchedLine(OpenFile& file, char* recordArea,
                                                std::uint16_t& recordLength) {
  return readLine<true>(file, recordArea, recordLength);
}

}  // namespace

bool loneFeedLines(Handle handle, std::uint64_t& first, std::uint64_t& last) {
  if (handle == kNoHandle || lines.loneFeeds.handle != handle) return false;
  first = lines.loneFeeds.first;
  last = lines.loneFeeds.last;
  return true;
}

void resetLineReader() {
  lines.loneFeeds = LoneFeeds{kNoHandle, 0, 0};
}

ServiceResult readLineInRuns(OpenFile& file, char* recordArea, std::uint16_t& recordLength) {
  if (file.watched) [[unlikely]] {
    return readWatchedLine(file, recordArea, recordLength);
  }
  return readLine<false>(file, recordArea, recordLength);
}

void writeLineInFull(OpenFile& file, const char* recordArea) {
  const std::size_t pending = file.bufferEnd;
  char* out = file.buffer + pending;
  std::memcpy(out, recordArea, file.maxRecordLength);
  endLine(file, pending, trimmedLength(out, file.maxRecordLength));
}

ServiceResult failedFill(StepError error) {
  if (error.own == ServiceError::kFileShrank) {
    return failUnread(kHostFailure, "the file shrank while it was read");
  }
  stopIfBrokenOff(error.hostError);
  return failFromErrno(error.hostError);
}

}  // namespace textfile
