// Record file service: the one layer that touches the host's files.
//
// The file access modules (fileio/) call it to open, read, write, close and
// delete the board's files. Every file is either a line-sequential text file
// (a line becomes a fixed-length record padded with spaces, and a record
// becomes a line without its trailing spaces, ended by CR LF) or a file of
// fixed-length binary records (DIR.LST). Every call answers with a two-byte
// FileStatus and a 16-bit return value, and never throws. A call stops the
// run only for a stop signal (run.h): each asks for one as it begins, and a
// host call that a stop signal broke off ends the run there.
//
// The service owns a small table of open files, each with its own 64 KiB
// buffer, so there is never a system call per record. Nothing is allocated:
// the table and the buffers are fixed arrays (open_files.h). Names are DOS path
// names as the board's files give them; dos_name.h maps them onto the host.
#pragma once

#include <cstddef>
#include <cstdint>

#include "textfile/file_description.h"
#include "textfile/service_limits.h"
#include "textfile/status.h"
#include "textfile/temporary_name.h"

namespace textfile {

// Open for input; the position is the start of the file. The file is read
// as long as it was at the open; one that ends before that length (cut
// while it was read) fails the read with kHostFailure.
ServiceResult openInput(const FileDescription& description, Handle& handle);
// Open for output: a new file that replaces the named one at the close.
// The records go to a temporary file in the same folder, created anew
// (never through a link); the close links it to the name as written where
// that name is free, else renames it over the old file, so the old file
// stays whole until then. A folder, a device, FIFO or socket,
// or a file being read (also through a link) is refused with kRefused.
ServiceResult openOutput(const FileDescription& description, Handle& handle);
// Read the next record into recordArea (maxRecordLength bytes). recordLength
// is the number of bytes taken from the file for it; 0 at the end of file.
// The modules make most lines first in a quick step of their own
// (record_file_quick.h), which gives the same record.
ServiceResult readNext(Handle handle, char* recordArea, std::uint16_t& recordLength);
// Write the record of maxRecordLength bytes in recordArea.
ServiceResult writeRecord(Handle handle, const char* recordArea);
// Close. An output file's buffered bytes go to the host, it takes the owner,
// group, permission bits and extended attributes of the file it replaces,
// and is renamed into place; where that fails the new file is removed and
// the old one stays. Once it is in place, a failure after the rename (the
// look at it, the removal of a case twin) still fails the close, but the
// new file stays (listingPutInPlace).
ServiceResult closeFile(Handle handle);
// Whether the close of the output file of handle put the new file in place:
// after every close of a run that succeeded, and after one that failed only
// once the new file stood under its name.
bool listingPutInPlace(Handle handle);
// Delete the named file: resolves the entry (exact spelling, else a case
// twin), refuses what openOutput refuses, and remembers it, removing nothing.
// The open for output of the same name that follows replaces it, and removes
// a case twin once the new file is in place. "9"/13 where no entry is there.
ServiceResult deleteFile(const FileDescription& description);

// handle: the file of a failed read, write or close (its path and record
// number); for a failed open or delete, kNoHandle (the name just mapped).
FailureFacts lastFailure(Handle handle);

// Puts the service's own state back as the process starts it: no name
// mapped. For a test that runs several starts in one process; the units
// beneath the service (open_files.h, read_watch.h, ...) have resets of their
// own.
void resetRecordFile();

}  // namespace textfile
