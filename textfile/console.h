// The console and the end of the run.
//
// The driver prints its report lines and the file access modules their abort
// blocks through these calls; bytes go to standard output unchanged, through
// one fixed buffer. A console that has gone away (a closed pipe, a full disk
// behind a redirect) is given up silently: the conversion of the board's
// files matters more than its report.
//
// stopRun is the one way a run ends: it flushes the console and every open
// output file, then exits with the status.
#pragma once

#include <cstddef>

namespace textfile {

void consoleWrite(const char* bytes, std::size_t count);
void consoleEndLine();
void consoleFlush();

[[noreturn]] void stopRun(int exitStatus);

}  // namespace textfile
