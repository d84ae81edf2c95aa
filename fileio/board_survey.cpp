// The survey of the board's inputs: the quiet mode around the driver's walks,
// and the names handed to the record file service; a look there that the
// host fails stops the run with the block of the name's module.
#include "fileio/board_survey.h"

#include "board/input_survey.h"
#include "fileio/modules.h"
#include "fileio/quiet_mode.h"
#include "textfile/file_description.h"

namespace fileio {
namespace {

template <class Block>
textfile::FileDescription describeName(const Block& block) {
  textfile::FileDescription file{};
  file.nameField = block.data.data();
  file.nameFieldWidth = static_cast<std::uint16_t>(Block::kNameWidth);
  file.nameLength = nameLengthOf(block);
  file.maxRecordLength = static_cast<std::uint16_t>(Block::kRecordWidth);
  return file;
}

}  // namespace

void startSurvey(const char* listingSourceSuffix) {
  quietMode = QuietMode{true, false};
  board::startBoardSurvey(listingSourceSuffix);
}

bool surveyNeedsAnotherWalk() {
  return board::boardSurveyNeedsAnotherWalk();
}

void finishSurvey() {
  board::finishBoardSurvey();
  quietMode = QuietMode{false, false};
}

void noteListingSource(const ListingSourceBlock& block) {
  const textfile::ServiceResult looked = board::noteListingSourceNamed(describeName(block));
  if (looked.status != textfile::kSuccess) IOQVFLookFailed(block, looked);
}

void noteDirListingFile(const DirectoryFileBlock& block) {
  const textfile::ServiceResult looked = board::noteDirListingFileNamed(describeName(block));
  if (looked.status != textfile::kSuccess) IODIRLookFailed(block, looked);
}

}  // namespace fileio
