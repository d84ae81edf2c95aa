// The fixed-record reader of the record file service: DIR.LST's binary
// records of a fixed length, as they stand in the file. Called by the
// service's readNext (record_file.cpp) for a file of kFixedLength records;
// a watched file's records that hold CR or LF bytes are noted as each
// buffer is filled (read_watch.h).
#pragma once

#include <cstdint>

#include "textfile/open_files.h"
#include "textfile/status.h"

namespace textfile {

// Reads the next record whole; a file that ends inside a record fails with
// kBadLastLine, and the next read meets the end. Out of line: DIR.LST is
// read a few records a conference.
[[gnu::noinline]] ServiceResult readFixed(OpenFile& file, char* recordArea,
                                          std::uint16_t& recordLength);

}  // namespace textfile
