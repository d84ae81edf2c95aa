// The line on standard error after a service-failure block, for the sysop:
// the file's role, the DOS name as the module got it and where that name
// came from (the description's origin), the host path it led to as far as it got, and
// the reason. The file access modules' abort blocks
// call it (fileio/abort_blocks.cpp); it sits above the record file service,
// whose last failure it reports.
#pragma once

#include <cstdint>

#include "textfile/file_description.h"
#include "textfile/record_file.h"
#include "textfile/status.h"

namespace textfile {

// Which step of a file access module failed.
enum class FailedStep : std::uint8_t { kOpen, kRead, kWrite, kClose, kDelete };

// written: the module writes the file (a DIR listing file), whose open
// creates a file in its folder.
void reportServiceFailure(const FileDescription& file, Handle handle, FileStatus status,
                          FailedStep step, bool written);

}  // namespace textfile
