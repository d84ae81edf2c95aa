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
#include <ctime>

namespace textfile {

// Quiet for the first second: a short run shows nothing.
constexpr std::int64_t kProgressFirstShownAt = std::int64_t{1000} * 1000 * 1000;

// The line's state, one object for the process (progressState). It stands
// in the header so that progressRead tests on inline; the other fields are
// progress.cpp's alone.
struct ProgressState {
  bool on = false;  // the line is shown: read at every buffer filled
  bool checking = false;
  struct timespec startedAt {};
  std::int64_t nextDue = kProgressFirstShownAt;  // in nanoseconds since startedAt
  bool surveying = true;
  std::uint32_t directoriesKnown = 0;
  std::uint32_t directoryNumber = 0;
  std::uint32_t conferenceNumber = 0;
  std::uint64_t bytesRead = 0;
  // How many columns the line takes on the terminal now, 0 where it is erased.
  std::size_t shownWidth = 0;
  // "\r", the line, and spaces over what is left of a wider line before it.
  char lineBuffer[192] = {};
};

extern ProgressState progressState;

// Whether the sysop's terminal watches the run: standard error is a
// terminal and standard output is not (a console on the terminal shows the
// run's own lines). Asked once, as the run starts (run.h).
bool terminalWatches();

// Starts the line's clock where it is shown (the terminal watches and -q
// was not given); check: the run is a check, which the line says.
void startProgress(bool check, bool shown);

// The survey named one more directory.
void progressSurveyed();
// The run starts its next directory, in conference number conference.
void progressDirectory(std::uint32_t conference);
// bytes more were read from a file.
void progressReadMore(std::size_t bytes);
inline void progressRead(std::size_t bytes) {
  if (progressState.on) progressReadMore(bytes);
}

// Erases the line where it stands on the terminal: before any other line on
// standard error, and at the end of the run.
void eraseProgress();

// Puts the line back as the process starts it: off, its counts at 0. For a
// test that runs several starts in one process.
void resetProgress();

}  // namespace textfile
