// The survey of the board's inputs, as the driver asks for it: the modules
// in their quiet mode, and the names that are looked at, never opened.
//
// The driver starts the survey, walks the chain (zazeduv.cnf, PCBOARD.DAT,
// CNAMES, every DIR.LST) through the modules while it lasts, names each
// directory's listing source and DIR listing file here, walks again for as
// long as the survey asks, and finishes it: all before the run's first
// write (board/input_survey.h says what is kept).
#pragma once

#include "fileio/parameter_block.h"

namespace fileio {

// listingSourceSuffix: the name that ends every listing source's name.
void startSurvey(const char* listingSourceSuffix);
// After a walk: whether the chain is to be walked once more.
bool surveyNeedsAnotherWalk();
void finishSurvey();

// The listing source and the DIR listing file named by the block's name
// view. A look that the host fails (textfile/status.h hostWithheld) leaves
// the survey incomplete: the module's block (IOQVF's open, IODIR's delete)
// and the run stops; so does a request of a walk that fails so
// (quiet_mode.h). Anything else the survey meets it learns.
void noteListingSource(const ListingSourceBlock& block);
void noteDirListingFile(const DirectoryFileBlock& block);

}  // namespace fileio
