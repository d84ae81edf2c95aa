// The watches of the readers (read_watch.h).
#include "textfile/read_watch.h"

#include "textfile/open_files.h"

namespace textfile {

ReadWatchState readWatchState;

void keepOpenedInput(Handle handle, const HostName& host, const struct stat& info) {
  readWatchState.opened = handle;
  // Only the address is kept here, so the name must outlive every use of openedInput's answer; the
  // stat is copied.
  readWatchState.openedHost = &host;
  readWatchState.openedInfo = info;
}

bool openedInput(Handle handle, OpenedInput& input) {
  // Nothing clears the opened handle when its file closes, so the table is asked first; on false,
  // input stays untouched.
  const OpenFile* file = findOpen(handle);
  if (file == nullptr || file->mode != OpenMode::kInput || handle != readWatchState.opened)
    return false;
  input = OpenedInput{readWatchState.openedHost, &readWatchState.openedInfo, file->length,
                      file->organisation, file->maxRecordLength};
  return true;
}

void watchReads(Handle handle) {
  OpenFile* file = findOpen(handle);
  if (file == nullptr || file->mode != OpenMode::kInput) return;
  file->watched = true;
  readWatchState.everWatched = true;
  if (file->organisation == Organisation::kFixedLength) {
    // The fresh watch clears the old counts and finished flag, and the handle with them, so the
    // handle is set after it.
    readWatchState.records = RecordWatch{};
    readWatchState.records.handle = handle;
  } else {
    readWatchState.lines = LineWatch{};
    readWatchState.lines.handle = handle;
  }
}

const LineWatch& lineWatch() {
  return readWatchState.lines;
}

const RecordWatch& recordWatch() {
  return readWatchState.records;
}

void endLineWatch() {
  // Only the handle goes: the counts stay readable through lineWatch until the next line watch or
  // a reset.
  readWatchState.lines.handle = kNoHandle;
}

void endRecordWatch() {
  readWatchState.records.handle = kNoHandle;
}

LineWatch* lineWatchFor(Handle handle) {
  LineWatch& watch = readWatchState.lines;
  // An ended watch holds kNoHandle itself, so without the second test that argument would match
  // it.
  return watch.handle == handle && handle != kNoHandle && !watch.finished ? &watch : nullptr;
}

void resetReadWatches() {
  readWatchState = ReadWatchState{};
}

RecordWatch* recordWatchFor(Handle handle) {
  RecordWatch& watch = readWatchState.records;
  return watch.handle == handle && handle != kNoHandle && !watch.finished ? &watch : nullptr;
}

}  // namespace textfile
