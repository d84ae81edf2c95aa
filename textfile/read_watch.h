// What the layers above the record file service learn of an input: the
// facts of its open (openedInput), and what the readers see, as they read,
// of an input whose reads are watched:
// plain facts that the layer above the service turns into the check's
// warnings. The line-sequential reader notes the LF bytes it keeps as data
// and a 0x1A that ends the file where a record begins before the file's
// end; the fixed-record reader notes the records that hold CR or LF bytes,
// buffer by buffer as it fills. Each reader notes with its own rules for
// where a record begins; an input that is not watched costs its reader no
// more than the one test of its flag per full read.
//
// One listing source and one fixed-record file are watched at a time: a
// watch lasts until its facts have been told (endLineWatch,
// endRecordWatch), or until the next watch of its kind begins.
#pragma once

#include <sys/stat.h>

#include <cstdint>

#include "textfile/dos_name.h"
#include "textfile/file_description.h"

namespace textfile {

// A line-sequential file's reads. Lines are numbered by LF ends, as an
// editor numbers them.
struct LineWatch {
  Handle handle;                 // kNoHandle: none is watched
  bool finished;                 // the reader reads no more of it: the facts are whole
  std::uint64_t looseFeeds;      // LF bytes the reader kept as data
  std::uint64_t firstLooseLine;  // the line that the first of them ends
  // A 0x1A where a record begins with bytes behind it: its line, and the
  // bytes behind it; else 0.
  std::uint64_t endMarkLine;
  std::uint64_t bytesAfterEndMark;
  // The reader's own count: the LF bytes of the buffers before the one it
  // reads now and of that one, and whether the last byte read into the
  // buffer was a CR.
  std::uint64_t feedsBefore;
  std::uint64_t feedsInBuffer;
  bool afterCr;
};

// A fixed-record file's reads: the records that hold a CR or LF byte.
struct RecordWatch {
  Handle handle;
  bool finished;
  std::uint64_t firstRecord;  // from 1
  std::uint64_t lastRecord;
  std::uint64_t records;  // how many do
};

// The input the service opened last, as it opened it: what the layers
// above look at right after the open returns.
struct OpenedInput {
  // Valid until the next service call: where its name led, and the open
  // file's stat.
  const HostName* host;
  const struct stat* info;
  std::uint64_t length;  // its length at the open
  Organisation organisation;
  std::uint16_t recordLength;
};
// False where handle names no file open for input or not the last opened.
bool openedInput(Handle handle, OpenedInput& input);
// Kept by the service's open for input (record_file.cpp).
void keepOpenedInput(Handle handle, const HostName& host, const struct stat& info);

// Starts watching the reads of the input of handle, before its first read,
// by its organisation. A watch of the same kind not yet ended is dropped:
// its facts are told first.
void watchReads(Handle handle);

const LineWatch& lineWatch();
const RecordWatch& recordWatch();
void endLineWatch();
void endRecordWatch();

// The watches' state, one object for the process (readWatchState). It
// stands in the header so that readsEverWatched tests on inline; the other
// fields are read_watch.cpp's alone.
struct ReadWatchState {
  // Whether any input's reads have been watched.
  bool everWatched = false;
  LineWatch lines{};
  RecordWatch records{};
  Handle opened = kNoHandle;  // the input opened last
  const HostName* openedHost = nullptr;
  struct stat openedInfo {};
};

extern ReadWatchState readWatchState;

// Whether any input's reads have been watched: the one test that a run
// (which watches none) makes after a read it hands on.
inline bool readsEverWatched() {
  return readWatchState.everWatched;
}

// Puts the watches back as the process starts them: none, none ever. For a
// test that runs several starts in one process.
void resetReadWatches();

// For the readers: the watch of the file of handle where it is watched and
// not finished, else nullptr.
LineWatch* lineWatchFor(Handle handle);
RecordWatch* recordWatchFor(Handle handle);

}  // namespace textfile
