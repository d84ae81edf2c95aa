// The watches of the readers (read_watch.h).
#include "textfile/read_watch.h"

#include "textfile/open_files.h"

namespace textfile {
namespace {

struct Watches {
  LineWatch lines;
  RecordWatch records;
  Handle opened;  // the input opened last
  const HostName* openedHost;
  struct stat openedInfo;
};
Watches watches;

}  // namespace

void keepOpenedInput(Handle handle, const HostName& host, const struct stat& info) {
  watches.opened = handle;
  watches.openedHost = &host;
  watches.openedInfo = info;
}

bool openedInput(Handle handle, OpenedInput& input) {
  const OpenFile* file = findOpen(handle);
  if (file == nullptr || file->mode != OpenMode::kInput || handle != watches.opened) return false;
  input = OpenedInput{watches.openedHost, &watches.openedInfo, file->length, file->organisation,
                      file->maxRecordLength};
  return true;
}

void watchReads(Handle handle) {
  OpenFile* file = findOpen(handle);
  if (file == nullptr || file->mode != OpenMode::kInput) return;
  file->watched = true;
  readsEverWatched = true;
  if (file->organisation == Organisation::kFixedLength) {
    watches.records = RecordWatch{};
    watches.records.handle = handle;
  } else {
    watches.lines = LineWatch{};
    watches.lines.handle = handle;
  }
}

const LineWatch& lineWatch() {
  return watches.lines;
}

const RecordWatch& recordWatch() {
  return watches.records;
}

void endLineWatch() {
  watches.lines.handle = kNoHandle;
}

void endRecordWatch() {
  watches.records.handle = kNoHandle;
}

LineWatch* lineWatchFor(Handle handle) {
  LineWatch& watch = watches.lines;
  return watch.handle == handle && handle != kNoHandle && !watch.finished ? &watch : nullptr;
}

RecordWatch* recordWatchFor(Handle handle) {
  RecordWatch& watch = watches.records;
  return watch.handle == handle && handle != kNoHandle && !watch.finished ? &watch : nullptr;
}

}  // namespace textfile
