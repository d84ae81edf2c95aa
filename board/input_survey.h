// The survey of the board's inputs: the files the run reads and the DIR
// listing files it writes, learnt before the run's first write and kept for
// the replacement (textfile/board_inputs.h). The driver walks the board's
// chain (zazeduv.cnf, PCBOARD.DAT, CNAMES, every DIR.LST) through the file
// access modules, which tell the survey of each file opened for input
// (service_returns.h), and names each directory's listing source and DIR
// listing file here. The survey learns the board as it stands: a name that
// names nothing, a folder or device where a file belongs, a link the run
// refuses or a file cut short by its own bytes is known as the run will
// meet it. A call that the host fails (it could not give a file's bytes or
// an entry's facts: textfile/status.h hostWithheld) leaves the survey
// unable to vouch for the inputs, and the run stops there, before its first
// write, with the block of that file's module.
//
// A listing source is kept only where its name is a link (then the file it
// leads to). A listing source that is no link is an entry named
// "...QVFILES.BBS" in some letter case, so a DIR listing file can only be
// that same file where its own entry is so named, is a link, or has more
// than one name. Such an existing DIR listing file is a suspect: one more
// walk of the chain compares every file read and every listing source with
// the suspects, and keeps those that are inputs. Up to kMaxSuspects
// suspects are compared per walk (24 bytes each); more cost one walk more
// per batch. Where an input cannot be kept, every existing DIR listing file
// becomes a suspect: still never an input replaced, only more walks.
#pragma once

#include <sys/stat.h>

#include <cstddef>

#include "textfile/board_inputs.h"
#include "textfile/file_description.h"
#include "textfile/status.h"

namespace board {

constexpr std::size_t kMaxSuspects = textfile::kMaxFoundInputs;

// The driver starts the survey, walks the chain once for each walk the
// survey asks for, and finishes it, all before the run's first write.
// Every listing source's name ends in listingSourceSuffix.
void startBoardSurvey(const char* listingSourceSuffix);
// Whether a walk is under way: each file opened for input is then noted
// here, and not for the dry run's report.
bool inBoardSurvey();
// After a walk: whether the survey needs the chain walked once more.
bool boardSurveyNeedsAnotherWalk();
void finishBoardSurvey();

// A file opened for input during a walk.
void noteSurveyInput(const struct stat& info);
// A directory's listing source, resolved and looked at, never opened.
// Answers success, or the failure of a look that the host could not answer
// (lastFailureWithheld, textfile/status.h): the survey is then incomplete,
// and the caller stops the run before its first write.
textfile::ServiceResult noteListingSourceNamed(const textfile::FileDescription& description);
// A directory's DIR listing file, resolved and looked at (and its folder),
// never opened; answers as noteListingSourceNamed.
textfile::ServiceResult noteDirListingFileNamed(const textfile::FileDescription& description);
// The line on standard error, after the block of a failure that left the
// survey incomplete, that names the file and says so.
void reportInputsNotLearnt(const textfile::FileDescription& file);

// Puts the survey back as the process starts it: no walk under way, nothing
// noted, the suspects' bound at kMaxSuspects. For a test that runs several
// surveys in one process; the tables the survey fills are board_inputs.h's
// (textfile::resetBoardInputs).
void resetBoardSurvey();

// For tests only: lower bounds, to reach the paths past them on a small
// board. 0 keeps a bound as it is.
void setBoardSurveyBoundsForTest(std::size_t inputs, std::size_t suspectLimit);

}  // namespace board
