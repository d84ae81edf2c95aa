// The check's look at the bytes of the files it reads, in the record file
// service's check mode (zazeduv --check), in fixed memory. (What each DIR
// listing file would become is listing_comparison.h's.)
//
// What the run would read wrongly without stopping, as warnings: in a
// listing source, an LF alone that the run keeps as data (the line then
// runs on into the next one) and a 0x1A that ends the listing before the
// end of the file; in a DIR.LST, a size that is no multiple of the record
// and records that hold CR or LF bytes (a file saved as text). Each buffer
// is looked at once as the service reads it, with the reader's own rules
// for where a record begins; lines are numbered by LF ends, as an editor
// numbers them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "textfile/dos_name.h"
#include "textfile/file_description.h"
// setListingComparison, which the run's start (run.cpp) reaches here.
#include "textfile/listing_comparison.h"

namespace textfile {

// A file just opened for input, length bytes long: a listing source or a
// DIR.LST is looked at from here on; other files are not.
void startContentScan(const FileDescription& file, const char* hostPath, Handle handle,
                      std::uint64_t length);
// The next bytes read into the buffer of the file of handle.
void scanReadBytes(Handle handle, const char* bytes, std::size_t count);

}  // namespace textfile
