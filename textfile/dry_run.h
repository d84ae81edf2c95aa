// The dry run (zazeduv --check), the record file service's check mode: the
// service reads every file as a run would, resolves and checks every DIR
// listing file as a run would, and writes nothing. What a run would do to each DIR listing file,
// and the hazards a sysop wants to know before running, go to standard error.
//
// The hazards here: the DIR listing file of an earlier directory named
// again; a name that climbs above the run's folder with ".."; and, told by
// the layer above the service from this table right after an input's open,
// a file that the run would read after an earlier directory's DIR listing
// file replaced it (the check reads it as it stands). (A DIR listing file
// that is a file the run reads is a refusal, which the check meets as the
// run would.)
//
// DIR listing files are told apart by a fixed table of keys: a file's
// device and inode where it exists, else its folder's device and inode with
// its name in lower case. The table holds kMaxDryRunKeys keys in 12-byte
// slots (3 MiB, touched as it fills: about 14 bytes a key past a few
// thousand, 12 KiB for a few hundred); past it, later DIR listing files are not recorded, so
// hazards among them are not seen: a note says so, and the check counts it
// as a warning, since it cannot call the board clean. Files the run reads
// are not kept: a DIR listing file that is one is refused before the table
// sees it (board_inputs.h).
//
// What each DIR listing file would become is told by listing_comparison.h; the
// hazards in the content of the files read, the readers note as they read
// (read_watch.h).
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>

#include "textfile/dos_name.h"
#include "textfile/file_description.h"

namespace textfile {

constexpr std::size_t kMaxDryRunKeys = 229376;

// The record file service's two modes: a run converts, writing and
// replacing the DIR listing files; a check (zazeduv --check) reads every
// file as a run would, resolves and checks every DIR listing file, and
// writes nothing. A process is a run until startCheck (run.h) makes it a
// check.
enum class ServiceMode : std::uint8_t { kConvert, kCheck };
void setServiceMode(ServiceMode mode);
ServiceMode serviceMode();

// The check's tally for its last line on standard error: a warning is a
// hazard that the run would not stop at; a problem is one at which the run
// would stop.
void countCheckWarning();
void countCheckProblem();
std::uint32_t checkWarnings();
std::uint32_t checkProblems();

// The point where the run would stop: the check goes on past it quietly,
// and from there on only problems and warnings reach standard error (no
// line of what the run would do with each DIR listing file).
void markCheckStopped();
bool checkStopped();

// Puts the check back as the process starts it: a run, nothing counted,
// not stopped, the table empty and at its full bound. For a test that runs
// several starts in one process.
void resetDryRun();

// For tests only: makes the table hold at most keys keys (never more than
// kMaxDryRunKeys), so that a small board can pass its bound.
void limitDryRunKeys(std::size_t keys);

// The directory (from 1) whose DIR listing file info is, among those the
// check has seen; 0 for none.
std::uint32_t listingDirectoryOf(const struct stat& info);
// Warns where the name of file climbs above the run's folder with "..".
void warnIfClimbs(const FileDescription& file, const HostName& host);

// The service's note in its check mode (record_file.cpp); a file opened for
// input is noted by the layer above the service, right after the open,
// through the two look-ups above.

// A DIR listing file opened for output. folder is its folder, open; entry is
// what is there now where entryExists: warned of where an earlier directory
// has the same DIR listing file.
void noteOutputOpened(const FileDescription& file, const HostName& host, int folder,
                      const char* writtenName, bool entryExists, const struct stat& entry);

}  // namespace textfile
