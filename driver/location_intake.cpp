// Board location intake: line 31 of zazeduv.cnf locates PCBOARD.DAT, and
// line 31 of PCBOARD.DAT locates CNAMES. A location is the text in front of
// the first space of the line's 80 characters.
#include <cstring>

#include "driver/driver_fields.h"

namespace driver {
namespace {

using fileio::kClose;
using fileio::kOpen;
using fileio::kRead;

// One read step of a settings file: nothing once its end has been met.
template <auto Module, class Block>
void readSettingsLine(Block& block, std::array<char, kSettingsLineWidth>& line) {
  RunFields& f = runFields;
  if (f.inputEof == kYes) return;
  callModule<Module>(kRead, block);
  if (fileio::atEndOfFile(block)) f.inputEof = kYes;
  std::memcpy(line.data(), block.data.data(), kLocationWidth);
  std::memset(line.data() + kLocationWidth, ' ', kSettingsLineWidth - kLocationWidth);
}

void extractLocation() {
  RunFields& f = runFields;
  f.noSpaceFound = kNo;
  std::size_t space = firstSpace(f.locationField.data(), kLocationWidth);
  if (space == kLocationWidth) {
    f.noSpaceFound = kYes;
  } else {
    f.locationLength = static_cast<std::uint16_t>(space);
  }
}

}  // namespace

void step0020Process() {
  RunFields& f = runFields;
  callModule<fileio::IOCNF>(kOpen, f.configurationBlock);
  for (std::size_t i = 0; i < kLinesBeforeLocation; ++i) {
    readSettingsLine<fileio::IOCNF>(f.configurationBlock, f.configurationLine);
  }
  if (f.inputEof == kYes) abortRun("0020-PROCESS error", "Premature EOF on ZAZEDUV.CNF");
  std::memcpy(f.locationField.data(), f.configurationLine.data(), kLocationWidth);
  callModule<fileio::IOCNF>(kClose, f.configurationBlock);
  extractLocation();
  if (f.noSpaceFound == kYes) {
    abortRun("0020-PROCESS error", "No space at end of CNAMES file definition");
  }
}

void step0040Process() {
  RunFields& f = runFields;
  f.inputEof = kNo;
  fileio::setNameView(f.boardSettingsBlock, f.locationField.data(), f.locationLength);
  callModule<fileio::IODAT>(kOpen, f.boardSettingsBlock);
  for (std::size_t i = 0; i < kLinesBeforeLocation; ++i) {
    readSettingsLine<fileio::IODAT>(f.boardSettingsBlock, f.boardSettingsLine);
  }
  if (f.inputEof == kYes) abortRun("0040-PROCESS error", "Premature EOF on PCBOARD.DAT");
  std::memcpy(f.locationField.data(), f.boardSettingsLine.data(), kLocationWidth);
  callModule<fileio::IODAT>(kClose, f.boardSettingsBlock);
  extractLocation();
  if (f.noSpaceFound == kYes) {
    abortRun("0040-PROCESS error", "No space at end of PCBOAR0D file definition");
  }
  runConferencePasses();
}

}  // namespace driver
