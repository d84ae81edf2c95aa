// The record file service's quick steps, inline so that a file access
// module makes them in its own request, with no call: the read of the
// common line (readNext's record, byte for byte) and the write of a DIR
// listing file's line (writeRecord's). Each answers false, having done
// nothing the full call would not do again, where the module must make the
// full call (record_file.h), which holds every rule.
#pragma once

#include <cstddef>
#include <cstdint>

#include "textfile/file_description.h"
#include "textfile/host.h"
#include "textfile/line_sequential.h"
#include "textfile/open_files.h"

namespace textfile {

// Whether a quick step may run: not once a stop signal has come, which the
// full call meets and stops the run for.
inline bool quickStepsMayRun() {
  return hostCaughtSignal() == 0;
}

// readNext's quick step for a caller whose record area is Width bytes:
// the record goes into recordArea and the same bytes into copy (a module's
// record area and its block). A file opened with another record length is
// left to readNext. slot is slotOf(handle), which a caller that keeps it
// from the open need not find again.
template <std::size_t Width>
[[gnu::always_inline]] inline bool readNextQuickly(OpenFile& slot, Handle handle, char* recordArea,
                                                   char* copy, std::uint16_t& recordLength) {
  return slot.handle == handle && slot.quickLineWidth == Width && quickStepsMayRun() &&
         readLineQuickly<Width>(slot, recordArea, copy, recordLength);
}
template <std::size_t Width>
[[gnu::always_inline]] inline bool readNextQuickly(Handle handle, char* recordArea, char* copy,
                                                   std::uint16_t& recordLength) {
  return readNextQuickly<Width>(slotOf(handle), handle, recordArea, copy, recordLength);
}

// writeRecord's quick step: a DIR listing file's line while the buffer has
// room for it.
[[gnu::always_inline]] inline bool writeRecordQuickly(Handle handle, const char* recordArea) {
  OpenFile& file = slotOf(handle);
  if (file.handle != handle || !file.quickWrites || !quickLineFits(file) || !quickStepsMayRun()) {
    return false;
  }
  writeLineQuickly(file, recordArea);
  return true;
}

}  // namespace textfile
