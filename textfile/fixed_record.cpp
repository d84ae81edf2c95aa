// The fixed-record reader (fixed_record.h).
#include "textfile/fixed_record.h"

#include <cstring>

#include "textfile/line_sequential.h"
#include "textfile/read_watch.h"

namespace textfile {
namespace {

// A watched file (read_watch.h), its buffer just filled: the records that
// its CR and LF bytes stand in, counted as the records fall in the file;
// the watch is whole once the buffer holds the file's last byte.
void noteRecordBuffer(const OpenFile& file) {
  RecordWatch* watch = recordWatchFor(file.handle);
  if (watch == nullptr) return;
  const std::uint64_t start = file.position;  // every byte before the buffer has been taken
  for (std::size_t at = 0; at < file.bufferEnd; ++at) {
    const char c = file.buffer[at];
    if (c != kCarriageReturn && c != kLineFeed) continue;
    const std::uint64_t record = (start + at) / file.maxRecordLength + 1;
    if (watch->records == 0 || record != watch->lastRecord) {
      if (watch->records++ == 0) watch->firstRecord = record;
      watch->lastRecord = record;
    }
  }
  if (start + file.bufferEnd >= file.length) watch->finished = true;
}

template <bool Watched>
[[gnu::always_inline]] inline ServiceResult readRecord(OpenFile& file, char* recordArea,
                                                       std::uint16_t& recordLength) {
  const std::size_t recordMax = file.maxRecordLength;
  std::size_t have = 0;
  StepError error;
  while (have < recordMax) {
    const bool refills = file.bufferStart >= file.bufferEnd;
    if (!fill(file, error)) break;
    if constexpr (Watched) {
      if (refills) noteRecordBuffer(file);
    }
    std::size_t part = file.bufferEnd - file.bufferStart;
    if (part > recordMax - have) part = recordMax - have;
    std::memcpy(recordArea + have, file.buffer + file.bufferStart, part);
    file.bufferStart += part;
    file.position += part;
    have += part;
  }
  recordLength = static_cast<std::uint16_t>(have);
  if (failed(error)) return failedFill(error);
  if (have == 0) {
    meetEnd(file);
    recordLength = 0;
    return ServiceResult{kAtEnd, 0};
  }
  if (have < recordMax) {
    // The file ends inside a record: the rest is lost, and the next read
    // meets the end.
    meetEnd(file);
    return failBecause(kBadLastLine, "the file ends inside the record");
  }
  return succeeded();
}

[[gnu::noinline]] ServiceResult readWatchedRecord(OpenFile& file, char* recordArea,
                                                  std::uint16_t& recordLength) {
  return readRecord<true>(file, recordArea, recordLength);
}

}  // namespace

ServiceResult readFixed(OpenFile& file, char* recordArea, std::uint16_t& recordLength) {
  if (file.watched) [[unlikely]] {
    return readWatchedRecord(file, recordArea, recordLength);
  }
  return readRecord<false>(file, recordArea, recordLength);
}

}  // namespace textfile
