// The console: the run's report lines on standard output.
//
// The driver prints its report lines and the file access modules their abort
// blocks through these calls; bytes go to standard output unchanged, through
// one fixed buffer: line by line on a terminal, in blocks otherwise. A
// console that would block (a full pipe, a terminal stopped with Ctrl-S) is
// waited for as long as a blocking write would wait; one that has gone away
// (a closed pipe, a full disk behind a redirect) is given up: the conversion
// of the board's files matters more than its report. The run's end tells of
// a console lost for any cause but a reader that went away (run.h).
//
// A stop signal breaks off a wait on the console: from then on the console
// takes no more bytes and hands over none, and the run (run.h) ends at its
// next stop check, handing over the whole lines that the console holds.
// This unit only buffers and writes; it never ends the run itself.
#pragma once

#include <cstddef>
#include <cstdint>

namespace textfile {

void consoleWrite(const char* bytes, std::size_t count);
void consoleEndLine();
void consoleFlush();

// Whether a stop signal has broken off a hand-over of the console.
bool consoleBrokenOff();

// From now on the console takes no more bytes; what it holds still goes
// out. A check mutes it at the point where the run would stop, so that its
// standard output is the run's up to there.
void consoleMute();

// The last hand-overs of a run, which wait for the console through any
// further stop signal, for as long as it takes. consoleFinish hands over
// every byte the console holds (a run that ends with its status);
// consoleFinishWholeLines only its whole lines (a run that ends for a stop
// signal, which may have come in the middle of a line); the rest of a line
// is dropped, and the console is handed over: lines on standard error may
// follow it in order.
void consoleFinish();
void consoleFinishWholeLines();

// Why the console was given up, for any cause but a reader that went away
// (EPIPE, as zazeduv | head does): the errno, with line set to the console
// line, from 1, whose bytes were the first not to reach it; 0 where the
// console took every byte or only its reader left.
int consoleLostFault(std::uint64_t& line);

// Puts the console back as the process starts it: empty, taking bytes,
// standard output not yet looked at. For a test that runs several starts in
// one process; the bytes it holds are dropped.
void resetConsole();

}  // namespace textfile
