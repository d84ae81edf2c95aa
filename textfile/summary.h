// The summary: one line on standard error at the end of a run or check that
// went through the whole board, of what it did (or, for a check, what the
// run would do) and how long it took:
//
//   zazeduv: 20 conferences, 9 directories: 5 DIR listing files replaced
//     (2 changed), 4 created, 0.4 s
//   zazeduv: check: 20 conferences, 9 directories: would replace 5 DIR
//     listing files (2 changed), would create 4, 0.4 s
//
// (each one line). "(N changed)" follows a count of replaced files that is
// not 0: those whose new bytes differ from the old file's, or whose old file
// could not be read to compare. A check counts the DIR listing files the
// run would put in place before it would stop.
//
// Whether the line may be shown is decided once, when the run starts
// (run.h): never, only where the sysop's terminal watches the run (as for
// the progress line, progress.h) and the run is still in its foreground at
// the end, or always. The driver tallies conferences and directories as it
// starts each one, the record file service each DIR listing file at its
// close; a tally costs one addition, and a run whose summary is never shown
// reads no clock for it.
#pragma once

#include <cstdint>

namespace textfile {

enum class SummaryShown : std::uint8_t {
  kNever,
  kInForeground,  // where the terminal watches the run, while in its foreground
  kAlways,
};

// Starts the summary's clock where it may be shown; check: the run is a
// check, which the line says.
void startSummary(bool check, SummaryShown shown);

// Whether the line may be shown at the end: the service then compares a
// replaced DIR listing file with its old bytes (listing_comparison.h).
bool summaryMayShow();

// The driver starts a conference, and a directory of it.
void tallyConference();
void tallyDirectory();
// A DIR listing file put in place (for a check: that the run would put in
// place): replaced, where a file stood there, else created; changed, where
// its bytes differ from the old file's.
void tallyListing(bool replaced, bool changed);
// A DIR listing file that zazeduv -u keeps as it is (for a check: would
// keep), its new bytes equal to the old file's; with -u the line says how
// many, after the replaced ones: "3 kept unchanged" ("would keep 3
// unchanged").
void tallyKeptListing();

// The line, where it is to be shown: at the end of a run or check that went
// through the whole board.
void emitSummary();

// Puts the counts and the choice back as the process starts them: never
// shown, all 0. For a test that runs several starts in one process.
void resetSummary();

}  // namespace textfile
