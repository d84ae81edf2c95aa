// The survey of the board's inputs: the quiet mode around the driver's walks,
// and the names handed to the record file service; a look there that the
// host fails stops the run with the block of the name's module.
#include "fileio/board_survey.h"

#include "board/input_survey.h"
#include "fileio/modules.h"
#include "fileio/quiet_mode.h"

namespace fileio {

void startSurvey(const char* listingSourceSuffix) {
  quietMode = QuietMode{true};
  board::startBoardSurvey(listingSourceSuffix);
}

bool surveyNeedsAnotherWalk() {
  return board::boardSurveyNeedsAnotherWalk();
}

void finishSurvey() {
  board::finishBoardSurvey();
  quietMode = QuietMode{false};
}

void noteListingSource(const ListingSourceBlock& block) {
  IOQVFLook(block);
}

void noteDirListingFile(const DirectoryFileBlock& block) {
  IODIRLook(block);
}

}  // namespace fileio
