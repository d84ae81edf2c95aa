// The files the run reads and the DIR listing files it writes, so that no
// DIR listing file the run writes can ever replace a file it reads, by
// whatever spelling, link or hard link it is named, and so that the sweep of
// leftover temporary files touches only leftovers of the run's own outputs.
//
// The record file service notes every file it opens for input and closes;
// the board's inputs and outputs as a whole are learnt before the run's
// first write, by a survey: the driver walks the board's chain (zazeduv.cnf,
// PCBOARD.DAT, CNAMES, every DIR.LST) through the file access modules, and
// names each directory's listing source and DIR listing file here; the
// replacement steps (replacement.h) ask before they replace or remove an
// entry. The survey learns the board as it stands: a name that names
// nothing, a folder or device where a file belongs, a link the run refuses
// or a file cut short by its own bytes is known as the run will meet it.
// A call that the host fails (it could not give a file's bytes or an
// entry's facts: status.h hostWithheld) leaves the survey unable to vouch
// for the inputs, and the run stops there, before its first write, with
// the block of that file's module.
//
// What the survey keeps, in fixed tables used as they fill (nothing is
// allocated):
//   - every file it opened (zazeduv.cnf, PCBOARD.DAT, CNAMES, each DIR.LST)
//     by its exact device and inode: up to kMaxBoardInputs, 4 bytes each
//     (the inode alone, on the device of zazeduv.cnf), of which up to
//     kMaxOtherInputs on other devices or with wider inodes, 8 bytes each;
//   - a listing source only where its name is a link (then the file it leads
//     to). A listing source that is no link is an entry named
//     "...QVFILES.BBS" in some letter case, so a DIR listing file can only be
//     that same file where its own entry is so named, is a link, or has more
//     than one name. Such an existing DIR listing file is a suspect: one more
//     walk of the chain compares every file read and every listing source
//     with the suspects, and keeps those that are inputs. Up to kMaxSuspects
//     suspects are compared per walk; more cost one walk more per batch.
//   - every directory's DIR listing file: its folder's device and inode and
//     the name as the replacement spells it, as a 32-bit hash, up to
//     kMaxBoardOutputs. So isBoardOutput may say yes for a name that is no
//     output, with odds of (outputs kept) in 2^32; it never says no for one
//     kept.
// Past kMaxBoardInputs (or a device or inode the table cannot hold), every
// existing DIR listing file becomes a suspect: still never an input
// replaced, only more walks. Past kMaxBoardOutputs a DIR listing file is not
// known as one, so that the sweep keeps what it cannot vouch for.
#pragma once

#include <sys/stat.h>

#include <cstddef>

#include "textfile/file_description.h"
#include "textfile/status.h"

namespace textfile {

// As many as the record file service can have open at once.
constexpr unsigned kMaxOpenInputs = 8;

constexpr std::size_t kMaxBoardInputs = 131072;   // 512 KiB of keys
constexpr std::size_t kMaxOtherInputs = 4096;     // 32 KiB
constexpr std::size_t kMaxSuspects = 1024;        // 24 KiB
constexpr std::size_t kMaxBoardOutputs = 262144;  // 1 MiB of hashes

void noteOpenedForInput(const struct stat& info);
void noteClosedForInput(const struct stat& info);
// Whether info is a file open for input now.
bool isOpenForInput(const struct stat& info);

// Whether info (links followed) is a file that this run reads or will read:
// one open for input now, or one learnt as a board input.
bool isBoardInput(const struct stat& info);
// Whether name (its first length bytes, exactly as spelt) in the folder
// that folderInfo describes is the DIR listing file of a directory of this
// run.
bool isBoardOutput(const struct stat& folderInfo, const char* name, std::size_t length);

// The survey. The driver starts it, walks the chain once for each walk the
// survey asks for, and finishes it, all before the run's first write.
// Every listing source's name ends in listingSourceSuffix.
void startBoardSurvey(const char* listingSourceSuffix);
// Whether a walk is under way: the record file service then notes each
// file opened for input here, and not for the dry run's report.
bool inBoardSurvey();
// After a walk: whether the survey needs the chain walked once more.
bool boardSurveyNeedsAnotherWalk();
void finishBoardSurvey();

// A file opened for input during a walk (called by the record file service).
void noteSurveyInput(const struct stat& info);
// A directory's listing source, resolved and looked at, never opened.
// Answers success, or the failure of a look that the host could not answer
// (lastFailureWithheld, status.h): the survey is then incomplete, and the
// caller stops the run before its first write.
ServiceResult noteListingSourceNamed(const FileDescription& description);
// A directory's DIR listing file, resolved and looked at (and its folder),
// never opened; answers as noteListingSourceNamed.
ServiceResult noteDirListingFileNamed(const FileDescription& description);
// The line on standard error, after the block of a failure that left the
// survey incomplete, that names the file and says so.
void reportInputsNotLearnt(const FileDescription& file);

// For tests only: lower bounds, to reach the paths past them on a small
// board. 0 keeps a bound as it is.
void setBoardSurveyBoundsForTest(std::size_t inputs, std::size_t suspectLimit);

}  // namespace textfile
