// Where a file's name came from (file_description.h NameOrigin), as text for
// a line on standard error. The failure report and the driver's own abort
// lines append it behind the file's name.
#pragma once

#include "textfile/diagnostics.h"
#include "textfile/file_description.h"

namespace textfile {

// " (record 3 of directory list "C:\PCB\DIR.LST")", " (conference 2, line
// 97 of CNAMES)"; nothing where the origin is not known.
void appendNameOrigin(ErrorLine& line, const NameOrigin& origin);

}  // namespace textfile
