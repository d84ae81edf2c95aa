// The progress line: a sign of life on the sysop's terminal while the
// console goes to a file (zazeduv >run.log).
//
// Shown only where standard error is a terminal and standard output is not,
// as decided once when the run starts (never with -q), and only while the
// run is in the terminal's foreground (a job sent to the background with &
// shows none, so that it never writes over the sysop's shell); from one
// second into the run it is one line on standard error, rewritten in place
// at most four times a second: the conference, the directory of the total,
// and the bytes read so far. Before any other line on standard error and at the end of the run it
// is erased ("\r", as many spaces as it was wide, "\r"), so that it never
// stands in the sysop's report. Nothing of it reaches a file or a pipe.
//
// The total is what the survey of the board's inputs named before the run's
// first write (progressSurveyed). The line is brought up to date where the run
// reads a buffer's worth of a file and where it starts a directory, by a
// read of the clock that does not enter the kernel; a line that is off costs
// one test of a flag there. No signal or timer is used, so the run's own
// signal handling is as it was.
#pragma once

#include <cstddef>
#include <cstdint>

namespace textfile {

// Whether the sysop's terminal watches the run: standard error is a
// terminal and standard output is not (a console on the terminal shows the
// run's own lines). Asked once, as the run starts (run.h).
bool terminalWatches();

// Starts the line's clock where it is shown (the terminal watches and -q
// was not given); check: the run is a check, which the line says.
void startProgress(bool check, bool shown);

// Whether the line is on: read at every buffer filled, so inline.
extern bool progressOn;

// The survey named one more directory.
void progressSurveyed();
// The run starts its next directory, in conference number conference.
void progressDirectory(std::uint32_t conference);
// bytes more were read from a file.
void progressReadMore(std::size_t bytes);
inline void progressRead(std::size_t bytes) {
  if (progressOn) progressReadMore(bytes);
}

// Erases the line where it stands on the terminal: before any other line on
// standard error, and at the end of the run.
void eraseProgress();

}  // namespace textfile
