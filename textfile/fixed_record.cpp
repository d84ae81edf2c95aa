// The fixed-record reader (fixed_record.h).
#include "textfile/fixed_record.h"

#include <cstring>

#include "textfile/line_sequential.h"

namespace textfile {

ServiceResult readFixed(OpenFile& file, char* recordArea, std::uint16_t& recordLength) {
  const std::size_t recordMax = file.maxRecordLength;
  std::size_t have = 0;
  StepError error;
  while (have < recordMax) {
    if (!fill(file, error)) break;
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

}  // namespace textfile
