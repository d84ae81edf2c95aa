// The survey of the board's inputs: the quiet mode around the driver's walks,
// and the names handed to the record file service.
#include "fileio/board_survey.h"

#include "fileio/quiet_mode.h"
#include "textfile/board_inputs.h"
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
  textfile::startBoardSurvey(listingSourceSuffix);
}

bool surveyNeedsAnotherWalk() {
  return textfile::boardSurveyNeedsAnotherWalk();
}

void finishSurvey() {
  textfile::finishBoardSurvey();
  quietMode = QuietMode{false, false};
}

void noteListingSource(const ListingSourceBlock& block) {
  textfile::noteListingSourceNamed(describeName(block));
}

void noteDirListingFile(const DirectoryFileBlock& block) {
  textfile::noteDirListingFileNamed(describeName(block));
}

}  // namespace fileio
