// ZAZEDUV's run, in the order it goes: the fields set up, the board's inputs
// surveyed, step 0020-PROCESS, step 0040-PROCESS, the exit. Behind it, what
// every step shares: the driver's abort block and the search for a space.
#include "driver/zazeduv.h"

#include <cstring>

#include "driver/driver_fields.h"
#include "textfile/diagnostics.h"
#include "textfile/dry_run.h"
#include "textfile/exit_status.h"
#include "textfile/name_origin.h"
#include "textfile/run.h"

namespace driver {

RunFields runFields;

namespace {

template <class Block>
void clearBlock(Block& block) {
  std::memset(&block, ' ', sizeof block);
}

void setUpRun(bool checkNotes) {
  RunFields& f = runFields;
  f.checkNotes = checkNotes ? kYes : kNo;
  f.returnCode = 0;
  f.inputEof = kNo;
  clearBlock(f.configurationBlock);
  clearBlock(f.boardSettingsBlock);
  clearBlock(f.conferenceNamesBlock);
  clearBlock(f.directoryListBlock);
  clearBlock(f.listingSourceBlock);
  clearBlock(f.directoryFileBlock);
  f.configurationLine.fill(' ');
  f.boardSettingsLine.fill(' ');
  f.locationField.fill(' ');
  f.locationLength = 0;
  f.conferenceLine.fill(' ');
  // The conference table is blanked entry by entry as each pass fills it.
  f.lineInGroup = 0;
  f.conferencesDone = 0;
  f.conferenceNumber = 0;
  f.dirListLocation.fill(' ');
  f.dirListName.fill(' ');
  f.dirListNameLength = 0;
  f.dirListEof = kNo;
  f.dirRecord.fill(' ');
  f.sourceNameWork.fill(' ');
  std::memset(&f.job, ' ', sizeof f.job);
  f.job.sourceNameLength = 0;
  f.job.dirFileNameLength = 0;
  f.sourceEof = kNo;
  f.sourceRecord.text.fill(' ');
  f.sourceRecord.length = 0;
}

}  // namespace

void step0040Process() {
  takeCnamesLocation();
  runConferencePasses();
}

// The run: started (for --check as a dry run), its fields set up, the
// board's inputs surveyed, then the board's two steps; the exit status is
// the last module call's return value. A check exits with the status of the
// point where the run would stop, else 3 where it warned.
void ZAZEDUV(RunMode mode, textfile::Verbosity verbosity) {
  if (mode == RunMode::kCheck) {
    textfile::startCheck(verbosity);
  } else {
    textfile::startRun(verbosity);
  }
  setUpRun(mode == RunMode::kCheck && verbosity != textfile::Verbosity::kQuiet);
  surveyBoardInputs();
  step0020Process();
  // zazeduv.cnf has been read: a run that found none at its start locks
  // the board now, before it touches any DIR listing file.
  textfile::lockBoardBeforeWriting();
  step0040Process();
  textfile::finishRun(runFields.returnCode);
}

// What the steps share.

namespace {

// The block on the console (not past the point where a check would have
// stopped: its console is muted there), and the start of the line on
// standard error: the file's role and name.
void startAbort(std::string_view stepLine, std::string_view problemLine, const char* fileRole,
                std::string_view fileName, textfile::ErrorLine& line) {
  if (!textfile::checkStopped()) {
    printLine(stepLine);
    printLine(problemLine);
    fileio::closeAbortBlock(kSeparatorWidth);
  }
  textfile::startErrorLine(line);
  textfile::appendText(line, fileRole);
  textfile::appendText(line, " ");
  textfile::appendQuoted(line, fileName.data(), fileName.size());
}

}  // namespace

void abortRun(std::string_view stepLine, std::string_view problemLine, const char* fileRole,
              std::string_view fileName, const char* why) {
  textfile::ErrorLine line;
  startAbort(stepLine, problemLine, fileRole, fileName, line);
  textfile::appendText(line, ": ");
  textfile::appendText(line, why);
  textfile::emitErrorLine(line);
  textfile::stopAtFailure(textfile::kAbortStatus);
}

void abortDirectoryList(std::string_view stepLine, std::string_view problemLine,
                        std::string_view dirListName, const char* why) {
  textfile::ErrorLine line;
  startAbort(stepLine, problemLine, "directory list", dirListName, line);
  textfile::appendNameOrigin(line, fileio::nameOrigin(fileio::NamedBy::kCnamesGroup));
  textfile::appendText(line, ": record ");
  textfile::appendNumber(line, fileio::nameOrigin(fileio::NamedBy::kDirListRecord).number);
  textfile::appendText(line, ": ");
  textfile::appendText(line, why);
  textfile::emitErrorLine(line);
  textfile::stopOrGoOn(textfile::kAbortStatus);
}

void setFirstConferenceNumberForTest(std::uint32_t number) {
  runFields.firstConferenceNumber = number;
}

std::size_t firstSpace(const char* text, std::size_t size) {
  const void* space = std::memchr(text, ' ', size);
  return space == nullptr ? size : static_cast<std::size_t>(static_cast<const char*>(space) - text);
}

}  // namespace driver
