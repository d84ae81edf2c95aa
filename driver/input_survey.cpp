// The survey of the board's inputs: before the run's first write, the chain
// is walked as the run's steps walk it (zazeduv.cnf, PCBOARD.DAT, CNAMES in
// one pass, every conference's DIR.LST) through the modules in their quiet
// mode, and every directory's listing source and DIR listing file is named
// to the survey, which looks at them without opening them. The walk
// follows the chain's rules through the functions the run's steps call
// (driver_fields.h), with fields of its own, so that the run's fields start
// as they always have. A failure of the host on the way stops the run in
// the module (quiet_mode.h); every failure that comes back here is what the
// run meets at the same point, where it stops (or a check goes on as the
// walk does).
#include <cstring>

#include "driver/driver_fields.h"
#include "fileio/board_survey.h"

namespace driver {
namespace {

using fileio::kClose;
using fileio::kOpen;
using fileio::kRead;

struct SurveyFields {
  fileio::ConfigurationBlock configurationBlock;
  fileio::BoardSettingsBlock boardSettingsBlock;
  fileio::ConferenceNamesBlock conferenceNamesBlock;
  fileio::DirectoryListBlock directoryListBlock;
  fileio::ListingSourceBlock listingSourceBlock;  // name view only
  fileio::DirectoryFileBlock directoryFileBlock;  // name view only
  std::array<char, kLocationWidth> location;
  std::uint16_t locationLength;
  ConferenceEntry conference;
  std::array<char, kDirListLocationWidth> dirListLocation;
  std::array<char, kNameFieldWidth> dirListName;
  std::uint16_t dirListNameLength;
  std::array<char, kDirRecordFieldWidth> dirRecord;
  std::array<char, kSourceNameWorkWidth> sourceNameWork;
  DirectoryJob job;
};

SurveyFields survey;

// One request; answers whether it succeeded.
template <auto Module, class Block>
bool request(const fileio::RequestCode& code, Block& block) {
  block.requestCode = code;
  return !Module(block).failed;
}

// One read; answers false at the end of the file or where the read failed.
template <auto Module, class Block>
bool readRecord(Block& block) {
  request<Module>(kRead, block);
  return !fileio::atEndOfFile(block);
}

// As the location intake: line 31 of the open file, up to its first space.
template <auto Module, class Block>
bool takeLocation(Block& block) {
  SurveyFields& s = survey;
  if (!request<Module>(kOpen, block)) return false;
  bool whole = true;
  for (std::size_t i = 0; i < kLocationLine && whole; ++i) whole = readRecord<Module>(block);
  if (whole) std::memcpy(s.location.data(), block.data.data(), kLocationWidth);
  request<Module>(kClose, block);
  return whole && extractLocation(s.location.data(), s.locationLength);
}

// The DIR.LST of conference number, CNAMES's group group (from 0).
void walkDirectoryList(std::uint32_t number, std::uint32_t group) {
  SurveyFields& s = survey;
  takeDirListName(s.conference, number, group, s.dirListLocation, s.dirListName,
                  s.dirListNameLength);
  fileio::setNameView(s.directoryListBlock, s.dirListName.data(), s.dirListNameLength);
  if (!request<fileio::IOLST>(kOpen, s.directoryListBlock)) return;
  while (readRecord<fileio::IOLST>(s.directoryListBlock)) {
    // The run stops at a record without a space behind its DIR file name.
    if (!takeDirectory(s.directoryListBlock.data.data(), s.dirRecord, s.sourceNameWork, s.job)) {
      break;
    }
    fileio::setNameView(s.listingSourceBlock, s.job.sourceName.data(), s.job.sourceNameLength);
    fileio::noteListingSource(s.listingSourceBlock);
    fileio::setNameView(s.directoryFileBlock, s.job.dirFileName.data(), s.job.dirFileNameLength);
    fileio::noteDirListingFile(s.directoryFileBlock);
  }
  request<fileio::IOLST>(kClose, s.directoryListBlock);
}

// CNAMES in one pass: each group of 33 lines is a conference, numbered as
// the run's passes number them; a group cut short by the end of the file
// still counts with the lines it has.
void walkConferences() {
  SurveyFields& s = survey;
  fileio::setNameView(s.conferenceNamesBlock, s.location.data(), s.locationLength);
  if (!request<fileio::IOCNM>(kOpen, s.conferenceNamesBlock)) return;
  for (std::uint32_t group = 0;; ++group) {
    std::memset(&s.conference, ' ', sizeof s.conference);
    bool more = true;
    std::size_t lineInGroup = 0;
    do {
      if (!readRecord<fileio::IOCNM>(s.conferenceNamesBlock)) {
        more = false;
        break;
      }
    } while (!storeGroupLine(s.conference, ++lineInGroup, s.conferenceNamesBlock.data.data()));
    if (!isBlank(s.conference)) {
      std::uint32_t number = 0;
      if (!numberConference(group, number)) break;  // the run stops there
      walkDirectoryList(number, group);
    }
    if (!more) break;
  }
  request<fileio::IOCNM>(kClose, s.conferenceNamesBlock);
}

void walkBoard() {
  SurveyFields& s = survey;
  if (!takeLocation<fileio::IOCNF>(s.configurationBlock)) return;
  fileio::setNameView(s.boardSettingsBlock, s.location.data(), s.locationLength);
  if (!takeLocation<fileio::IODAT>(s.boardSettingsBlock)) return;
  walkConferences();
}

}  // namespace

void surveyBoardInputs() {
  fileio::startSurvey(kListingSourceFile.data());
  do {
    walkBoard();
  } while (fileio::surveyNeedsAnotherWalk());
  fileio::finishSurvey();
  fileio::forgetNameOrigins();
}

}  // namespace driver
